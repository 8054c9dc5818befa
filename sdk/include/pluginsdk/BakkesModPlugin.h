#pragma once

#include <memory>

#include "pluginsdk/CVarManagerWrapper.h"
#include "pluginsdk/Export.h"
#include "pluginsdk/GameWrapper.h"

namespace BakkesMod::Plugin {

// The host's plug-in base. The host fills both handles before onLoad. The destructor is not
// virtual: a plug-in object is destroyed by the deleter of the handle that created it.
class PLUGIN_BASE_API BakkesModPlugin {
 public:
  BakkesModPlugin();
  BakkesModPlugin(const BakkesModPlugin& other);
  BakkesModPlugin(BakkesModPlugin&& other) noexcept;
  ~BakkesModPlugin();
  BakkesModPlugin& operator=(const BakkesModPlugin& other);
  BakkesModPlugin& operator=(BakkesModPlugin&& other) noexcept;

  virtual void onLoad();
  virtual void onUnload();

  std::shared_ptr<CVarManagerWrapper> cvarManager;
  std::shared_ptr<GameWrapper> gameWrapper;
};

}  // namespace BakkesMod::Plugin
