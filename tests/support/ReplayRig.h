#pragma once

#include <filesystem>

#include "host/loader/PluginHost.h"
#include "pluginsdk/sim/World.h"

namespace support {

// The module loaded and started by the simulated host, shown one replay whose world stays the
// same from frame to frame, as tallowick-host plays a scenario. Needs the host's loader.
class ReplayRig {
 public:
  ReplayRig(const std::filesystem::path& module, const pluginsdk::sim::WorldSpec& world)
      : host_(module) {
    host_.start();
    world_.build(world, host_.game());
  }

  // One frame: the host runs every registered draw callback on the canvas.
  void drawFrame(pluginsdk::sim::Canvas& canvas) { host_.drawFrame(canvas); }
  pluginsdk::sim::Game& game() { return host_.game(); }

 private:
  PluginHost host_;
  pluginsdk::sim::World world_;
};

}  // namespace support
