#pragma once

#include <memory>

#include "pluginsdk/Export.h"

namespace pluginsdk::sim {
struct Setting;
class Settings;
}  // namespace pluginsdk::sim

// One console setting. bindTo keeps a share of the value and holds it equal to the setting.
class PLUGINSDK_API CVarWrapper {
 public:
  CVarWrapper(pluginsdk::sim::Settings* settings, pluginsdk::sim::Setting* setting)
      : settings_(settings), setting_(setting) {}

  void bindTo(std::shared_ptr<bool> value);
  void bindTo(std::shared_ptr<float> value);

 private:
  pluginsdk::sim::Settings* settings_;
  pluginsdk::sim::Setting* setting_;
};
