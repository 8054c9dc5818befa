#include "host/worker/FaultPlace.h"

#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <sstream>
#include <string_view>

#include "host/common/MessageText.h"
#include "host/common/PathText.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;
#endif

namespace {

using worker::FrameObject;
using worker::StackFrame;

// A frame's function, and its source line where known, as addr2line names them.
struct Name {
  std::string function;
  std::string line;  // "overlay/Render.cpp:79"; empty when unknown
};

std::string hex(std::uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
  return text;
}

// The file a frame's object is read from, and the name a message gives it.
std::filesystem::path objectFile(const StackFrame& frame, const std::filesystem::path& module,
                                 const std::filesystem::path& program) {
  switch (frame.object) {
    case FrameObject::module: {
      // The worker's copy of the module is read where it is a file of its own; a name in /proc
      // would be this process's own descriptor, not the worker's.
      const std::filesystem::path copy = pathFromText(frame.path);
      std::error_code error;
      if (copy.is_absolute() && !frame.path.starts_with("/proc/") &&
          std::filesystem::is_regular_file(copy, error)) {
        return copy;
      }
      return module;
    }
    case FrameObject::program:
      return program;
    case FrameObject::library:
      return pathFromText(frame.path);
    case FrameObject::none:
      break;
  }
  return {};
}

std::string objectName(const StackFrame& frame, const std::filesystem::path& module,
                       const std::filesystem::path& program) {
  switch (frame.object) {
    case FrameObject::module:
      return pathInMessage(module.filename());
    case FrameObject::program:
      return pathInMessage(program.filename());
    case FrameObject::library:
      return pathInMessage(pathFromText(frame.path).filename());
    case FrameObject::none:
      break;
  }
  return {};
}

#if defined(_WIN32)
// Under Windows no addr2line is asked: the frames are their objects and offsets (the debugging
// guide gives the line that names them).
std::optional<std::string> addr2lineOutput(const std::filesystem::path&,
                                           const std::vector<std::string>&) {
  return std::nullopt;
}
#else
// What addr2line prints for the addresses in the file, or none when it cannot be run or does not
// end within its time.
std::optional<std::string> addr2lineOutput(const std::filesystem::path& file,
                                           const std::vector<std::string>& addresses) {
  using namespace std::chrono_literals;
  std::vector<std::string> words = {"addr2line", "-a", "-f", "-C", "-i", "-e", file.string()};
  words.insert(words.end(), addresses.begin(), addresses.end());
  std::vector<char*> arguments;
  for (std::string& word : words)
    arguments.push_back(word.data());
  arguments.push_back(nullptr);
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int error = posix_spawnp(&pid, "addr2line", &actions, nullptr, arguments.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(ends[1]);
  std::string output;
  bool whole = error == 0;
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (whole) {
    pollfd ready{ends[0], POLLIN, 0};
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) == 0) {
      whole = false;
      break;
    }
    char buffer[4096];
    const ssize_t got = read(ends[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    output.append(buffer, static_cast<std::size_t>(got));
  }
  close(ends[0]);
  if (error != 0) return std::nullopt;
  if (!whole) kill(pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!whole || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return output;
}
#endif

// A source line as a message names it: from the current folder when it is under it, without the
// discriminator addr2line may add; empty when unknown ("??:0").
std::string sourceLine(std::string_view location) {
  if (const std::size_t cut = location.find(" (discriminator"); cut != std::string_view::npos)
    location = location.substr(0, cut);
  if (location.starts_with("??")) return {};
  const std::size_t colon = location.rfind(':');
  if (colon == std::string_view::npos || location.substr(colon + 1) == "?" ||
      location.substr(colon + 1) == "0") {
    return {};
  }
  std::filesystem::path file = pathFromText(location.substr(0, colon)).lexically_normal();
  std::error_code error;
  const std::filesystem::path here = std::filesystem::current_path(error);
  if (!error && file.is_absolute()) {
    const std::filesystem::path relative = file.lexically_relative(here);
    if (!relative.empty() && *relative.begin() != "..") file = relative;
  }
  return pathText(file) + std::string(location.substr(colon));
}

// A function as a message names it: without its parameters, template arguments and clone suffix
// ("std::_Function_handler<void (CanvasWrapper), ...>::_M_invoke(std::_Any_data const&)" is
// "std::_Function_handler::_M_invoke"), which a line names well enough.
std::string shortFunction(std::string name) {
  for (std::size_t clone = name.find(" [clone "); clone != std::string::npos;
       clone = name.find(" [clone ")) {
    name.erase(clone);
  }
  // The parameters: the last parenthesis group, with what qualifies it after it.
  if (const std::size_t close = name.rfind(')');
      close != std::string::npos &&
      name.find_first_not_of(" constvolatile&", close + 1) == std::string::npos) {
    int depth = 0;
    for (std::size_t at = close + 1; at-- > 0;) {
      depth += name[at] == ')' ? 1 : name[at] == '(' ? -1 : 0;
      if (depth != 0) continue;
      // "operator()" keeps its own parentheses.
      if (!std::string_view(name).substr(0, at).ends_with("operator")) name.erase(at);
      break;
    }
  }
  std::string shorter;
  int depth = 0;
  for (std::size_t at = 0; at < name.size(); ++at) {
    const char c = name[at];
    const bool operatorName = std::string_view(name).substr(0, at).ends_with("operator") ||
                              std::string_view(name).substr(0, at).ends_with("operator<");
    if (c == '<' && !operatorName) {
      ++depth;
    } else if (c == '>' && depth > 0) {
      --depth;
    } else if (depth == 0) {
      shorter += c;
    }
  }
  return shorter;
}

// addr2line's output read back: for each address (its line, as -a prints it), the function and
// source line of each frame there, inlined ones first.
std::vector<std::vector<Name>> namesFrom(const std::string& output) {
  std::vector<std::vector<Name>> names;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.starts_with("0x")) {
      names.emplace_back();
      continue;
    }
    std::string location;
    if (names.empty() || !std::getline(lines, location)) break;
    if (line == "??") continue;
    names.back().push_back({shortFunction(line), sourceLine(location)});
  }
  return names;
}

}  // namespace

std::string faultPlace(const std::vector<StackFrame>& frames, const std::filesystem::path& module,
                       const std::filesystem::path& program) {
  if (frames.empty()) return {};
  // Each object's addresses asked of it at once. A return address is one past its call: the call
  // is named by the byte before it.
  std::map<std::filesystem::path, std::vector<std::size_t>> byFile;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const std::filesystem::path file = objectFile(frames[i], module, program);
    if (!file.empty()) byFile[file].push_back(i);
  }
  std::vector<std::vector<Name>> names(frames.size());
  for (const auto& [file, indices] : byFile) {
    std::vector<std::string> addresses;
    for (const std::size_t i : indices)
      addresses.push_back(hex(frames[i].offset - (i == 0 || frames[i].offset == 0 ? 0 : 1)));
    const std::optional<std::string> output = addr2lineOutput(file, addresses);
    if (!output) continue;
    const std::vector<std::vector<Name>> found = namesFrom(*output);
    for (std::size_t at = 0; at < indices.size() && at < found.size(); ++at)
      names[indices[at]] = found[at];
  }

  const auto place = [&](const StackFrame& frame) {
    const std::string object = objectName(frame, module, program);
    return object.empty() ? hex(frame.offset) : object + "+" + hex(frame.offset);
  };
  std::string text = "at " + place(frames[0]);
  std::string named;
  bool anyName = false;
  // A deep stack (a recursion) is named as far as a line shows it.
  constexpr std::size_t kMostNames = 8;
  std::size_t parts = 0;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const auto add = [&](const std::string& part) {
      if (++parts > kMostNames) {
        if (parts == kMostNames + 1) named += " < ...";
        return;
      }
      named += named.empty() ? "" : " < ";
      named += part;
    };
    if (names[i].empty()) add(place(frames[i]));
    for (const Name& name : names[i]) {
      anyName = true;
      add(visibleBytes(name.function) +
          (name.line.empty() ? "" : " (" + visibleBytes(name.line) + ")"));
    }
  }
  if (anyName) return text + ": " + named;
  // Unnamed, the frames up to the module's first say where the module called what faulted.
  for (std::size_t i = 1; i < frames.size() && frames[i - 1].object != FrameObject::module; ++i)
    text += " < " + place(frames[i]);
  return text;
}
