#include "pluginsdk/sim/Settings.h"

#include <charconv>
#include <cmath>
#include <utility>

#include "pluginsdk/CVarManagerWrapper.h"
#include "pluginsdk/CVarWrapper.h"

namespace pluginsdk::sim {

std::optional<float> parseSettingNumber(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front()))
    text.remove_prefix(1);
  while (!text.empty() && blank(text.back()))
    text.remove_suffix(1);
  float value = 0.0f;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value, std::chars_format::general);
  if (error != std::errc() || stop != end || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::string formatSettingNumber(float value) {
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

bool Settings::assign(Setting& setting, std::string_view text) {
  const std::optional<float> parsed = parseSettingNumber(text);
  if (!parsed) return false;
  float number = *parsed;
  if (setting.hasMin && number < setting.min) number = setting.min;
  if (setting.hasMax && number > setting.max) number = setting.max;
  setting.number = number;
  setting.value = number == *parsed ? std::string(text) : formatSettingNumber(number);
  return true;
}

Setting& Settings::add(Setting setting) {
  if (Setting* existing = find(setting.name)) return *existing;
  const auto saved_value = saved.find(setting.name);
  // A saved value that is not a number is ignored in favour of the default text.
  if (saved_value == saved.end() || !assign(setting, saved_value->second)) {
    if (!assign(setting, setting.defaultValue)) {
      setting.value = setting.defaultValue;
      setting.number = 0.0f;
    }
  }
  return settings_.emplace_back(std::move(setting));
}

Setting* Settings::find(std::string_view name) {
  for (Setting& setting : settings_) {
    if (setting.name == name) return &setting;
  }
  return nullptr;
}

Settings::SetResult Settings::set(std::string_view name, std::string_view text) {
  Setting* setting = find(name);
  if (setting == nullptr) return SetResult::unknownName;
  if (!assign(*setting, text)) return SetResult::notANumber;
  writeAllBound(*setting);
  return SetResult::ok;
}

void Settings::unbindAll() {
  for (Setting& setting : settings_) {
    setting.boundBools.clear();
    setting.boundFloats.clear();
  }
}

void Settings::writeBound(const Setting& setting, bool& value) {
  value = setting.number != 0.0f;
}

void Settings::writeBound(const Setting& setting, float& value) {
  value = setting.number;
}

void Settings::writeAllBound(const Setting& setting) {
  for (const auto& value : setting.boundBools)
    writeBound(setting, *value);
  for (const auto& value : setting.boundFloats)
    writeBound(setting, *value);
}

}  // namespace pluginsdk::sim

CVarWrapper CVarManagerWrapper::registerCvar(std::string name, std::string defaultValue,
                                             std::string description, bool searchable, bool hasMin,
                                             float min, bool hasMax, float max, bool saveToConfig) {
  if (settings_ == nullptr) return CVarWrapper(nullptr, nullptr);
  pluginsdk::sim::Setting setting;
  setting.name = std::move(name);
  setting.defaultValue = std::move(defaultValue);
  setting.description = std::move(description);
  setting.searchable = searchable;
  setting.hasMin = hasMin;
  setting.min = min;
  setting.hasMax = hasMax;
  setting.max = max;
  setting.saveToConfig = saveToConfig;
  return CVarWrapper(settings_, &settings_->add(std::move(setting)));
}

void CVarWrapper::bindTo(std::shared_ptr<bool> value) {
  if (setting_ == nullptr || !value) return;
  if (settings_->writeOnBind) pluginsdk::sim::Settings::writeBound(*setting_, *value);
  setting_->boundBools.push_back(std::move(value));
}

void CVarWrapper::bindTo(std::shared_ptr<float> value) {
  if (setting_ == nullptr || !value) return;
  if (settings_->writeOnBind) pluginsdk::sim::Settings::writeBound(*setting_, *value);
  setting_->boundFloats.push_back(std::move(value));
}
