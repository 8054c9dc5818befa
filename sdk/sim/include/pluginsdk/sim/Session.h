#pragma once

#include <cstdint>
#include <memory>

#include "pluginsdk/BakkesModPlugin.h"
#include "pluginsdk/CVarManagerWrapper.h"
#include "pluginsdk/GameWrapper.h"
#include "pluginsdk/sim/Canvas.h"
#include "pluginsdk/sim/Game.h"
#include "pluginsdk/sim/Settings.h"

namespace pluginsdk::sim {

// One plug-in object's life in the simulated game, in the order the game's host keeps: obtain
// the object, fill its two handles, run its load hook, call its draw callbacks each frame, then
// run its unload hook, withdraw the callbacks, drop the module's share and unbind the settings.
// The entry points may come from a loaded module or be linked in.
class Session {
 public:
  using GetPlugin = std::uintptr_t (*)();
  using DeleteMe = void (*)();

  Session(GetPlugin getPlugin, DeleteMe deleteMe);
  ~Session() { stop(); }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // getPlugin, fill the two handles, onLoad. Saved setting values go in settings().saved first.
  void start();
  // Runs every registered draw callback once on this canvas.
  void drawFrame(Canvas& canvas);
  // onUnload, withdraw the draw callbacks, deleteMe, unbind the settings. Idempotent; the
  // settings stay registered with their values.
  void stop();

  Game& game() { return game_; }
  Settings& settings() { return settings_; }
  // The object that getPlugin's handle holds now (null before start or after deleteMe).
  BakkesMod::Plugin::BakkesModPlugin* plugin() const;

 private:
  using PluginHandle = std::shared_ptr<BakkesMod::Plugin::BakkesModPlugin>;

  GetPlugin getPlugin_;
  DeleteMe deleteMe_;
  PluginHandle* instance_ = nullptr;
  bool started_ = false;

  Game game_;
  Settings settings_;
  std::shared_ptr<CVarManagerWrapper> cvarManager_;
  std::shared_ptr<GameWrapper> gameWrapper_;
};

}  // namespace pluginsdk::sim
