#pragma once

// For the tests that link the host's commands: a run that is expected to be refused as bad input.

#include <gtest/gtest.h>

#include <string>

#include "host/cli/Commands.h"
#include "host/common/HostError.h"

namespace support {

// Runs the scenario; the message of the error that refused it as bad input, or "" when it ran.
inline std::string runRefusal(const RunOptions& options) {
  try {
    runScenario(options);
  } catch (const HostError& error) {
    EXPECT_EQ(error.exitStatus(), HostError::kBadInput);
    return error.what();
  }
  return "";
}

}  // namespace support
