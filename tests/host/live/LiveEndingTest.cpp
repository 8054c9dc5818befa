// How a test's launcher ends the live view, on every system: as a user does (Ctrl-Break on
// Windows, SIGTERM elsewhere), so that the view ends in order, its workers with it.

#include <gtest/gtest.h>

#include "support/Files.h"
#include "support/LiveHost.h"
#include "support/TempDir.h"

namespace {

using support::exchange;
using support::request;

// Ended hard, the view would write nothing back.
TEST(LiveLauncher, EndsTheViewAsAUserDoesWhichWritesAPageSetValueBack) {
  const support::TempDir dir("live-launcher");
  const std::filesystem::path config = dir.write("settings.cfg", "tlwPosY \"40\"\n");
  support::LiveHost host(dir.path(), {TEST_DATA_DIR "/scenarios/demo.json", "--module",
                                      TALLOWICK_MODULE, "--config", config.string()});
  ASSERT_EQ(exchange(host.port(), request("POST", host.port(), "/api/console?token=" + host.token(),
                                          "text/plain", "tlwPosX 33"))
                .status,
            200);
  const support::ProgramOutcome outcome = host.stop();
  EXPECT_EQ(outcome.status, 0) << outcome.errors;
  EXPECT_EQ(support::readFile(config), "tlwPosY \"40\"\ntlwShowStats \"1\"\ntlwPosX \"33\"\n");
}

}  // namespace
