#pragma once

#include <string>
#include <string_view>

// Why a setting's value is refused, for a message, when pluginsdk::sim::parseSettingNumber does
// not take it: `"1e39" is too large for a 32-bit float (...)` for a decimal number beyond a
// float's range, otherwise `"far left" is not a finite decimal number`.
std::string settingNumberRefusal(std::string_view text);
