#include "pluginsdk/sim/Settings.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <utility>

#include "pluginsdk/CVarManagerWrapper.h"
#include "pluginsdk/CVarWrapper.h"

namespace pluginsdk::sim {

namespace {

// Whether a decimal text that reads as a number (digits, an optional point and fraction, an
// optional exponent; no sign) is below 1 in magnitude: its first significant digit lies after the
// point once the exponent is applied. Tells a value too small for a float from one too large.
bool belowOne(std::string_view digits) {
  const std::size_t exponentAt = digits.find_first_of("eE");
  const std::string_view mantissa = digits.substr(0, exponentAt);
  const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
  const std::size_t first = mantissa.find_first_not_of("0.");
  if (first == std::string_view::npos) return true;  // zero
  // The first significant digit's power of ten before the exponent.
  const long long power = first < point ? static_cast<long long>(point - first) - 1
                                        : -static_cast<long long>(first - point);
  long long exponent = 0;
  if (exponentAt != std::string_view::npos) {
    std::string_view text = digits.substr(exponentAt + 1);
    const bool negative = !text.empty() && text.front() == '-';
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) text.remove_prefix(1);
    // Saturate: an exponent of a thousand digits is as good as any beyond a float's range.
    for (const char c : text)
      exponent = std::min(exponent * 10 + (c - '0'), 1'000'000LL);
    if (negative) exponent = -exponent;
  }
  return power + exponent < 0;
}

}  // namespace

std::optional<float> parseSettingNumber(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front()))
    text.remove_prefix(1);
  while (!text.empty() && blank(text.back()))
    text.remove_suffix(1);
  // from_chars takes a minus sign but not a plus; one plus before a digit or point is a number.
  if (text.size() > 1 && text.front() == '+' && text[1] != '-' && text[1] != '+') {
    text.remove_prefix(1);
  }
  float value = 0.0f;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value, std::chars_format::general);
  if (stop != end) return std::nullopt;
  if (error == std::errc::result_out_of_range) {
    // Too large for a float is refused; too small is a finite number, the float nearest to it (a
    // subnormal, or zero with its sign).
    const bool negative = text.front() == '-';
    if (!belowOne(text.substr(negative ? 1 : 0))) return std::nullopt;
    double wide = 0.0;
    const auto [wideStop, wideError] =
        std::from_chars(text.data(), end, wide, std::chars_format::general);
    if (wideStop != end) return std::nullopt;
    if (wideError != std::errc()) wide = 0.0;
    value = static_cast<float>(wide);
    if (value == 0.0f && negative) value = -0.0f;
    return value;
  }
  if (error != std::errc() || !std::isfinite(value)) return std::nullopt;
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
