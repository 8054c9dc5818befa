#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>

#include "host/loader/ModuleLibrary.h"
#include "pluginsdk/ExportRecord.h"
#include "pluginsdk/sim/Session.h"

// Drives one plug-in module the way the game's host does: load it, check its export record and
// find its entry points, then run the plug-in object's session in it; unload it last. A process
// holds one at a time.
class PluginHost {
 public:
  // Loads the module and checks its exports. Throws HostError (kBadModule).
  explicit PluginHost(const std::filesystem::path& modulePath);
  // The module `modulePath` held these bytes, as ModuleLibrary takes them.
  PluginHost(const std::filesystem::path& modulePath, std::string_view bytes);
  // The module `modulePath`, as its private copy holds it.
  PluginHost(const std::filesystem::path& modulePath, const PrivateCopy& copy);
  ~PluginHost() { stop(); }
  PluginHost(const PluginHost&) = delete;
  PluginHost& operator=(const PluginHost&) = delete;

  void start();
  // Runs the draw callbacks on the canvas; `frame` (from 1) names them if they crash.
  void drawFrame(pluginsdk::sim::Canvas& canvas, std::size_t frame = 0);
  // Ends the session, then unloads the module. Idempotent.
  void stop();

  const ExportRecord& record() const { return *record_; }
  pluginsdk::sim::Game& game() { return session_->game(); }
  pluginsdk::sim::Settings& settings() { return session_->settings(); }
  BakkesMod::Plugin::BakkesModPlugin* plugin() const { return session_->plugin(); }

 private:
  // Checks the export record and finds the entry points; the session is made once they are known.
  void findEntryPoints();

  ModuleLibrary library_;
  const ExportRecord* record_ = nullptr;
  // Made once the entry points are known; ended before the module goes.
  std::optional<pluginsdk::sim::Session> session_;
};
