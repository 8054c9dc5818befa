// Fuzz target: the scenario parser on arbitrary bytes. It never crashes; it either accepts a
// scenario whose every player index points at a player of its frame, or rejects it with a
// HostError that names the file and says what is wrong.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "host/common/HostError.h"
#include "host/scenario/Scenario.h"
#include "pluginsdk/sim/Settings.h"

namespace {

constexpr const char* kSource = "fuzz.json";

[[noreturn]] void fault(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  std::abort();
}

void checkAccepted(const Scenario& scenario) {
  const auto checkSettings = [](const std::vector<SettingValue>& values) {
    for (const SettingValue& value : values) {
      if (!pluginsdk::sim::parseSettingNumber(value.text)) {
        fault("accepted the setting value \"" + value.text + "\" at " + value.path);
      }
    }
  };
  checkSettings(scenario.savedSettings);
  WorldSpec world = scenario.initial;
  for (const FramePatch& frame : scenario.frames) {
    frame.applyTo(world);
    checkSettings(frame.settings);
    for (const CarSpec& car : world.cars) {
      if (car.kind == CarSpec::Kind::player && car.player >= world.players.size()) {
        fault("accepted a car whose player index points at no player");
      }
    }
    if (world.camera.follows && *world.camera.follows >= world.players.size()) {
      fault("accepted a camera that follows no player");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    checkAccepted(parseScenario(text, kSource));
  } catch (const HostError& error) {
    const std::string message = error.what();
    const std::string prefix = std::string(kSource) + ": ";
    if (error.exitStatus() != HostError::kBadInput) fault("rejected with status other than 2");
    if (message.compare(0, prefix.size(), prefix) != 0 || message.size() <= prefix.size()) {
      fault("a rejection that does not name the file and what is wrong: " + message);
    }
  }
  // Any other exception leaves this function, which libFuzzer and the replay count as a fault.
  return 0;
}
