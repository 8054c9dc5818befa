// The plug-in object's lifetime as the host drives it, through the platform's loader.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/loader/ModuleLibrary.h"
#include "plugin/Tallowick.h"
#include "pluginsdk/sim/Session.h"

namespace {

using Log = std::vector<std::string>;

// Writes its name into the log when the last share of it goes.
struct Tracker {
  Tracker(Log& log, std::string name) : log(log), name(std::move(name)) {}
  ~Tracker() { log.push_back(name); }
  Log& log;
  std::string name;
};

// A share of `value` whose release is logged: it owns a Tracker, not the value.
template <typename T>
std::shared_ptr<T> tracked(T* value, Log& log, const char* name) {
  return std::shared_ptr<T>(std::make_shared<Tracker>(log, name), value);
}

class Lifetime : public ::testing::Test {
 protected:
  using Handle = std::shared_ptr<Tallowick>;

  Handle* getPlugin() { return reinterpret_cast<Handle*>(getPlugin_()); }
  void deleteMe() { deleteMe_(); }

  // Gives the current object shares that log their release.
  void trackFields(Log& log) {
    Tallowick& plugin = **getPlugin();
    plugin.posY = tracked(&posY_, log, "posY");
    plugin.posX = tracked(&posX_, log, "posX");
    plugin.showStats = tracked(&show_, log, "showStats");
    plugin.gameWrapper = tracked(&gameWrapper_, log, "gameWrapper");
    plugin.cvarManager = tracked(&cvarManager_, log, "cvarManager");
  }

  ModuleLibrary module_{TALLOWICK_MODULE};
  std::uintptr_t (*getPlugin_)() =
      reinterpret_cast<std::uintptr_t (*)()>(module_.symbol("getPlugin"));
  void (*deleteMe_)() = reinterpret_cast<void (*)()>(module_.symbol("deleteMe"));

 private:
  float posX_ = 0, posY_ = 0;
  bool show_ = false;
  GameWrapper gameWrapper_{nullptr};
  CVarManagerWrapper cvarManager_{nullptr};
};

TEST_F(Lifetime, TwoGetPluginCallsGiveOneObject) {
  Handle* first = getPlugin();
  Tallowick* object = first->get();
  Handle* second = getPlugin();
  EXPECT_EQ(first, second);
  EXPECT_EQ(second->get(), object);
  EXPECT_EQ(second->use_count(), 1);
  EXPECT_FALSE(object->playerFound);
  EXPECT_FALSE(object->cvarManager || object->gameWrapper || object->showStats || object->posX ||
               object->posY);
}

TEST_F(Lifetime, DeleteMeWithoutAnObjectChangesNothing) {
  deleteMe();
  Handle* handle = getPlugin();
  ASSERT_TRUE(*handle);
  deleteMe();
  EXPECT_FALSE(*handle);
  deleteMe();
  EXPECT_FALSE(*handle);
}

TEST_F(Lifetime, GetPluginAfterDeleteMeGivesAFreshObject) {
  Handle* handle = getPlugin();
  (*handle)->showStats = std::make_shared<bool>(true);
  (*handle)->playerFound = true;
  deleteMe();

  EXPECT_EQ(getPlugin(), handle);
  ASSERT_TRUE(*handle);
  EXPECT_FALSE((*handle)->showStats);
  EXPECT_FALSE((*handle)->posX);
  EXPECT_FALSE((*handle)->posY);
  EXPECT_FALSE((*handle)->playerFound);
}

TEST_F(Lifetime, AnotherHoldersShareKeepsTheObjectPastDeleteMe) {
  Log log;
  trackFields(log);
  Handle* handle = getPlugin();
  Handle other = *handle;
  deleteMe();
  EXPECT_FALSE(*handle);
  EXPECT_TRUE(log.empty());
  other.reset();
  EXPECT_EQ(log.size(), 5u);
}

TEST_F(Lifetime, DestructionReleasesPositionsThenSwitchThenHostHandles) {
  Log log;
  trackFields(log);
  deleteMe();
  EXPECT_EQ(log, (Log{"posY", "posX", "showStats", "gameWrapper", "cvarManager"}));
}

// The draw callback holds the object's address, not a share: after the load hook, the module's
// own share is the only one, and deleteMe destroys the object.
TEST_F(Lifetime, TheDrawCallbackHoldsNoShareOfTheObject) {
  pluginsdk::sim::Session session(getPlugin_, deleteMe_);
  session.start();
  ASSERT_EQ(session.game().drawables.size(), 1u);
  Handle* handle = getPlugin();
  const std::weak_ptr<Tallowick> object = *handle;
  EXPECT_EQ(handle->use_count(), 1);
  deleteMe();
  EXPECT_TRUE(object.expired());
}

TEST_F(Lifetime, UnloadingWithoutDeleteMeDestroysTheObject) {
  Log log;
  trackFields(log);
  module_.unload();
  EXPECT_EQ(log.size(), 5u);
}

}  // namespace
