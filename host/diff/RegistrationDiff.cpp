/*
 * Lists in words how two builds' registrations differ. OLD's settings are looked up by name in NEW
 * and compared field by field, then NEW's are searched for names that OLD lacks, and last come the
 * export record and the callback count. Values are turned to text before compare sees them, so a
 * difference is one the reader can see. A setting that only moved to another place in the order
 * makes no line.
 */
#include "host/diff/RegistrationDiff.h"

#include <algorithm>
#include <optional>

#include "host/trace/Trace.h"

using pluginsdk::sim::Setting;

namespace {

std::string quoted(const std::string& text) {
  std::string out;
  appendQuoted(out, text);
  return out;
}

// A missing text reads (none) without quotes, which keeps it apart from a text that says the same.
std::string quoted(const std::optional<std::string>& text) {
  return text ? quoted(*text) : "(none)";
}

// A bound that is not set reads "none" whatever number its field holds, so a leftover value there
// makes no difference.
std::string range(const Setting& setting) {
  const auto bound = [](bool has, float value) {
    return has ? pluginsdk::sim::formatSettingNumber(value) : std::string("none");
  };
  return bound(setting.hasMin, setting.min) + " to " + bound(setting.hasMax, setting.max);
}

std::string yesNo(bool value) {
  return value ? "yes" : "no";
}

// One setting as it was registered, for a setting that only one build has.
std::string described(const Setting& setting) {
  return "default " + quoted(setting.defaultValue) + ", range " + range(setting) + ", searchable " +
         yesNo(setting.searchable) + ", saved " + yesNo(setting.saveToConfig) + ", description " +
         quoted(setting.description);
}

// "WHAT OLD_TEXT in OLD, NEW_TEXT in NEW" when the two differ.
void compare(std::vector<std::string>& out, const std::string& what, const std::string& oldText,
             const std::string& newText) {
  // Equality of the texts decides: numbers that format alike count as the same.
  if (oldText != newText) out.push_back(what + " " + oldText + " in OLD, " + newText + " in NEW");
}

// Gives the first setting of that name, or null; the pointer leads into the deque and lasts only
// as long as that element does.
const Setting* named(const std::deque<Setting>& settings, const std::string& name) {
  const auto found = std::find_if(settings.begin(), settings.end(),
                                  [&](const Setting& setting) { return setting.name == name; });
  return found == settings.end() ? nullptr : &*found;
}

}  // namespace

std::vector<std::string> registrationDifferences(const Registration& oldBuild,
                                                 const Registration& newBuild) {
  std::vector<std::string> out;
  for (const Setting& was : oldBuild.settings) {
    const std::string what = "setting " + quoted(was.name);
    const Setting* is = named(newBuild.settings, was.name);
    if (is == nullptr) {
      out.push_back(what + " only in OLD: " + described(was));
      continue;
    }
    compare(out, what + ": default", quoted(was.defaultValue), quoted(is->defaultValue));
    compare(out, what + ": range", range(was), range(*is));
    compare(out, what + ": searchable", yesNo(was.searchable), yesNo(is->searchable));
    compare(out, what + ": saved", yesNo(was.saveToConfig), yesNo(is->saveToConfig));
    compare(out, what + ": description", quoted(was.description), quoted(is->description));
  }
  for (const Setting& is : newBuild.settings) {
    // Settings that both builds have were compared above; only names that OLD lacks are left.
    if (named(oldBuild.settings, is.name) == nullptr)
      out.push_back("setting " + quoted(is.name) + " only in NEW: " + described(is));
  }
  const ModuleRecord& was = oldBuild.record;
  const ModuleRecord& is = newBuild.record;
  compare(out, "export record apiVersion", std::to_string(was.apiVersion),
          std::to_string(is.apiVersion));
  compare(out, "export record className", quoted(was.className), quoted(is.className));
  compare(out, "export record displayName", quoted(was.displayName), quoted(is.displayName));
  compare(out, "export record version", quoted(was.version), quoted(is.version));
  compare(out, "export record typeFlags", std::to_string(was.typeFlags),
          std::to_string(is.typeFlags));
  compare(out, "export record sourcePath", quoted(was.sourcePath), quoted(is.sourcePath));
  // The label carries its own colon: 1 against 2 reads "draw callbacks registered: 1 in OLD, 2 in
  // NEW".
  compare(out, "draw callbacks registered:", std::to_string(oldBuild.drawCallbacks),
          std::to_string(newBuild.drawCallbacks));
  return out;
}
