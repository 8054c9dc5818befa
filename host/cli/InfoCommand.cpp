#include <string>

#include "host/cli/Commands.h"
#include "host/loader/PluginHost.h"
#include "host/trace/Trace.h"

namespace {

std::string quoted(const char* text) {
  if (text == nullptr) return "(none)";
  std::string out;
  appendQuoted(out, text);
  return out;
}

}  // namespace

int runInfo(const std::filesystem::path& modulePath, std::ostream& out) {
  PluginHost host(modulePath);
  const ExportRecord& record = host.record();
  out << "export record\n"
      << "  apiVersion   " << record.apiVersion << "\n"
      << "  className    " << quoted(record.classText) << "\n"
      << "  displayName  " << quoted(record.displayName) << "\n"
      << "  version      " << quoted(record.versionText) << "\n"
      << "  typeFlags    " << record.typeFlags << "\n"
      << "  sourcePath   " << quoted(record.sourcePath) << "\n";

  host.start();
  const auto& settings = host.settings().all();
  out << "settings registered: " << settings.size() << "\n";
  for (const pluginsdk::sim::Setting& setting : settings) {
    std::string name;
    appendQuoted(name, setting.name);
    std::string defaultValue;
    appendQuoted(defaultValue, setting.defaultValue);
    std::string description;
    appendQuoted(description, setting.description);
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
  out << "draw callbacks registered: " << host.game().drawables.size() << "\n";
  host.stop();
  return 0;
}
