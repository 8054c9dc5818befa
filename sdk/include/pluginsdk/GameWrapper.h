#pragma once

#include <functional>

#include "pluginsdk/CameraWrapper.h"
#include "pluginsdk/CanvasWrapper.h"
#include "pluginsdk/Export.h"
#include "pluginsdk/GameEventWrappers.h"

namespace pluginsdk::sim {
struct Game;
}

// The plug-in's access to the game and to the host's frame loop.
class PLUGINSDK_API GameWrapper {
 public:
  explicit GameWrapper(pluginsdk::sim::Game* game) : game_(game) {}

  void RegisterDrawable(std::function<void(CanvasWrapper)> callback);
  bool IsInReplay() const;
  CameraWrapper GetCamera() const;
  ReplayServerWrapper GetGameEventAsReplay() const;

 private:
  pluginsdk::sim::Game* game_;
};
