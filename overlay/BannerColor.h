#pragma once

#include "pluginsdk/CanvasWrapper.h"

// The colour of the name's banner, light grey. In a unit of its own (BannerColor.cpp), so that a
// build of the module that draws it otherwise (the tests' variant) differs in that unit alone.
void setBannerColor(CanvasWrapper& canvas);
