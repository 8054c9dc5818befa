/*
 * Sets the canvas colour that render's next DrawRect, the banner, is filled with.
 */
#include "overlay/BannerColor.h"

#include "overlay/Colors.h"

void setBannerColor(CanvasWrapper& canvas) {
  setLightGrey(canvas);
}
