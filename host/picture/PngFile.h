#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "host/picture/Image.h"

// The image as the bytes of an 8-bit RGBA PNG file. Writing them is the caller's: the picture
// room makes pictures, not files.
std::string encodePng(const Image& image);

// Decodes a PNG of any colour type and depth into opaque RGBA, flattening any transparency onto
// black. Its size, read from its header, must be within the picture limits (PictureLimits.h)
// before it is decoded. `name` names it in messages. Throws HostError (kBadInput) naming it and
// what is wrong with it.
Image decodePng(std::string_view bytes, const std::string& name);

// decodePng of a file, which must be a regular file within the input size limit.
Image readPng(const std::filesystem::path& path);
