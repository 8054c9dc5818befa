#pragma once

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pluginsdk/Export.h"

namespace pluginsdk::sim {

// One registered console setting with every argument of its registration.
struct Setting {
  std::string name;
  std::string defaultValue;
  std::string description;
  bool searchable = false;
  bool hasMin = false;
  float min = 0.0f;
  bool hasMax = false;
  float max = 0.0f;
  bool saveToConfig = false;

  std::string value;    // current value as text
  float number = 0.0f;  // current value, clamped to the range
  std::vector<std::shared_ptr<bool>> boundBools;
  std::vector<std::shared_ptr<float>> boundFloats;
};

// Parses a setting's text as a decimal number in the C locale, ignoring surrounding blanks: an
// optional sign, digits with an optional point, an optional exponent, and nothing else. A number
// too small for a float reads as the nearest float (0 for 1e-50). Empty when the text is not such
// a number or is too large for a float.
PLUGINSDK_API std::optional<float> parseSettingNumber(std::string_view text);

// Shortest text that reads back as the same float ("2", "0.5").
PLUGINSDK_API std::string formatSettingNumber(float value);

// The host's settings registry.
class PLUGINSDK_API Settings {
 public:
  enum class SetResult { ok, unknownName, notANumber };

  // Values from the host's saved configuration, used in place of the default text when a
  // setting of that name is registered.
  std::map<std::string, std::string> saved;

  // Whether bindTo writes the current value at once, or leaves the value as the plug-in made it
  // until the setting next changes.
  bool writeOnBind = true;

  // Registers a setting, or returns the one already registered under that name.
  Setting& add(Setting setting);
  Setting* find(std::string_view name);
  const std::deque<Setting>& all() const { return settings_; }

  // Console input: sets the value, clamped to the range, and writes every bound value.
  SetResult set(std::string_view name, std::string_view text);

  // Drops every binding; the settings stay registered with their values.
  void unbindAll();

  // Writes the setting's current value into one bound value, or into all of them.
  static void writeBound(const Setting& setting, bool& value);
  static void writeBound(const Setting& setting, float& value);
  static void writeAllBound(const Setting& setting);

 private:
  static bool assign(Setting& setting, std::string_view text);

  std::deque<Setting> settings_;  // stable addresses: CVarWrapper points into it
};

}  // namespace pluginsdk::sim
