#pragma once

#include <string>

// Why the system refused, in the words the host uses on every platform: the C library's text
// for an errno value, and on Windows the same words for the reasons a user meets most (a missing
// file, access denied, a full disk), so that a message reads the same on both; the system's own
// words, as UTF-8, for the rest.
std::string systemReason(int errnoValue);
#if defined(_WIN32)
std::string windowsReason(unsigned long code);
#endif
