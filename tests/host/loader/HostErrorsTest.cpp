#include <gtest/gtest.h>

#include "host/common/HostError.h"
#include "host/common/PathText.h"
#include "host/loader/PluginHost.h"
#include "support/TempDir.h"

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

namespace {

#if !defined(_WIN32)
// A FIFO, which the loader would wait on for a writer.
std::string makeFifo(const std::filesystem::path& path) {
  EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
  return path.string();
}
#endif

struct LoadFailure {
  const char* path;
  const char* message;
};

TEST(HostErrors, ModulesThatCannotServeAreRefusedByName) {
  support::TempDir dir;
#if !defined(_WIN32)
  const std::string fifo = makeFifo(dir.path() / "module.so");
#endif
  const LoadFailure cases[] = {
    {"no/such/Tallowick.so", "no/such/Tallowick.so: cannot load the module: no such file"},
    // Named in UTF-8 as given, though Windows holds the path in UTF-16.
    {"no/Tallowick \xc3\xa9 \xe6\xb8\xac\xe8\xa9\xa6/Tallowick.so",
     "no/Tallowick \xc3\xa9 \xe6\xb8\xac\xe8\xa9\xa6/Tallowick.so: cannot load the module: no "
     "such file"},
    {TEST_DATA_DIR, ": cannot read the module from a folder, only from a regular file"},
#if !defined(_WIN32)
    {"/dev/zero",
     "/dev/zero: cannot read the module from a character device, only from a regular file"},
    {fifo.c_str(), ": cannot read the module from a FIFO, only from a regular file"},
    // What to do, said once the missing name is read as C++ spells it (which one the loader
    // meets first depends on the compiler: the base's type information, one of its members).
    {BASELESS_MODULE,
     "; a module compiles in the plug-in base's members: build it with pluginsdk_add_module"},
#endif
    {TEST_DATA_DIR "/WrongApiModule.cpp", "WrongApiModule.cpp: not a loadable module"},
    {TALLOWICK_SDK,
     ": not a plug-in module: no export named 'exports'; a module defines and exports getPlugin, "
     "deleteMe and exports, as pluginsdk/ModuleEntryPoints.h declares them: build it with "
     "pluginsdk_add_module"},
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
