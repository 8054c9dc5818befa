#pragma once

#include <cstdint>

#include "host/picture/Image.h"

// Scales the whole of `source` onto the `width` x `height` pixels of `target` whose top-left is
// (left, top); they must lie within it. Each axis shrinks with a box filter, every target pixel
// the mean of the source it covers so that thin lines fade instead of vanishing, and enlarges
// with a triangle filter, as bilinear sampling would. The stored values are averaged as they
// are, with no conversion from sRGB, and alpha as premultiplied: opaque pictures stay opaque.
void resampleInto(Image& target, std::int32_t left, std::int32_t top, std::int32_t width,
                  std::int32_t height, const Image& source);
