/*
 * Runs the plug-in in a session and hands back each frame as its list of draw calls. The box's
 * text and team colour live outside the session, so they are reset before it starts, or one test's
 * display would show in the next.
 */
#include "OverlayFixture.h"

#include "overlay/DisplayState.h"

namespace {

Tallowick& started(pluginsdk::sim::Session& session) {
  resetDisplayState();
  session.start();
  return *static_cast<Tallowick*>(session.plugin());
}

}  // namespace

void resetDisplayState() {
  boxText = {"Unknown", "0", "0", "0", "0", "0"};
  teamColor = {};
}

// started() uses session, so session must be declared ahead of plugin in the class.
OverlayTest::OverlayTest() : plugin(started(session)) {}

std::vector<DrawCall> OverlayTest::drawFrame(const WorldSpec& world) {
  world_.build(world, session.game());
  pluginsdk::sim::DrawList frame(world.canvas);
  session.drawFrame(frame);
  return frame.calls();
}

// Builds no world, and leaves inReplay set afterwards.
std::vector<DrawCall> OverlayTest::drawGame() {
  session.game().inReplay = true;
  pluginsdk::sim::DrawList frame({1920, 1080});
  session.drawFrame(frame);
  return frame.calls();
}

void OverlayTest::setSetting(const char* name, const char* value) {
  // A failed ASSERT returns from this helper only; the calling test runs on.
  ASSERT_EQ(session.settings().set(name, value), pluginsdk::sim::Settings::SetResult::ok);
}
