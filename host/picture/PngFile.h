#pragma once

#include <filesystem>
#include <string>

#include "host/picture/Image.h"

// Writes the image as an 8-bit RGBA PNG, replacing the file whole (see FileReplacement). Throws
// HostError (kBadInput) naming the file when it cannot be written.
void writePng(const std::filesystem::path& path, const Image& image);

// The image as the bytes of an 8-bit RGBA PNG file; `path` names it in a message when libpng
// fails. Throws HostError (kBadInput).
std::string encodePng(const Image& image, const std::filesystem::path& path);

// Reads a PNG of any colour type into opaque RGBA, flattening any transparency onto black. The
// file must be a regular file within the input size limit, and its size, read from its header,
// within the picture limits (PictureLimits.h) before it is decoded.
// Throws HostError (kBadInput) naming the file and what is wrong with it.
Image readPng(const std::filesystem::path& path);
