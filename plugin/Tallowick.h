#pragma once

#include <cstdint>
#include <memory>

#include "pluginsdk/BakkesModPlugin.h"
#include "pluginsdk/CanvasWrapper.h"
#include "pluginsdk/ModuleEntryPoints.h"

// The replay stats overlay plug-in. `final`: objects are only ever destroyed as a Tallowick, by
// the deleter of the handle that created them, so no destructor needs to be virtual.
class Tallowick final : public BakkesMod::Plugin::BakkesModPlugin {
 public:
  void onLoad() override;

  // The draw callback: draws the stats box of the watched player on this frame's canvas.
  void render(CanvasWrapper canvas);

  // Finds the player whom the replay camera follows and copies his data into the display state.
  bool updateStats();

  // Field order is destruction order in reverse: the positions and the switch go before the
  // base's host handles.
  std::shared_ptr<bool> showStats;
  std::shared_ptr<float> posX;
  std::shared_ptr<float> posY;
  bool playerFound = false;
};

// The module's own share of the one plug-in object; the host reads it in place.
extern std::shared_ptr<Tallowick> pluginInstance;
