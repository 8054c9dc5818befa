#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "pluginsdk/Types.h"
#include "pluginsdk/sim/Canvas.h"

namespace pluginsdk::sim {

// One canvas call as a plain record. Only the fields of its kind are set; the rest keep their
// defaults, so that two records of one call compare equal.
struct DrawCall {
  enum class Kind : std::uint8_t { getSize, setColor, setPosition, drawRect, drawString };

  Kind kind = Kind::getSize;
  Vector2 start;  // GetSize: the size answered; SetPosition: the position; DrawRect: start corner
  Vector2 end;    // DrawRect: end corner
  std::array<std::uint8_t, 4> color{};  // SetColor: red, green, blue, alpha
  std::string text;                     // DrawString: the text, then its arguments
  float xScale = 0.0f;
  float yScale = 0.0f;
  bool dropShadow = false;
  bool wrapText = false;

  static DrawCall size(Vector2 answer) {
    DrawCall call;
    call.start = answer;
    return call;
  }
  static DrawCall setColor(std::uint8_t red, std::uint8_t green, std::uint8_t blue,
                           std::uint8_t alpha) {
    DrawCall call;
    call.kind = Kind::setColor;
    call.color = {red, green, blue, alpha};
    return call;
  }
  static DrawCall setPosition(std::int32_t x, std::int32_t y) {
    DrawCall call;
    call.kind = Kind::setPosition;
    call.start = {x, y};
    return call;
  }
  static DrawCall drawRect(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) {
    DrawCall call;
    call.kind = Kind::drawRect;
    call.start = {x1, y1};
    call.end = {x2, y2};
    return call;
  }
  static DrawCall drawString(std::string text, float xScale, float yScale, bool dropShadow,
                             bool wrapText) {
    DrawCall call;
    call.kind = Kind::drawString;
    call.text = std::move(text);
    call.xScale = xScale;
    call.yScale = yScale;
    call.dropShadow = dropShadow;
    call.wrapText = wrapText;
    return call;
  }

  friend bool operator==(const DrawCall&, const DrawCall&) = default;
};

// A frame's canvas calls, recorded in order. As a canvas it answers GetSize with the frame's
// size; what the records are then used for (a trace, a picture, a test's expectations) is up to
// whoever reads them.
class DrawList : public Canvas {
 public:
  explicit DrawList(Vector2 size = {}) : size_(size) {}

  // Starts a new frame of this size, forgetting the last frame's calls.
  void begin(Vector2 size) {
    size_ = size;
    calls_.clear();
  }
  Vector2 size() const { return size_; }
  const std::vector<DrawCall>& calls() const { return calls_; }
  // Appends a call of defaults, to be filled in as it was made elsewhere (in another process).
  DrawCall& record() { return calls_.emplace_back(); }
  // Makes every recorded drawing call again on another canvas, in order (not GetSize).
  void replay(Canvas& target) const;

  Vector2 GetSize() override;
  void SetColor(unsigned char red, unsigned char green, unsigned char blue,
                unsigned char alpha) override;
  void SetPosition(Vector2 position) override;
  void DrawRect(Vector2 start, Vector2 end) override;
  void DrawString(const std::string& text, float xScale, float yScale, bool dropShadow,
                  bool wrapText) override;

 private:
  Vector2 size_;
  std::vector<DrawCall> calls_;
};

}  // namespace pluginsdk::sim
