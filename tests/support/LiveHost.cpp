#include "support/LiveHost.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <regex>
#include <stdexcept>
#include <thread>

#include "support/Files.h"
#include "support/Host.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#endif

namespace support {

namespace {

// Long enough for Wine to start a program on a busy machine.
constexpr auto kStartLimit = std::chrono::seconds(60);

#if defined(_WIN32)
// How long a host asked to end has before it is ended.
constexpr DWORD kEndLimit = 30000;

// Asks the host to end as a user's Ctrl-C does: the console starts a thread in the program at
// the system's console routine, which runs the program's own handlers. A program that has no
// console to hear it from (a test's, under Wine) is reached so too. The system's libraries sit at
// one address in every process. False when no such thread starts.
bool askToEnd(HANDLE process) {
  const HMODULE system = GetModuleHandleW(L"kernelbase.dll");
  const FARPROC routine = system != nullptr ? GetProcAddress(system, "CtrlRoutine") : nullptr;
  if (routine == nullptr) return false;
  const HANDLE thread = CreateRemoteThread(
      process, nullptr, 0,
      reinterpret_cast<LPTHREAD_START_ROUTINE>(reinterpret_cast<void*>(routine)),
      reinterpret_cast<void*>(static_cast<std::uintptr_t>(CTRL_C_EVENT)), 0, nullptr);
  if (thread == nullptr) return false;
  CloseHandle(thread);
  return true;
}
#endif

}  // namespace

LiveHost::LiveHost(const std::filesystem::path& scratch, const std::vector<std::string>& arguments,
                   [[maybe_unused]] const std::vector<int>& ignored)
    : output_(scratch / "live-stdout.txt"), errors_(scratch / "live-stderr.txt") {
  std::vector<std::string> all{"live"};
  all.insert(all.end(), arguments.begin(), arguments.end());
  const std::filesystem::path program = hostProgram();
#if defined(_WIN32)
  std::wstring line = L"\"" + program.native() + L"\"";
  for (const std::string& argument : all)
    line += L" \"" + std::filesystem::path(argument).native() + L"\"";
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE out = CreateFileW(output_.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  HANDLE err = CreateFileW(errors_.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION info{};
  const BOOL started = CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0,
                                      nullptr, nullptr, &startup, &info);
  CloseHandle(out);
  CloseHandle(err);
  if (!started) throw std::runtime_error("cannot start the host");
  CloseHandle(info.hThread);
  process_ = reinterpret_cast<std::intptr_t>(info.hProcess);
#else
  std::vector<std::string> copies{program.string()};
  copies.insert(copies.end(), all.begin(), all.end());
  std::vector<char*> argv;
  for (std::string& argument : copies)
    argv.push_back(argument.data());
  argv.push_back(nullptr);
  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("cannot start the host");
  if (child == 0) {
    const int out = open(output_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(errors_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(127);
    for (const int signalNumber : {SIGINT, SIGHUP, SIGQUIT, SIGTERM})
      std::signal(signalNumber, SIG_DFL);
    for (const int signalNumber : ignored)
      std::signal(signalNumber, SIG_IGN);
    execv(argv[0], argv.data());
    _exit(127);
  }
  process_ = child;
#endif
  running_ = true;
  const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
  while (std::chrono::steady_clock::now() < deadline) {
    const std::string text = std::filesystem::exists(output_) ? readFile(output_) : "";
    if (const std::size_t end = text.find('\n'); end != std::string::npos) {
      firstLine_ = text.substr(0, end);
      std::smatch match;
      static const std::regex kLine(
          R"(live view: http://127\.0\.0\.1:([0-9]+)/\?token=([0-9a-f]{64}))");
      if (!std::regex_match(firstLine_, match, kLine))
        throw std::runtime_error("the host's first line is not its address: " + firstLine_);
      port_ = static_cast<std::uint16_t>(std::stoi(match[1]));
      token_ = match[2];
      return;
    }
    const bool ended =
#if defined(_WIN32)
        WaitForSingleObject(reinterpret_cast<HANDLE>(process_), 0) == WAIT_OBJECT_0;
#else
        waitpid(static_cast<pid_t>(process_), nullptr, WNOHANG) == static_cast<pid_t>(process_);
#endif
    if (ended) {
      running_ = false;
      throw std::runtime_error("the live host ended: " + readFile(errors_));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  stop();
  throw std::runtime_error("the live host printed no address in time");
}

LiveHost::~LiveHost() {
  if (running_) stop();
}

#if !defined(_WIN32)
void LiveHost::signal(int signal) {
  if (running_) kill(static_cast<pid_t>(process_), signal);
}

ProgramOutcome LiveHost::stop() {
  return stop(SIGTERM);
}
#endif

#if defined(_WIN32)
ProgramOutcome LiveHost::stop() {
  return end(true);
}

ProgramOutcome LiveHost::kill() {
  return end(false);
}

ProgramOutcome LiveHost::end(bool askFirst) {
#else
ProgramOutcome LiveHost::stop(int signal) {
#endif
  ProgramOutcome outcome;
  if (running_) {
    running_ = false;
#if defined(_WIN32)
    const HANDLE process = reinterpret_cast<HANDLE>(process_);
    // Ended hard only when it does not end when asked: a host ended while it starts a worker would
    // leave that worker's start halfway.
    if (!askFirst || !askToEnd(process) ||
        WaitForSingleObject(process, kEndLimit) != WAIT_OBJECT_0) {
      TerminateProcess(process, 0);
      WaitForSingleObject(process, INFINITE);
    }
    DWORD status = 0;
    GetExitCodeProcess(process, &status);
    CloseHandle(process);
    outcome.status = static_cast<int>(status);
#else
    ::kill(static_cast<pid_t>(process_), signal);
    int raw = 0;
    while (waitpid(static_cast<pid_t>(process_), &raw, 0) < 0 && errno == EINTR) {
    }
    outcome.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    outcome.signal = WIFSIGNALED(raw) ? WTERMSIG(raw) : 0;
#endif
  }
  outcome.output = readFile(output_);
  outcome.errors = readFile(errors_);
  return outcome;
}

HttpReply exchange(std::uint16_t port, const std::string& rawRequest) {
  namespace net = boost::asio;
  namespace http = boost::beast::http;
  net::io_context io;
  net::ip::tcp::socket socket(io);
  socket.connect({net::ip::make_address("127.0.0.1"), port});
  boost::system::error_code error;
  net::write(socket, net::buffer(rawRequest), error);
  // A host that refuses a request may close before reading all of it; its answer still counts.
  boost::beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  parser.body_limit(64u << 20);
  http::read(socket, buffer, parser, error);
  HttpReply reply;
  if (error && !parser.is_header_done()) return reply;
  reply.status = static_cast<int>(parser.get().result_int());
  reply.body = parser.get().body();
  reply.contentType = std::string(parser.get()[http::field::content_type]);
  return reply;
}

std::string request(const std::string& method, std::uint16_t port, const std::string& target,
                    const std::string& contentType, const std::string& body) {
  std::string text = method + " " + target +
                     " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                     "\r\nConnection: close\r\n";
  if (!contentType.empty()) text += "Content-Type: " + contentType + "\r\n";
  if (!body.empty() || method == "POST")
    text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  return text + "\r\n" + body;
}

}  // namespace support
