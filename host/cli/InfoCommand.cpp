/*
 * Starts a module in a worker, plays no frame, and writes to out what the module exported and
 * registered. The start comes first because the record, the settings and the callback count are
 * read from the started worker. The worker is stopped before the closing line, which tells how the
 * sandbox stood.
 */
#include <optional>
#include <string>

#include "host/cli/Commands.h"
#include "host/cli/Platform.h"
#include "host/loader/ModuleLibrary.h"
#include "host/trace/Trace.h"
#include "host/worker/ModuleWorker.h"
#include "host/worker/Sandbox.h"

namespace {

// Unquoted (none) marks a missing text, which keeps it apart from an empty one, as that goes
// through appendQuoted.
std::string quoted(const std::optional<std::string>& text) {
  if (!text) return "(none)";
  std::string out;
  appendQuoted(out, *text);
  return out;
}

}  // namespace

int runInfo(const std::filesystem::path& modulePath, std::ostream& out,
            std::chrono::milliseconds frameTimeout, const WorkerTools& tools) {
  ModuleWorker module(modulePath, readModuleFile(modulePath),
                      {.program = hostProgram(),
                       .frameTimeout = frameTimeout,
                       .failureSuffix = {},
                       .tools = tools});
  // No saved settings are handed over, unlike in a run or a diff.
  module.start({});
  const ModuleRecord& record = module.record();
  out << "export record\n"
      << "  apiVersion   " << record.apiVersion << "\n"
      << "  className    " << quoted(record.className) << "\n"
      << "  displayName  " << quoted(record.displayName) << "\n"
      << "  version      " << quoted(record.version) << "\n"
      << "  typeFlags    " << record.typeFlags << "\n"
      << "  sourcePath   " << quoted(record.sourcePath) << "\n";

  const auto& settings = module.settings().all();
  out << "settings registered: " << settings.size() << "\n";
  for (const pluginsdk::sim::Setting& setting : settings) {
    std::string name;
    appendQuoted(name, setting.name);
    std::string defaultValue;
    appendQuoted(defaultValue, setting.defaultValue);
    std::string description;
    appendQuoted(description, setting.description);
    // A bound is printed when its has flag is set; otherwise min or max is ignored and the line
    // says none.
    out << "  " << name << "\n"
        << "    default      " << defaultValue << "\n"
        << "    description  " << description << "\n"
        << "    minimum      "
        << (setting.hasMin ? pluginsdk::sim::formatSettingNumber(setting.min) : "none") << "\n"
        << "    maximum      "
        << (setting.hasMax ? pluginsdk::sim::formatSettingNumber(setting.max) : "none") << "\n"
        << "    searchable   " << (setting.searchable ? "yes" : "no") << "\n"
        << "    saved        " << (setting.saveToConfig ? "yes" : "no") << "\n";
  }
  out << "draw callbacks registered: " << module.drawCallbacks() << "\n";
  module.stop();
  // The off line is left for the case where the module neither plays in the sandbox nor finds it
  // unavailable.
  out << (playsInSandbox() || sandboxUnavailable()
              ? sandboxSummary()
              : "sandbox: off (--sandbox=off), the module played as the user")
      << "\n";
  return 0;
}
