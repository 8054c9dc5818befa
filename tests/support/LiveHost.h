#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/Process.h"

namespace support {

// A live view started in the background, as a script starts one: its first line read for the
// address, its standard streams in files in a folder of the test's.
class LiveHost {
 public:
  // Starts `tallowick-host live ARGS...` and waits (boundedly) for its address line. Throws
  // std::runtime_error with what the host said when it ends or says nothing in time.
  // `ignored` are signals it starts with ignored (POSIX): SIGINT as a shell starts a background
  // job, SIGHUP as `nohup` starts a program.
  LiveHost(const std::filesystem::path& scratch, const std::vector<std::string>& arguments,
           const std::vector<int>& ignored = {});
  ~LiveHost();
  LiveHost(const LiveHost&) = delete;
  LiveHost& operator=(const LiveHost&) = delete;

  std::uint16_t port() const { return port_; }
  const std::string& token() const { return token_; }
  const std::string& firstLine() const { return firstLine_; }

  // Ends it as a user does (SIGTERM; on Windows Ctrl-C), so that it ends its workers, and waits
  // for it; one that has not ended a while later is ended hard.
  ProgramOutcome stop();
#if defined(_WIN32)
  // Ends it at once, as the system ends a program (TerminateProcess), and waits for it.
  ProgramOutcome kill();
#else
  // Ends it with this signal and waits for it.
  ProgramOutcome stop(int signal);
  // Sends it a signal and goes on.
  void signal(int signal);
#endif

 private:
  std::filesystem::path output_, errors_;
  std::string firstLine_, token_;
  std::uint16_t port_ = 0;
  std::intptr_t process_ = 0;
  bool running_ = false;
#if defined(_WIN32)
  ProgramOutcome end(bool askFirst);
#endif
};

// One HTTP exchange on a connection of its own: the raw request as given, the status and body of
// the answer, or status 0 when the host closed the connection without one.
struct HttpReply {
  int status = 0;
  std::string body;
  std::string contentType;
};
HttpReply exchange(std::uint16_t port, const std::string& rawRequest);
// A well-formed request with the Host header naming the view.
std::string request(const std::string& method, std::uint16_t port, const std::string& target,
                    const std::string& contentType = "", const std::string& body = "");

}  // namespace support
