// Builds the fuzzers' seed corpora from the checked-in scenarios: each scenario as it is for the
// parser, and each scenario that parses as a module input (its frames, with the setting values
// that the plug-in holds after the host applied them).
// Usage: make_seeds MODULE_DIR SCENARIO_DIR SCENARIO.json...

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/ModuleInput.h"
#include "host/common/HostError.h"
#include "host/scenario/Scenario.h"
#include "plugin/Tallowick.h"
#include "pluginsdk/sim/Session.h"

namespace {

void writeFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) throw HostError(HostError::kBadInput, path.string() + ": cannot write");
}

std::vector<FuzzFrame> framesOf(const Scenario& scenario) {
  pluginsdk::sim::Session session(&getPlugin, &deleteMe);
  for (const SettingValue& value : scenario.savedSettings)
    session.settings().saved[value.name] = value.text;
  session.start();
  const Tallowick& plugin = *static_cast<const Tallowick*>(session.plugin());

  std::vector<FuzzFrame> frames;
  WorldSpec world = scenario.initial;
  for (const FramePatch& patch : scenario.frames) {
    patch.applyTo(world);
    for (const SettingValue& value : patch.settings)
      session.settings().set(value.name, value.text);
    frames.push_back({world, *plugin.showStats, *plugin.posX, *plugin.posY});
  }
  return frames;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: make_seeds MODULE_DIR SCENARIO_DIR SCENARIO.json...\n");
    return 2;
  }
  const std::filesystem::path moduleDir(argv[1]);
  const std::filesystem::path scenarioDir(argv[2]);
  try {
    std::filesystem::create_directories(moduleDir);
    std::filesystem::create_directories(scenarioDir);
    for (int i = 3; i < argc; ++i) {
      const std::filesystem::path source(argv[i]);
      std::ifstream in(source, std::ios::binary);
      const std::string text((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
      if (!in) throw HostError(HostError::kBadInput, source.string() + ": cannot read");
      // Scenarios of the same name in different folders stay apart.
      const std::string name = std::to_string(i - 2) + "-" + source.stem().string();
      writeFile(scenarioDir / (name + ".json"), text);
      try {
        writeFile(moduleDir / (name + ".bin"),
                  encodeModuleInput(framesOf(parseScenario(text, source.string()))));
      } catch (const HostError&) {
        // A scenario that tests a rejection seeds the parser only.
      }
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "make_seeds: %s\n", error.what());
    return 1;
  }
  return 0;
}
