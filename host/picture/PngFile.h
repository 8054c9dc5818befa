#pragma once

#include <filesystem>

#include "host/picture/Image.h"

// Writes the image as an 8-bit RGBA PNG, atomically (see writeFileAtomically). Throws HostError
// (kBadInput) naming the file when it cannot be written.
void writePng(const std::filesystem::path& path, const Image& image);

// Reads a PNG of any colour type into opaque RGBA, flattening any transparency onto black.
// Throws HostError (kBadInput) naming the file and what is wrong with it.
Image readPng(const std::filesystem::path& path);
