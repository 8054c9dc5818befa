#pragma once

#include <cstddef>
#include <map>
#include <ostream>
#include <string>
#include <string_view>

#include "host/loader/PluginHost.h"
#include "host/scenario/ConfigFile.h"
#include "host/scenario/Scenario.h"
#include "pluginsdk/sim/DrawList.h"
#include "pluginsdk/sim/World.h"

// Every setting that the scenario names must be one that the plug-in registered; checked before
// the first frame so that a bad name draws nothing. Throws HostError (kBadInput) naming `source`
// and the JSON path.
void checkSettingNames(const Scenario& scenario, pluginsdk::sim::Settings& settings,
                       const std::string& source);

// `the plug-in registered no setting named "tlwPosx"; did you mean "tlwPosX"? (it registered
// ...)`: a refused setting name, with the name meant and the names there are.
std::string unknownSettingMessage(std::string_view name, const pluginsdk::sim::Settings& settings);

// A saved value for a setting that the plug-in registered must be a number; other plug-ins'
// settings pass through unread. Throws HostError (kBadInput) naming `source` and the line.
void checkConfigValues(const ConfigFile& config, pluginsdk::sim::Settings& settings,
                       const std::string& source);

// Writes a note to `out` when the saved settings hold settings but none that the plug-in registered
// (a file of another version, or of another plug-in): none of it applied, which nothing else would
// show.
void noteNoneRegistered(const ConfigFile& config, const pluginsdk::sim::Settings& settings,
                        const std::string& source, std::ostream& out);

// The saved settings that a module starts with: the saved settings file's (when there is one),
// then the scenario's own, which win.
std::map<std::string, std::string> savedSettingsFor(const ConfigFile* config,
                                                    const Scenario& scenario);

// Every frame's canvas must be one that can be pictured; checked before anything is drawn.
void checkPictureCanvases(const Scenario& scenario, const std::string& source);

// Whether the draw callbacks drew anything in this frame: the box, or any part of it.
bool drewAnything(const pluginsdk::sim::DrawList& frame);

// Plays a scenario's frames in order through a started module, each into a draw list, as the
// game's host calls the draw callbacks once a frame.
class FramePlayer {
 public:
  explicit FramePlayer(const Scenario& scenario) : scenario_(scenario), world_(scenario.initial) {}

  std::size_t frameCount() const { return scenario_.frames.size(); }
  // Applies the next frame's patch and settings, builds its world and draws it into `drawList`.
  void playNext(PluginHost& host, pluginsdk::sim::DrawList& drawList);

 private:
  const Scenario& scenario_;
  WorldSpec world_;
  pluginsdk::sim::World simWorld_;
  std::size_t next_ = 0;
};
