#include <algorithm>
#include <csignal>
#include <iostream>

#include "host/cli/Commands.h"
#include "host/cli/Platform.h"
#include "host/common/PathText.h"
#include "host/live/LiveServer.h"
#include "host/live/LiveView.h"

namespace {

// Whether SIGINT was ignored when the host started, as in a script's background job: the view
// then ends on SIGTERM alone, as the shell meant.
bool interruptIgnored() {
#if defined(_WIN32)
  return false;
#else
  struct sigaction current {};
  return sigaction(SIGINT, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
#endif
}

}  // namespace

int runLive(const std::vector<std::string_view>& args, const std::filesystem::path& defaultModule,
            void (*usageError)(const std::string& message)) {
  LiveInputs inputs;
  std::optional<std::string_view> listen;
  bool haveScenario = false;
  std::vector<std::string_view> given;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    const auto value = [&]() -> std::string_view {
      if (i + 1 >= args.size()) usageError(std::string(arg) + " needs a value");
      if (args[i + 1].empty()) usageError(std::string(arg) + " needs a value, got an empty one");
      return args[++i];
    };
    if (arg.size() > 1 && arg[0] == '-') {
      if (std::find(given.begin(), given.end(), arg) != given.end())
        usageError(std::string(arg) + " is given more than once");
      given.push_back(arg);
    }
    if (arg == "--module") {
      inputs.module = pathFromText(value());
    } else if (arg == "--config") {
      inputs.config = pathFromText(value());
    } else if (arg == "--background") {
      inputs.background = pathFromText(value());
    } else if (arg == "--font") {
      inputs.font = pathFromText(value());
    } else if (arg == "--listen") {
      listen = value();
    } else if (arg == "--frame-timeout") {
      const std::string_view seconds = value();
      const std::optional<std::chrono::milliseconds> limit = frameTimeoutFrom(seconds);
      if (!limit) usageError(frameTimeoutProblem(seconds));
      inputs.frameTimeout = *limit;
    } else if (arg.size() > 1 && arg[0] == '-') {
      usageError("unknown option " + std::string(arg));
    } else if (!haveScenario) {
      // The view reads the scenario again as it is edited: a file, not standard input.
      if (arg.empty() || arg == "-") usageError("live needs a scenario file");
      inputs.scenario = pathFromText(arg);
      haveScenario = true;
    } else {
      usageError("live takes one scenario, got another: " + std::string(arg));
    }
  }
  if (!haveScenario) usageError("live needs a scenario file");
  if (inputs.module.empty()) inputs.module = defaultModule;
  inputs.program = executablePath();
  const ListenAddress at = listen ? parseListenAddress(*listen) : ListenAddress{};
  LiveView view(inputs);
  serveLiveView(view, at, std::cout, interruptIgnored());
  return 0;
}
