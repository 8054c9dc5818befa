// The tests' variant of the module draws the name's banner gold: one change that shows.

#include "overlay/BannerColor.h"
#include "overlay/Colors.h"

void setBannerColor(CanvasWrapper& canvas) {
  canvas.SetColor(channel(255), channel(200), channel(40), channel(255));
}
