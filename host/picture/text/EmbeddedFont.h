#pragma once

#include <string_view>

// The bytes of DejaVu Sans Mono, built into the host so that it draws text without looking for
// a font on the system (see cmake/EmbedFile.cmake).
std::string_view embeddedFont();
