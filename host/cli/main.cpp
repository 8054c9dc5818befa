// tallowick-host: a simulated game host that loads a plug-in module, plays scripted replays
// through it and shows what it draws.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <iterator>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/cli/Commands.h"
#include "host/cli/Platform.h"
#include "host/common/HostError.h"
#include "host/common/PathText.h"
#include "host/worker/WorkerMain.h"
#include "host/worker/WorkerProcess.h"

namespace {

constexpr const char* kUsage =
    "usage:\n"
    "  tallowick-host info [MODULE]\n"
    "      load MODULE (default: the one beside this program), print its export record and\n"
    "      what its load hook registers\n"
    "  tallowick-host run SCENARIO.json|- [--module PATH] [--trace FILE|-] [--png DIR]\n"
    "                     [--sheet FILE.png] [--background FILE.png] [--font FILE]\n"
    "                     [--config FILE] [--frame-timeout SECONDS] [--quiet]\n"
    "      play a scripted replay (- reads it from standard input) through the module\n"
    "      (default: the one beside this program); each option at most once;\n"
    "      --trace writes every canvas call, frame by frame, to FILE or standard output;\n"
    "      --png writes each frame's picture to DIR/frame-0001.png, ...;\n"
    "      --sheet writes one picture of every frame, as captioned thumbnails in a grid;\n"
    "      --background draws the pictures over FILE.png scaled to the canvas, in place of a\n"
    "      dark gradient; --font draws text in FILE, a TrueType font, in place of the\n"
    "      built-in DejaVu Sans Mono;\n"
    "      --config reads saved settings (lines of name \"value\") before the scenario's own,\n"
    "      and writes the plug-in's saved settings back at unload;\n"
    "      a run ends with two lines on standard error, what it played and what it wrote\n"
    "      where; --quiet hides them and the progress line a terminal shows while pictures\n"
    "      are made;\n"
    "      the module plays in a process of its own; --frame-timeout ends it when a frame (or\n"
    "      loading, onLoad, unloading) takes longer than SECONDS (default 10; 0: no limit)\n"
    "  tallowick-host live SCENARIO.json [--module PATH] [--config FILE] [--background FILE.png]\n"
    "                      [--font FILE] [--listen 127.0.0.1:PORT] [--frame-timeout SECONDS]\n"
    "      serve the box to a browser on this machine, as run draws it, following edits to the\n"
    "      module, the scenario, the saved settings and the background; prints the page's\n"
    "      address (with its token) first; port 0, the default, picks a free one; ends on\n"
    "      Ctrl-C or SIGTERM, writing --config back as run does\n";

// The options of `run` that each take one path.
struct PathOption {
  std::string_view flag;
  std::optional<std::filesystem::path> RunOptions::*field;
};
constexpr PathOption kPathOptions[] = {
    {"--trace", &RunOptions::trace}, {"--png", &RunOptions::png},
    {"--sheet", &RunOptions::sheet}, {"--background", &RunOptions::background},
    {"--font", &RunOptions::font},   {"--config", &RunOptions::config},
};

// The module that the host loads when none is named.
std::filesystem::path moduleBesideHost() {
  return executablePath().parent_path() / TALLOWICK_MODULE_FILE;
}

[[noreturn]] void usageError(const std::string& message) {
  throw HostError(HostError::kBadInput, message + "\n" + kUsage);
}



int dispatch(const std::vector<std::string_view>& args) {
  if (args.empty()) usageError("no command given");
  const std::string_view command = args[0];
  if (command == "--help" || command == "-h" || command == "help") {
    std::cout << kUsage;
    return 0;
  }
  if (command == "info") {
    if (args.size() > 2) usageError("info takes at most one module path");
    if (args.size() == 2 && args[1].empty())
      usageError("info needs a module path, got an empty one");
    return runInfo(args.size() == 2 ? pathFromText(args[1]) : moduleBesideHost(), std::cout);
  }
  if (command == "run") {
    RunOptions options;
    bool haveScenario = false;
    std::vector<std::string_view> given;
    for (std::size_t i = 1; i < args.size(); ++i) {
      const std::string_view arg = args[i];
      const auto value = [&]() -> std::string_view {
        if (i + 1 >= args.size()) usageError(std::string(arg) + " needs a value");
        // An empty path names nothing: not the default module, not a file in this folder.
        if (args[i + 1].empty()) usageError(std::string(arg) + " needs a path, got an empty one");
        return args[++i];
      };
      // A second value would silently replace the first; say so instead.
      if (arg.size() > 1 && arg[0] == '-') {
        if (std::find(given.begin(), given.end(), arg) != given.end()) {
          usageError(std::string(arg) + " is given more than once");
        }
        given.push_back(arg);
      }
      const auto pathOption = std::find_if(std::begin(kPathOptions), std::end(kPathOptions),
                                           [&](const PathOption& o) { return o.flag == arg; });
      if (arg == "--module") {
        options.module = pathFromText(value());
      } else if (pathOption != std::end(kPathOptions)) {
        options.*pathOption->field = pathFromText(value());
      } else if (arg == "--frame-timeout") {
        const std::string_view seconds = value();
        const std::optional<std::chrono::milliseconds> limit = frameTimeoutFrom(seconds);
        if (!limit) usageError(frameTimeoutProblem(seconds));
        options.frameTimeout = *limit;
      } else if (arg == "--quiet") {
        options.quiet = true;
      } else if (arg.size() > 1 && arg[0] == '-') {
        usageError("unknown option " + std::string(arg));
      } else if (!haveScenario) {
        if (arg.empty()) usageError("run needs a scenario file, got an empty path");
        options.scenario = pathFromText(arg);
        haveScenario = true;
      } else {
        usageError("run takes one scenario, got another: " + std::string(arg));
      }
    }
    if (!haveScenario) usageError("run needs a scenario file");
    if (!options.png && !options.sheet && (options.background || options.font)) {
      usageError(std::string(options.background ? "--background" : "--font") +
                 " is for pictures: add --png DIR or --sheet FILE.png");
    }
    if (options.module.empty()) options.module = moduleBesideHost();
    // A run cut short is a failure; the live view ends on Ctrl-C in its own way.
    interruptEndsTheHost();
    return runScenario(options);
  }
  if (command == "live") {
    return runLive(std::vector<std::string_view>(args.begin() + 1, args.end()), moduleBesideHost(),
                   usageError);
  }
  usageError("unknown command " + std::string(command));
}

}  // namespace

// Output that could not be written is a failure, whatever the command: standard output is
// flushed and checked before the status is decided. Standard error carries only what the host
// says about its work: a summary that cannot be written there does not undo a run that
// committed every file.
int withOutputChecked(int status) {
  std::cout.flush();
  if (!std::cout) {
    std::cerr << "tallowick-host: writing to standard output failed\n";
    if (status == 0) status = HostError::kBadInput;
  }
  std::cerr.flush();
  return status;
}

int main(int argc, char** argv) {
  // Started by a host to play a module: a process of its own, which takes no command line.
  if (worker::openHostChannel(argc, argv)) return runWorker();
  holdClosedStandardStreams();
  useBinaryStandardStreams();
  std::ios::sync_with_stdio(false);
  try {
    const std::vector<std::string> arguments = commandLineArguments(argc, argv);
    return withOutputChecked(
        dispatch(std::vector<std::string_view>(arguments.begin(), arguments.end())));
  } catch (const HostError& error) {
    std::cout.flush();
    std::cerr << "tallowick-host: " << error.what() << "\n";
    return withOutputChecked(error.exitStatus());
  } catch (const std::bad_alloc&) {
    // Not the bad-module status: the module loaded; the run (a scenario, a picture) was too big.
    std::cout.flush();
    std::cerr << "tallowick-host: out of memory: the run needed more memory than the system "
                 "would give; try a smaller scenario, fewer or smaller pictures\n";
    return withOutputChecked(HostError::kOutOfMemory);
  } catch (const std::exception& error) {
    std::cout.flush();
    std::cerr << "tallowick-host: " << error.what() << "\n";
    return withOutputChecked(HostError::kUnexpected);
  }
}
