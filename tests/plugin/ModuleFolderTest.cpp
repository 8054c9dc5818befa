// The module loaded from a folder named with accented and CJK characters, as a user's profile
// folder may be: Windows loads it by its wide path.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "host/loader/PluginHost.h"
#include "pluginsdk/sim/DrawList.h"
#include "pluginsdk/sim/World.h"
#include "support/Files.h"
#include "support/TempDir.h"
#include "support/Worlds.h"

namespace {

using pluginsdk::sim::DrawCall;

TEST(ModuleFolder, LoadsDrawsAndUnloadsFromAFolderNamedOutsideAscii) {
  support::TempDir dir;
  const std::filesystem::path module =
      support::makeNonAsciiFolder(dir.path()) / std::filesystem::path(TALLOWICK_MODULE).filename();
  std::filesystem::copy_file(TALLOWICK_MODULE, module);
  {
    PluginHost host(module);
    EXPECT_STREQ(host.record().displayName, TALLOWICK_DISPLAY_NAME);
    host.start();
    const support::WorldSpec world = support::watching(support::player("Kestrel"));
    pluginsdk::sim::World simWorld;
    simWorld.build(world, host.game());
    pluginsdk::sim::DrawList frame(world.canvas);
    host.drawFrame(frame);
    bool drewTheName = false;
    for (const DrawCall& call : frame.calls())
      drewTheName = drewTheName || call.text.find("Kestrel") != std::string::npos;
    EXPECT_TRUE(drewTheName) << "the box was not drawn";
  }
  // Unloaded: the file is no longer in use, so it can go (Windows keeps a loaded DLL's file).
  std::error_code error;
  EXPECT_TRUE(std::filesystem::remove(module, error)) << error.message();
}

}  // namespace
