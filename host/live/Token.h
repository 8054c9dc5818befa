#pragma once

#include <string>
#include <string_view>

// The live view's one secret: 32 bytes from the system's random source, as 64 hex digits. Throws
// HostError when the system gives no random bytes.
std::string makeToken();

// Whether `given` is the token, in a time that does not depend on where they differ.
bool sameToken(std::string_view given, std::string_view token);
