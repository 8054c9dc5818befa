#include "pluginsdk/sim/Session.h"

namespace pluginsdk::sim {

Session::Session(GetPlugin getPlugin, DeleteMe deleteMe)
    : getPlugin_(getPlugin),
      deleteMe_(deleteMe),
      cvarManager_(std::make_shared<CVarManagerWrapper>(&settings_)),
      gameWrapper_(std::make_shared<GameWrapper>(&game_)) {}

void Session::start() {
  // The module's instance handle holds its plug-in class at offset 0 of the object, so it reads
  // as a handle to the base.
  instance_ = reinterpret_cast<PluginHandle*>(getPlugin_());
  started_ = true;
  BakkesMod::Plugin::BakkesModPlugin* object = plugin();
  if (object == nullptr) return;
  object->cvarManager = cvarManager_;
  object->gameWrapper = gameWrapper_;
  object->onLoad();
}

void Session::drawFrame(Canvas& canvas) {
  // By index: a callback may register another one while it runs.
  for (std::size_t i = 0; i < game_.drawables.size(); ++i) {
    game_.drawables[i](CanvasWrapper(&canvas));
  }
}

void Session::stop() {
  if (started_) {
    // Once, even when the unload hook throws: the module's callbacks still go before the
    // module does (its instance, which failed to unload, is left as it is), and a second stop
    // (the destructor's) finds nothing to do.
    started_ = false;
    try {
      if (BakkesMod::Plugin::BakkesModPlugin* object = plugin()) object->onUnload();
    } catch (...) {
      game_.drawables.clear();
      throw;
    }
    game_.drawables.clear();
    deleteMe_();
  }
  // The bound values' shares were made by the module's code, which may go away after this.
  settings_.unbindAll();
  instance_ = nullptr;
}

BakkesMod::Plugin::BakkesModPlugin* Session::plugin() const {
  return instance_ == nullptr ? nullptr : instance_->get();
}

}  // namespace pluginsdk::sim
