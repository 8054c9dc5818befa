#include <gtest/gtest.h>

#include "host/common/HostError.h"
#include "host/common/PathText.h"
#include "host/loader/PluginHost.h"

namespace {

struct LoadFailure {
  const char* path;
  const char* message;
};

TEST(HostErrors, ModulesThatCannotServeAreRefusedByName) {
  const LoadFailure cases[] = {
      {"no/such/Tallowick.so", "no/such/Tallowick.so: no such file"},
      // Named in UTF-8 as given, though Windows holds the path in UTF-16.
      {"no/Tallowick \xc3\xa9 \xe6\xb8\xac\xe8\xa9\xa6/Tallowick.so",
       "no/Tallowick \xc3\xa9 \xe6\xb8\xac\xe8\xa9\xa6/Tallowick.so: no such file"},
      {TEST_DATA_DIR, ": not a file"},
      {TEST_DATA_DIR "/WrongApiModule.cpp", "WrongApiModule.cpp: not a loadable module"},
      {PLUGINSDK_LIBRARY, ": no export named 'exports'"},
      {WRONG_API_MODULE, ": plug-in interface version 94, this host speaks 95"},
  };
  for (const LoadFailure& c : cases) {
    try {
      PluginHost host(pathFromText(c.path));
      ADD_FAILURE() << c.path << " was accepted";
    } catch (const HostError& error) {
      EXPECT_EQ(error.exitStatus(), 1) << c.path;
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
    }
  }
}

}  // namespace
