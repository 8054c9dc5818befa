#pragma once

#include <cstdlib>

#include <gtest/gtest.h>

// A row that cannot be set up on this machine (no root, no sandbox, no such file system) is a
// skip that says why; where CI is set it fails instead, so that CI never passes a row it did not
// run. REASON is anything a GoogleTest message takes: TALLOWICK_SKIP_UNLESS_CI("it takes root").
#define TALLOWICK_SKIP_UNLESS_CI(REASON)                                  \
  do {                                                                    \
    if (const char* ci = std::getenv("CI"); ci != nullptr && *ci != '\0') \
      GTEST_FAIL() << "CI could not run this row: " << (REASON);          \
    else                                                                  \
      GTEST_SKIP() << (REASON);                                           \
  } while (false)
