// The draw callback: the stats box, laid out on a 1920 x 1080 reference frame and scaled to the
// canvas every frame.
//
//   (-15,35) +--------------------------------------+ (340,95)   banner frame (black)
//     (-5,-5) +--------------------------------+ (325,275)       outer frame (black)
//       (0,0) +------------------------------+ (320,270)         panel (team colour)
//    (-10,40)   [ NAME ......................... ] (335,90)       banner (light grey)
//               WATCHING / SCORE ... SAVES         values right-aligned at x 290

#include <string>
#include <utility>

#include "overlay/BannerColor.h"
#include "overlay/Colors.h"
#include "overlay/DisplayState.h"
#include "overlay/TextFit.h"
#include "overlay/Truncate.h"
#include "plugin/Tallowick.h"

namespace {

constexpr float kReferenceWidth = 1920.0f;
constexpr float kReferenceHeight = 1080.0f;
// The span over which the position settings move the box: the reference frame less the box's
// own extent (355 x 280), so that 0 and 100 touch the edges.
constexpr float kTravelX = 1565.0f;
constexpr float kTravelY = 800.0f;
// The box's extent left of and above its origin.
constexpr float kLeftMargin = 15.0f;
constexpr float kTopMargin = 5.0f;

constexpr float kLabelScale = 2.0f;
constexpr float kLabelX = 15.0f;
constexpr float kValueRightX = 290.0f;

// Each channel scaled to 0..255 and truncated; only the low 8 bits are passed on.
char teamChannel(float value) {
  return channel(truncToInt(value * 255.0f));
}

}  // namespace

void Tallowick::render(CanvasWrapper canvas) {
  if (!*showStats || !gameWrapper->IsInReplay() || !updateStats() || !playerFound) return;

  const std::int32_t width = canvas.GetSize().X;
  const std::int32_t height = canvas.GetSize().Y;
  const float sx = static_cast<float>(width) / kReferenceWidth;
  const float sy = static_cast<float>(height) / kReferenceHeight;
  const float bx = *posX / 100.0f * kTravelX + kLeftMargin;
  const float by = *posY / 100.0f * kTravelY + kTopMargin;
  const auto X = [bx, sx](float offset) { return truncToInt((bx + offset) * sx); };
  const auto Y = [by, sy](float offset) { return truncToInt((by + offset) * sy); };
  // A layout offset is added after the element's own offset, before scaling.
  const auto shiftedY = [by, sy](float offset, std::int32_t layoutOffset) {
    return truncToInt(((by + offset) + static_cast<float>(layoutOffset)) * sy);
  };

  setBlack(canvas);
  canvas.DrawRect({X(-5), Y(-5)}, {X(325), Y(275)});
  canvas.DrawRect({X(-15), Y(35)}, {X(340), Y(95)});
  canvas.SetColor(teamChannel(teamColor.R), teamChannel(teamColor.G), teamChannel(teamColor.B),
                  teamChannel(teamColor.A));
  canvas.DrawRect({X(0), Y(0)}, {X(320), Y(270)});
  setBannerColor(canvas);
  const std::int32_t bannerLeft = X(-10);
  const std::int32_t bannerRight = X(335);
  canvas.DrawRect({bannerLeft, Y(40)}, {bannerRight, Y(90)});

  const TextLayout layout = fitText(
      sx, saturateToInt(std::int64_t{bannerRight} - std::int64_t{bannerLeft}), boxText[kName]);
  const float nameScale = static_cast<float>(layout.nameScale);
  canvas.SetPosition({truncToInt(((bx - 5.0f) + static_cast<float>(layout.nameOffsetX)) * sx),
                      shiftedY(35.0f, layout.nameOffsetY)});
  setBlack(canvas);
  // The same text as the box's name, in the host's buffer: the same length unless the name was
  // broken above, so this copy reuses the buffer.
  nameForCanvas.assign(boxText[kName]);
  canvas.DrawString(std::move(nameForCanvas), nameScale, nameScale, false, false);

  setLightGrey(canvas);
  canvas.SetPosition({X(kLabelX), shiftedY(5.0f, layout.watchingOffsetY)});
  canvas.DrawString("WATCHING", kLabelScale, kLabelScale, true, false);
  struct Label {
    const char* text;
    float y;
  };
  for (const Label& label : {Label{"SCORE", 100.0f}, Label{"GOALS", 130.0f}, Label{"SHOTS", 160.0f},
                             Label{"ASSISTS", 190.0f}, Label{"SAVES", 220.0f}}) {
    canvas.SetPosition({X(kLabelX), Y(label.y)});
    canvas.DrawString(label.text, kLabelScale, kLabelScale, true, false);
  }

  // Values are right-aligned: the last character starts at the anchor, under the width model.
  const std::int32_t valueRight = X(kValueRightX);
  const float valueScale = static_cast<float>(layout.valueScale);
  struct Value {
    BoxTextIndex index;
    float y;
  };
  for (const Value& value : {Value{kScore, 95.0f}, Value{kGoals, 125.0f}, Value{kShots, 155.0f},
                             Value{kAssists, 185.0f}, Value{kSaves, 215.0f}}) {
    const std::string& text = boxText[value.index];
    const std::int64_t characters = static_cast<std::int64_t>(text.size());
    const std::int32_t x =
        saturateToInt(valueRight - (characters - 1) * std::int64_t{layout.valueCharWidth});
    canvas.SetPosition({x, shiftedY(value.y, layout.valueOffsetY)});
    canvas.DrawString(text, valueScale, valueScale, true, false);
  }
}
