#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace support {

struct ProgramOutcome {
  int status = -1;     // the exit status, -1 when the program did not exit by itself
  int signal = 0;      // the signal that ended it, if one did (POSIX only)
  std::string output;  // what it wrote to standard output
  std::string errors;  // and to standard error
};

// Where a program's standard streams lead. By default its input is the test's own and its output
// and errors are captured; a file named here (a device such as /dev/full, say) takes the place of
// one, and is not read back.
struct ProgramStreams {
  std::filesystem::path input;
  std::filesystem::path output;
  std::filesystem::path errors;
  bool outputClosed = false;   // started with no standard output at all (POSIX only)
  bool outputAppends = false;  // `output` is appended to, as a shell's >> does (POSIX only)
  // The errors, captured, come through a pipe that is read only this long after the start: a
  // reader of them that is slow.
  std::optional<std::chrono::milliseconds> errorsReadAfter;
  // Set for the program alone, on top of the test's own environment.
  std::vector<std::pair<std::string, std::string>> environment;

  static ProgramStreams inputFrom(std::filesystem::path file) {
    ProgramStreams streams;
    streams.input = std::move(file);
    return streams;
  }
  static ProgramStreams outputTo(std::filesystem::path file) {
    ProgramStreams streams;
    streams.output = std::move(file);
    return streams;
  }
  static ProgramStreams errorsTo(std::filesystem::path file) {
    ProgramStreams streams;
    streams.errors = std::move(file);
    return streams;
  }
  static ProgramStreams appendingTo(std::filesystem::path file) {
    ProgramStreams streams = outputTo(std::move(file));
    streams.outputAppends = true;
    return streams;
  }
  static ProgramStreams noOutput() {
    ProgramStreams streams;
    streams.outputClosed = true;
    return streams;
  }
};

// Runs a program with these arguments (UTF-8 text, each handed over as it is, with no shell in
// between) and waits for it; what it writes is captured through files in `scratch`. It dumps no
// core when it crashes, and every signal is at its default action whatever the test runner does
// with them.
ProgramOutcome runProgram(const std::filesystem::path& program,
                          const std::vector<std::string>& arguments,
                          const std::filesystem::path& scratch, const ProgramStreams& streams = {});

#if !defined(_WIN32)
// A program started and not yet waited for, for a test that acts on it while it runs (POSIX
// only: it is sent signals). One still running when this is destroyed is killed.
class RunningProgram {
 public:
  // `errorsReader`: the thread that captures the errors, when they come through a pipe.
  RunningProgram(int pid, std::filesystem::path output, std::filesystem::path errors,
                 std::thread errorsReader = {});
  RunningProgram(RunningProgram&& other) noexcept;
  RunningProgram& operator=(RunningProgram&&) = delete;
  ~RunningProgram();

  // Whether it has ended by now; it is not waited for.
  bool ended();
  void signal(int number);
  int pid() const { return pid_; }
  // Waits for it to end: what it wrote, and how it ended.
  ProgramOutcome wait();
  // Waits until what it wrote to standard error (captured) holds `text`, for at most a minute:
  // false when it ended or the minute passed first.
  bool waitForErrors(const std::string& text);

 private:
  int pid_;
  std::filesystem::path output_;  // captured there, or empty
  std::filesystem::path errors_;  // captured there, or empty
  std::thread errorsReader_;
  int rawStatus_ = 0;
  bool reaped_ = false;
};

// A mark for the programs a test starts to carry in their environment (TALLOWICK_TEST_MARK), new
// each time, and the processes that carry it, by the ids this system gives them (Linux: every
// process the test's programs started, wherever they run, sandboxed too).
std::string newMark();
std::vector<int> processesMarked(const std::string& mark);
// Waits up to 5 s for no process to carry the mark; those that still do.
std::vector<int> processesLeftMarked(const std::string& mark);

// Starts a program as runProgram does, and returns at once.
RunningProgram startProgram(const std::filesystem::path& program,
                            const std::vector<std::string>& arguments,
                            const std::filesystem::path& scratch,
                            const ProgramStreams& streams = {});
#endif

}  // namespace support
