// tallowick-host: a simulated game host that loads a plug-in module, plays scripted replays
// through it and shows what it draws.

#include <initializer_list>
#include <iostream>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/cli/CommandLine.h"
#include "host/cli/Commands.h"
#include "host/cli/Platform.h"
#include "host/common/HostError.h"
#include "host/common/MessageText.h"
#include "host/common/NearestName.h"
#include "host/common/PathText.h"
#include "host/worker/Sandbox.h"
#include "host/worker/WorkerMain.h"
#include "host/worker/WorkerProcess.h"

namespace {

// Each command's part of the usage text, which its --help prints alone.
constexpr std::string_view kInfoUsage =
    "  tallowick-host info [MODULE] [--sandbox=require|off]\n"
    "      load MODULE (default: the one beside this program), print its export record and\n"
    "      what its load hook registers, and whether this machine sandboxes a module\n";
constexpr std::string_view kRunUsage =
    "  tallowick-host run SCENARIO.json|- [--module PATH] [--trace FILE|-] [--png DIR]\n"
    "                     [--sheet FILE.png] [--background FILE.png] [--font FILE]\n"
    "                     [--config FILE] [--frame-timeout SECONDS] [--sandbox=require|off]\n"
    "                     [--quiet]\n"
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
    "      loading, onLoad, unloading) takes longer than SECONDS (default 10; 0: no limit);\n"
    "      that process plays in the system's sandbox (on Linux bubblewrap), or, where none\n"
    "      can be made, without one, said in a note; --sandbox=require refuses to play\n"
    "      then, --sandbox=off plays without one and says nothing\n";
constexpr std::string_view kLiveUsage =
    "  tallowick-host live SCENARIO.json [--module PATH] [--config FILE] [--background FILE.png]\n"
    "                      [--font FILE] [--listen 127.0.0.1:PORT] [--frame-timeout SECONDS]\n"
    "                      [--sandbox=require|off]\n"
    "      serve the box to a browser on this machine, as run draws it, following edits to the\n"
    "      module, the scenario, the saved settings and the background; prints the page's\n"
    "      address (with its token) first; port 0, the default, picks a free one; ends on\n"
    "      Ctrl-C or SIGTERM, writing --config back as run does\n";
constexpr std::string_view kDiffUsage =
    "  tallowick-host diff OLD NEW SCENARIO.json... [--report FILE.html] [--background FILE.png]\n"
    "                      [--font FILE] [--config FILE] [--frame-timeout SECONDS]\n"
    "                      [--sandbox=require|off] [--quiet]\n"
    "      play each scenario through two builds of the module, OLD and NEW (module files),\n"
    "      each in a process of its own with the same saved settings, and compare their\n"
    "      frames' canvas calls; prints what the two registered differently, then a line a\n"
    "      scenario naming the frames that differ, and the first such frame's calls as\n"
    "      diff -u shows them; --quiet prints nothing but errors;\n"
    "      --report writes one HTML file that opens from disk: for each frame that differs\n"
    "      (the first 50 a scenario) the part that changed in OLD, in NEW and their\n"
    "      difference, and the two frames' calls side by side; --background and --font draw\n"
    "      its pictures as for run; --config reads saved settings and never writes them;\n"
    "      exits as diff does, not as run (where 1 is a module that failed): 0 when every\n"
    "      frame is the same, 1 when any differs, 2 on trouble (a module that fails, named\n"
    "      OLD or NEW, a bad scenario)\n";
constexpr std::string_view kHostUsage =
    "  tallowick-host --help | --version\n"
    "      this text, or the host's version and whether this machine sandboxes a module;\n"
    "      COMMAND --help shows one command's part\n";

std::string usage(std::initializer_list<std::string_view> parts) {
  std::string text = "usage:\n";
  for (const std::string_view part : parts)
    text += part;
  return text;
}

const std::string kUsage = usage({kInfoUsage, kRunUsage, kLiveUsage, kDiffUsage, kHostUsage});

// Said when the system would give no more memory, whatever the command.
constexpr std::string_view kOutOfMemory =
    "out of memory: the run needed more memory than the system would give; try a smaller "
    "scenario, fewer or smaller pictures";

// The options of `run`; those that take a value name what it is, as their messages do.
constexpr OptionSpec kRunOptions[] = {
    {"--module", "a module file"},   {"--trace", "a file, or - for standard output"},
    {"--png", "a folder"},           {"--sheet", "a file"},
    {"--background", "a picture"},   {"--font", "a font file"},
    {"--config", "a settings file"}, {"--quiet", ""},
    {"--frame-timeout", "seconds"},  {"--sandbox", "require or off"},
};

// The options of `diff`.
constexpr OptionSpec kDiffOptions[] = {
    {"--report", "a file"},
    {"--background", "a picture"},
    {"--font", "a font file"},
    {"--config", "a settings file"},
    {"--quiet", ""},
    {"--frame-timeout", "seconds"},
    {"--sandbox", "require or off"},
};

// The options of `info`.
constexpr OptionSpec kInfoOptions[] = {
    {"--sandbox", "require or off"},
};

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

std::chrono::milliseconds frameTimeoutOption(const CommandArguments& parsed) {
  const std::optional<std::string_view> seconds = parsed.value("--frame-timeout");
  if (!seconds) return kDefaultFrameTimeout;
  const std::optional<std::chrono::milliseconds> limit = frameTimeoutFrom(*seconds);
  if (!limit) usageError(frameTimeoutProblem(*seconds));
  return *limit;
}

RunOptions runOptions(std::span<const std::string_view> args) {
  const CommandArguments parsed = parseArguments(args, kRunOptions, usageError);
  if (parsed.operands.empty()) usageError("run needs a scenario file");
  if (parsed.operands.size() > 1)
    usageError("run takes one scenario, got another: " +
               pathInMessage(pathFromText(parsed.operands[1])));
  if (parsed.operands[0].empty()) usageError("run needs a scenario file, got an empty path");
  RunOptions options;
  options.scenario = pathFromText(parsed.operands[0]);
  options.module = pathFromText(parsed.value("--module").value_or(""));
  for (const PathOption& option : kPathOptions) {
    if (const auto value = parsed.value(option.flag)) options.*option.field = pathFromText(*value);
  }
  options.quiet = parsed.has("--quiet");
  options.frameTimeout = frameTimeoutOption(parsed);
  options.sandbox = parsed.value("--sandbox");
  if (!options.png && !options.sheet && (options.background || options.font)) {
    usageError(std::string(options.background ? "--background" : "--font") +
               " is for pictures: add --png DIR or --sheet FILE.png");
  }
  if (options.module.empty()) options.module = moduleBesideHost();
  return options;
}

DiffOptions diffOptions(std::span<const std::string_view> args) {
  const CommandArguments parsed = parseArguments(args, kDiffOptions, usageError);
  if (parsed.operands.size() < 3) {
    usageError("diff needs two module files, OLD and NEW, and at least one scenario file");
  }
  for (const std::string_view operand : parsed.operands) {
    if (operand.empty()) usageError("diff needs paths, got an empty one");
    if (operand == "-") usageError("diff reads modules and scenarios from files, not from -");
  }
  DiffOptions options;
  options.oldModule = pathFromText(parsed.operands[0]);
  options.newModule = pathFromText(parsed.operands[1]);
  for (std::size_t i = 2; i < parsed.operands.size(); ++i)
    options.scenarios.push_back(pathFromText(parsed.operands[i]));
  const auto path = [&](std::string_view flag) -> std::optional<std::filesystem::path> {
    const std::optional<std::string_view> value = parsed.value(flag);
    return value ? std::optional(pathFromText(*value)) : std::nullopt;
  };
  options.report = path("--report");
  options.background = path("--background");
  options.font = path("--font");
  options.config = path("--config");
  options.quiet = parsed.has("--quiet");
  options.frameTimeout = frameTimeoutOption(parsed);
  options.sandbox = parsed.value("--sandbox");
  if (!options.report && (options.background || options.font)) {
    usageError(std::string(options.background ? "--background" : "--font") +
               " is for the report's pictures: add --report FILE.html");
  }
  return options;
}

// diff's own statuses: whatever stops it is trouble, status 2, never the 1 of frames that differ.
int diff(const DiffOptions& options) {
  try {
    return runDiff(options);
  } catch (const HostError& error) {
    throw HostError(kDiffTrouble, error.what());
  } catch (const std::bad_alloc&) {
    throw HostError(kDiffTrouble, std::string(kOutOfMemory));
  } catch (const std::exception& error) {
    throw HostError(kDiffTrouble, error.what());
  }
}

int dispatch(const std::vector<std::string_view>& args) {
  if (args.empty()) usageError("no command given");
  const std::string_view command = args[0];
  const std::span<const std::string_view> rest = std::span(args).subspan(1);
  if (command == "--help" || command == "-h" || command == "help") {
    std::cout << kUsage;
    return 0;
  }
  if (command == "--version") {
    std::cout << "tallowick-host " TALLOWICK_VERSION_TEXT "\n" << sandboxSummary() << "\n";
    return 0;
  }
  const std::pair<std::string_view, std::string_view> commands[] = {
      {"info", kInfoUsage}, {"run", kRunUsage}, {"live", kLiveUsage}, {"diff", kDiffUsage}};
  for (const auto& [name, part] : commands) {
    if (command == name && asksForHelp(rest)) {
      std::cout << usage({part});
      return 0;
    }
  }
  if (command == "info") {
    const CommandArguments parsed = parseArguments(rest, kInfoOptions, usageError);
    if (parsed.operands.size() > 1) usageError("info takes at most one module path");
    if (parsed.operands.size() == 1 && parsed.operands[0].empty())
      usageError("info needs a module path, got an empty one");
    chooseSandbox(parsed.value("--sandbox"), usageError);
    return runInfo(parsed.operands.empty() ? moduleBesideHost() : pathFromText(parsed.operands[0]),
                   std::cout);
  }
  if (command == "run") {
    const RunOptions options = runOptions(rest);
    chooseSandbox(options.sandbox, usageError);
    // A run cut short is a failure; the live view ends on Ctrl-C in its own way.
    interruptEndsTheHost();
    return runScenario(options);
  }
  if (command == "diff") {
    const DiffOptions options = diffOptions(rest);
    chooseSandbox(options.sandbox, usageError);
    // Cut short, it ends as run does (130 in a shell), with no report written.
    interruptEndsTheHost();
    return diff(options);
  }
  if (command == "live") {
    return runLive(std::vector<std::string_view>(rest.begin(), rest.end()), moduleBesideHost(),
                   usageError);
  }
  std::vector<std::string_view> names;
  for (const auto& [name, part] : commands)
    names.push_back(name);
  usageError("unknown command " + excerpt(command) + didYouMean(command, names));
}

}  // namespace

// Output that could not be written is a failure, whatever the command: standard output is
// flushed and checked before the status is decided. Standard error carries only what the host
// says about its work: a summary that cannot be written there does not undo a run that
// committed every file.
// `answers`: the status is the command's answer (diff's 0 or 1), which output that failed turns
// into a failure too.
int withOutputChecked(int status, bool answers = false) {
  std::cout.flush();
  if (!std::cout) {
    std::cerr << "tallowick-host: writing to standard output failed\n";
    if (status == 0 || (answers && status == kDiffDiffers)) status = HostError::kBadInput;
  }
  std::cerr.flush();
  return status;
}

int main(int argc, char** argv) {
  // Started by a host to play a module: a process of its own, which takes no command line.
  if (worker::openHostChannel(argc, argv)) {
    // What the module prints ends its lines as the host's own words do.
    useBinaryStandardStreams();
    return runWorker();
  }
  runningProgramIsTheHost();
  holdClosedStandardStreams();
  useBinaryStandardStreams();
  std::ios::sync_with_stdio(false);
  try {
    const std::vector<std::string> arguments = commandLineArguments(argc, argv);
    const bool answers = !arguments.empty() && arguments[0] == "diff";
    return withOutputChecked(
        dispatch(std::vector<std::string_view>(arguments.begin(), arguments.end())), answers);
  } catch (const HostError& error) {
    std::cout.flush();
    std::cerr << "tallowick-host: " << error.what() << "\n";
    return withOutputChecked(error.exitStatus());
  } catch (const std::bad_alloc&) {
    // Not the bad-module status: the module loaded; the run (a scenario, a picture) was too big.
    std::cout.flush();
    std::cerr << "tallowick-host: " << kOutOfMemory << "\n";
    return withOutputChecked(HostError::kOutOfMemory);
  } catch (const std::exception& error) {
    std::cout.flush();
    std::cerr << "tallowick-host: " << error.what() << "\n";
    return withOutputChecked(HostError::kUnexpected);
  }
}
