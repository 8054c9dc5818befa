#include "support/Process.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <functional>
#include <optional>
#include <stdexcept>
#include <thread>

#include "host/common/PathText.h"
#include "support/Files.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace support {

namespace {

// A reader of a program's errors that is slow: after `delay`, copies into `file` what `readSome`
// gives, until it gives nothing (the pipe's end).
std::thread readLater(std::chrono::milliseconds delay, const std::filesystem::path& file,
                      std::function<std::size_t(char*, std::size_t)> readSome) {
  return std::thread([=] {
    std::this_thread::sleep_for(delay);
    std::ofstream out(file, std::ios::binary);
    std::vector<char> buffer(64 << 10);
    while (const std::size_t got = readSome(buffer.data(), buffer.size()))
      out.write(buffer.data(), static_cast<std::streamsize>(got));
  });
}

}  // namespace

#if defined(_WIN32)

namespace {

std::wstring wide(const std::string& text) {
  return pathFromText(text).native();
}

// One argument quoted so that CommandLineToArgvW and the C runtime read it back unchanged:
// backslashes are literal except before a quote, where they and the quote are escaped.
void appendQuoted(std::wstring& line, const std::wstring& argument) {
  line += L'"';
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are held back until the next character shows what they mean. One backslash
    // before a quote becomes 1 * 2 + 1 = 3, which reads back as one backslash and a literal quote.
    if (c == L'"') backslashes = backslashes * 2 + 1;
    line.append(backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  // Trailing backslashes stand before the closing quote, so they are doubled to keep it from being
  // escaped: an argument ending in one gets two.
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

HANDLE inheritableFile(const std::filesystem::path& path, bool write) {
  // The TRUE makes the handle inheritable; without it the started program could not use it as a
  // standard stream.
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE file = CreateFileW(path.c_str(), write ? GENERIC_WRITE : GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                            write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) throw std::runtime_error(pathText(path) + ": cannot open");
  return file;
}

}  // namespace

ProgramOutcome runProgram(const std::filesystem::path& program,
                          const std::vector<std::string>& arguments,
                          const std::filesystem::path& scratch, const ProgramStreams& streams) {
  if (streams.outputClosed || streams.outputAppends)
    throw std::logic_error("no closed or appended standard output on Windows");
  const std::filesystem::path outputFile =
      streams.output.empty() ? scratch / "stdout.txt" : streams.output;
  const std::filesystem::path errorsFile =
      streams.errors.empty() ? scratch / "stderr.txt" : streams.errors;
  std::wstring line;
  appendQuoted(line, program.native());
  for (const std::string& argument : arguments) {
    line += L' ';
    appendQuoted(line, wide(argument));
  }
  HANDLE output = inheritableFile(outputFile, true);
  HANDLE errors = nullptr;
  std::thread errorsReader;
  if (streams.errorsReadAfter) {
    HANDLE from = nullptr;
    if (!CreatePipe(&from, &errors, nullptr, 0))
      throw std::runtime_error("cannot make a pipe for the errors");
    SetHandleInformation(errors, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    errorsReader =
        readLater(*streams.errorsReadAfter, errorsFile, [from](char* to, std::size_t most) {
          DWORD got = 0;
          if (ReadFile(from, to, static_cast<DWORD>(most), &got, nullptr) && got > 0)
            return std::size_t{got};
          CloseHandle(from);
          return std::size_t{0};
        });
  } else {
    errors = inheritableFile(errorsFile, true);
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  HANDLE inputFile = INVALID_HANDLE_VALUE;
  if (!streams.input.empty()) inputFile = inheritableFile(streams.input, false);
  startup.hStdInput = streams.input.empty() ? GetStdHandle(STD_INPUT_HANDLE) : inputFile;
  startup.hStdOutput = output;
  startup.hStdError = errors;
  // The program inherits the test's environment with these set, which are then put back.
  std::vector<std::pair<std::wstring, std::optional<std::wstring>>> saved;
  for (const auto& [name, value] : streams.environment) {
    const std::wstring wideName = wide(name);
    std::wstring old(32767, L'\0');
    const DWORD length =
        GetEnvironmentVariableW(wideName.c_str(), old.data(), static_cast<DWORD>(old.size()));
    old.resize(length);
    saved.emplace_back(wideName, length > 0 ? std::optional<std::wstring>(old) : std::nullopt);
    SetEnvironmentVariableW(wideName.c_str(), wide(value).c_str());
  }
  PROCESS_INFORMATION process{};
  const BOOL started = CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0,
                                      nullptr, nullptr, &startup, &process);
  for (const auto& [name, old] : saved)
    SetEnvironmentVariableW(name.c_str(), old ? old->c_str() : nullptr);
  CloseHandle(output);
  CloseHandle(errors);
  if (inputFile != INVALID_HANDLE_VALUE) CloseHandle(inputFile);
  if (!started) {
    if (errorsReader.joinable()) errorsReader.join();
    throw std::runtime_error(pathText(program) + ": cannot start it");
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  if (errorsReader.joinable()) errorsReader.join();
  DWORD status = 0;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return {static_cast<int>(status), 0, streams.output.empty() ? readFile(outputFile) : "",
          streams.errors.empty() ? readFile(errorsFile) : ""};
}

#else

RunningProgram startProgram(const std::filesystem::path& program,
                            const std::vector<std::string>& arguments,
                            const std::filesystem::path& scratch, const ProgramStreams& streams) {
  const std::filesystem::path outputFile =
      streams.output.empty() ? scratch / "stdout.txt" : streams.output;
  const std::filesystem::path errorsFile =
      streams.errors.empty() ? scratch / "stderr.txt" : streams.errors;
  std::vector<char*> argv;
  std::string name = program.string();
  argv.push_back(name.data());
  std::vector<std::string> copies = arguments;
  for (std::string& argument : copies)
    argv.push_back(argument.data());
  argv.push_back(nullptr);
  // The test's environment less what the program's own settings replace: a name given twice
  // would be read as its first.
  std::vector<std::string> settings;
  for (char** at = environ; *at != nullptr; ++at) {
    const std::string_view setting(*at);
    const bool replaced =
        std::any_of(streams.environment.begin(), streams.environment.end(),
                    [&](const auto& given) { return setting.starts_with(given.first + "="); });
    if (!replaced) settings.emplace_back(setting);
  }
  for (const auto& [name, value] : streams.environment)
    settings.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (std::string& setting : settings)
    envp.push_back(setting.data());
  envp.push_back(nullptr);
  int errorsPipe[2] = {-1, -1};
  if (streams.errorsReadAfter && pipe2(errorsPipe, O_CLOEXEC) != 0)
    throw std::runtime_error("cannot make a pipe for the errors");
  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("cannot start " + name);
  if (child == 0) {
    // Only calls that are safe between fork and exec.
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    struct sigaction defaultAction {};
    defaultAction.sa_handler = SIG_DFL;
    for (int number = 1; number < NSIG; ++number)
      sigaction(number, &defaultAction, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    const int errors = streams.errorsReadAfter
                           ? errorsPipe[1]
                           : open(errorsFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (errors < 0 || dup2(errors, 2) < 0) _exit(127);
    // Each file opened here is passed on by its standard number alone, taking no other.
    if (errors != 2) close(errors);
    if (!streams.input.empty()) {
      const int from = open(streams.input.c_str(), O_RDONLY);
      if (from < 0 || dup2(from, 0) < 0) _exit(127);
      if (from != 0) close(from);
    }
    // Closed last, so that no file opened here takes its number.
    if (streams.outputClosed) {
      close(1);
    } else {
      const int output =
          open(outputFile.c_str(),
               O_WRONLY | O_CREAT | (streams.outputAppends ? O_APPEND : O_TRUNC), 0644);
      if (output < 0 || dup2(output, 1) < 0) _exit(127);
      if (output != 1) close(output);
    }
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  std::thread errorsReader;
  if (streams.errorsReadAfter) {
    close(errorsPipe[1]);
    errorsReader = readLater(*streams.errorsReadAfter, errorsFile,
                             [from = errorsPipe[0]](char* to, std::size_t most) {
                               ssize_t got = 0;
                               while ((got = read(from, to, most)) < 0 && errno == EINTR) {
                               }
                               if (got > 0) return static_cast<std::size_t>(got);
                               close(from);
                               return std::size_t{0};
                             });
  }
  const bool outputCaptured = streams.output.empty() && !streams.outputClosed;
  return RunningProgram(child, outputCaptured ? outputFile : std::filesystem::path(),
                        streams.errors.empty() ? errorsFile : std::filesystem::path(),
                        std::move(errorsReader));
}

ProgramOutcome runProgram(const std::filesystem::path& program,
                          const std::vector<std::string>& arguments,
                          const std::filesystem::path& scratch, const ProgramStreams& streams) {
  return startProgram(program, arguments, scratch, streams).wait();
}

RunningProgram::RunningProgram(int pid, std::filesystem::path output, std::filesystem::path errors,
                               std::thread errorsReader)
    : pid_(pid),
      output_(std::move(output)),
      errors_(std::move(errors)),
      errorsReader_(std::move(errorsReader)) {}

RunningProgram::RunningProgram(RunningProgram&& other) noexcept
    : pid_(other.pid_),
      output_(std::move(other.output_)),
      errors_(std::move(other.errors_)),
      errorsReader_(std::move(other.errorsReader_)),
      rawStatus_(other.rawStatus_),
      reaped_(other.reaped_) {
  other.reaped_ = true;
}

RunningProgram::~RunningProgram() {
  if (!reaped_) {
    kill(pid_, SIGKILL);
    while (waitpid(pid_, &rawStatus_, 0) < 0 && errno == EINTR) {
    }
  }
  if (errorsReader_.joinable()) errorsReader_.join();
}

bool RunningProgram::ended() {
  if (reaped_) return true;
  // With WNOHANG the result is 0 while the program runs. Once it has ended this call reaps it, and
  // the status stays in `rawStatus_` for a later wait().
  const pid_t done = waitpid(pid_, &rawStatus_, WNOHANG);
  if (done < 0) throw std::runtime_error("cannot wait for a program");
  reaped_ = done == pid_;
  return reaped_;
}

void RunningProgram::signal(int number) {
  // A reaped pid may already belong to another process, so nothing is sent then. A child that has
  // ended but is not yet reaped still accepts the signal.
  if (reaped_ || kill(pid_, number) != 0) throw std::runtime_error("cannot signal a program");
}

ProgramOutcome RunningProgram::wait() {
  while (!reaped_) {
    if (waitpid(pid_, &rawStatus_, 0) == pid_) {
      reaped_ = true;
    } else if (errno != EINTR) {
      throw std::runtime_error("cannot wait for a program");
    }
  }
  if (errorsReader_.joinable()) errorsReader_.join();
  const int raw = rawStatus_;
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, WIFSIGNALED(raw) ? WTERMSIG(raw) : 0,
          output_.empty() ? "" : readFile(output_), errors_.empty() ? "" : readFile(errors_)};
}

bool RunningProgram::waitForErrors(const std::string& text) {
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (std::chrono::steady_clock::now() < giveUp) {
    const bool over = ended();
    if (!errors_.empty() && std::filesystem::exists(errors_) &&
        readFile(errors_).find(text) != std::string::npos)
      return true;
    if (over) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

std::string newMark() {
  static std::atomic<int> made{0};
  return "tallowick-mark-" + std::to_string(getpid()) + "-" + std::to_string(++made) + "-" +
         std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
}

std::vector<int> processesMarked(const std::string& mark) {
  const std::string wanted = "TALLOWICK_TEST_MARK=" + mark;
  std::vector<int> marked;
  std::error_code error;
  for (std::filesystem::directory_iterator entry("/proc", error), end; !error && entry != end;
       entry.increment(error)) {
    const std::string name = entry->path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry->path() / "environ", std::ios::binary);
    for (std::string variable; std::getline(in, variable, '\0');) {
      if (variable == wanted) {
        marked.push_back(std::stoi(name));
        break;
      }
    }
  }
  return marked;
}

std::vector<int> processesLeftMarked(const std::string& mark) {
  std::vector<int> left = processesMarked(mark);
  for (int i = 0; i < 500 && !left.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    left = processesMarked(mark);
  }
  return left;
}

#endif

}  // namespace support
