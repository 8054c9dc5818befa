#include "host/scenario/SettingNumber.h"

#include <charconv>
#include <cmath>

#include "host/common/MessageText.h"

namespace {

// Whether the text is written as a decimal number (blanks around it, one sign, digits with an
// optional point and exponent), whatever its size: not "inf", "nan", "0x10" or "5e".
bool decimalNumber(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front()))
    text.remove_prefix(1);
  while (!text.empty() && blank(text.back()))
    text.remove_suffix(1);
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
  if (text.empty() || !(std::isdigit(static_cast<unsigned char>(text.front())) || text[0] == '.'))
    return false;
  double value = 0.0;
  const char* end = text.data() + text.size();
  // Too large even for a double (1e400) is still a decimal number.
  const auto [stop, error] = std::from_chars(text.data(), end, value, std::chars_format::general);
  return stop == end && (error == std::errc() || error == std::errc::result_out_of_range);
}

}  // namespace

std::string settingNumberRefusal(std::string_view text) {
  if (decimalNumber(text)) {
    return quotedInput(text) +
           " is too large for a 32-bit float (the largest is about 3.4e38, either sign)";
  }
  return quotedInput(text) + " is not a finite decimal number";
}
