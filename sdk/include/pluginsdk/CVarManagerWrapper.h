/*
 * Lets a plug-in register a console setting and chain bindTo on the CVarWrapper that comes back,
 * as Tallowick::onLoad does.
 */
#pragma once

#include <string>

#include "pluginsdk/CVarWrapper.h"
#include "pluginsdk/Export.h"

namespace pluginsdk::sim {
class Settings;
}

// The host's console-settings registry, as a plug-in sees it.
class PLUGINSDK_API CVarManagerWrapper {
 public:
  explicit CVarManagerWrapper(pluginsdk::sim::Settings* settings) : settings_(settings) {}

  CVarWrapper registerCvar(std::string name, std::string defaultValue, std::string description,
                           bool searchable, bool hasMin, float min, bool hasMax, float max,
                           bool saveToConfig);

 private:
  // Borrowed and never deleted here, so the registry must outlive this wrapper.
  pluginsdk::sim::Settings* settings_;
};
