#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>

#include "host/ModuleLibrary.h"
#include "pluginsdk/BakkesModPlugin.h"
#include "pluginsdk/CVarManagerWrapper.h"
#include "pluginsdk/ExportRecord.h"
#include "pluginsdk/GameWrapper.h"
#include "pluginsdk/sim/Canvas.h"
#include "pluginsdk/sim/Game.h"
#include "pluginsdk/sim/Settings.h"

// Drives one plug-in module the way the game's host does: load it, find its exports, obtain the
// plug-in object, fill its handles, run its load hook, call its draw callbacks each frame, and
// take it all down again in order.
class PluginHost {
 public:
  // Loads the module and checks its exports. Throws HostError (kBadModule).
  explicit PluginHost(const std::filesystem::path& modulePath);
  ~PluginHost();
  PluginHost(const PluginHost&) = delete;
  PluginHost& operator=(const PluginHost&) = delete;

  // getPlugin, fill the two handles, onLoad. Saved setting values go in settings().saved first.
  void start();
  // Runs every registered draw callback once on this canvas.
  void drawFrame(pluginsdk::sim::Canvas& canvas);
  // onUnload, withdraw the draw callbacks, deleteMe, unload the module. Idempotent.
  void stop();

  const ExportRecord& record() const { return *record_; }
  pluginsdk::sim::Game& game() { return game_; }
  pluginsdk::sim::Settings& settings() { return settings_; }
  // The object that getPlugin's handle holds now (null before start or after deleteMe).
  BakkesMod::Plugin::BakkesModPlugin* plugin() const;

 private:
  using PluginHandle = std::shared_ptr<BakkesMod::Plugin::BakkesModPlugin>;

  ModuleLibrary library_;
  const ExportRecord* record_ = nullptr;
  std::uintptr_t (*getPlugin_)() = nullptr;
  void (*deleteMe_)() = nullptr;
  PluginHandle* instance_ = nullptr;
  bool started_ = false;

  pluginsdk::sim::Game game_;
  pluginsdk::sim::Settings settings_;
  std::shared_ptr<CVarManagerWrapper> cvarManager_;
  std::shared_ptr<GameWrapper> gameWrapper_;
};
