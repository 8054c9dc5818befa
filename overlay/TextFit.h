#pragma once

#include <cstdint>
#include <string>

// How this frame's texts fit the box. Offsets are reference pixels; valueCharWidth is canvas
// pixels.
struct TextLayout {
  std::int32_t nameScale = 4;
  std::int32_t nameOffsetX = 0;
  std::int32_t nameOffsetY = 0;
  std::int32_t valueScale = 3;
  std::int32_t valueCharWidth = 25;
  std::int32_t watchingOffsetY = 0;
  std::int32_t valueOffsetY = 0;

  friend bool operator==(const TextLayout&, const TextLayout&) = default;
};

// Picks the name's scale and offsets for a banner bannerWidth canvas pixels wide, on a canvas
// scaled by sx from the reference width. On narrow canvases a name too long even at scale 1 is
// broken once, in place, with a hyphen and a line feed.
TextLayout fitText(float sx, std::int32_t bannerWidth, std::string& name);
