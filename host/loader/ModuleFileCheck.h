#pragma once

#include <optional>
#include <string>
#include <string_view>

// Whether a file's bytes are a whole shared object of a platform, before the platform's loader
// maps it: a truncated or damaged file would make the loader read past its end, which ends the
// process with a signal rather than an error. Each format's headers say where its parts lie; every
// part must lie inside the file. Returns what is wrong, or nullopt when the file is whole.

// An ELF shared object of this machine's kind (64-bit, little-endian, the host's architecture).
std::optional<std::string> elfModuleProblem(std::string_view bytes);
// A PE DLL for 64-bit Windows on x86-64.
std::optional<std::string> peModuleProblem(std::string_view bytes);

// The check for the platform this host runs on.
std::optional<std::string> moduleFileProblem(std::string_view bytes);
