#include <csignal>
#include <iostream>
#include <vector>

#include "host/cli/CommandLine.h"
#include "host/cli/Commands.h"
#include "host/cli/Platform.h"
#include "host/common/PathText.h"
#include "host/live/LiveServer.h"
#include "host/live/LiveView.h"

namespace {

// The signals that end the view as Ctrl-C does: the module unloaded, the settings written back.
// A closed terminal or a dropped SSH session (SIGHUP) and SIGQUIT are endings too. One that the
// host was started with ignored stays ignored (SIGINT in a script's background job, SIGHUP under
// `nohup`), as the shell meant; SIGTERM always ends it. On Windows the C runtime hears Ctrl-C and
// Ctrl-Break alone.
std::vector<int> endingSignals() {
#if defined(_WIN32)
  return {SIGINT, SIGBREAK};
#else
  std::vector<int> heard{SIGTERM};
  for (const int signalNumber : {SIGINT, SIGHUP, SIGQUIT}) {
    struct sigaction current {};
    if (sigaction(signalNumber, nullptr, &current) == 0 && current.sa_handler != SIG_IGN)
      heard.push_back(signalNumber);
  }
  return heard;
#endif
}

}  // namespace

int runLive(const CommandArguments& parsed, const std::filesystem::path& defaultModule) {
  // The view reads the scenario again as it is edited: a file, not standard input.
  if (parsed.operands.empty() || parsed.operands[0].empty() || parsed.operands[0] == "-")
    usageError("live needs a scenario file");
  if (parsed.operands.size() > 1)
    usageError("live takes one scenario, got another: " + parsed.operands[1]);
  LiveInputs inputs;
  inputs.scenario = pathFromText(parsed.operands[0]);
  const auto path = [&](std::string_view flag) {
    const auto value = parsed.value(flag);
    return value ? std::optional(pathFromText(*value)) : std::nullopt;
  };
  inputs.module = path("--module").value_or(defaultModule);
  inputs.program = hostProgram();
  inputs.config = path("--config");
  inputs.background = path("--background");
  inputs.font = path("--font");
  inputs.frameTimeout = frameTimeoutOption(parsed);
  inputs.tools = workerToolsOption(parsed, "--wrapper");
  const std::optional<std::string> listen = parsed.value("--listen");
  const ListenAddress at = listen ? parseListenAddress(*listen) : ListenAddress{};
  LiveView view(inputs);
  serveLiveView(view, at, std::cout, endingSignals());
  return 0;
}
