#pragma once

#include <filesystem>

// The file of DejaVu Sans Mono as fontconfig finds it. Throws HostError (kBadInput) when
// fontconfig offers no such font, saying how to install it or name a font file instead.
std::filesystem::path findDefaultFont();
