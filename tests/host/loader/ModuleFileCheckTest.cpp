// A module file that is not whole is refused before the loader maps it: a signal inside the
// loader is never the answer to a damaged file.

#include <gtest/gtest.h>

#include <cstdint>

#include "host/common/HostError.h"
#include "host/common/PathText.h"
#include "host/loader/ModuleFileCheck.h"
#include "host/loader/PluginHost.h"
#include "support/Files.h"
#include "support/TempDir.h"

namespace {

using support::TempDir;

TEST(ModuleFileCheck, ATruncatedModuleExitsOneWithAMessage) {
  TempDir dir;
  const std::string whole = support::readFile(TALLOWICK_MODULE);
  ASSERT_EQ(moduleFileProblem(whole), std::nullopt);
  const struct {
    std::size_t keep;
    const char* problem;
  } cases[] = {
#if defined(_WIN32)
    {1, "not a PE file"},
    {40, "the DOS header (64 bytes at 0) lies past the end of the file (40 bytes)"},
    {100, "the PE header"},
    {20000, "lies past the end of the file (20000 bytes): the file is truncated"},
    {whole.size() - 1, "the string table"},
#else
    {3, "not an ELF file"},
    {40, "the ELF header (64 bytes at 0) lies past the end of the file (40 bytes)"},
    {100, "the program header table"},
    {20000, "lies past the end of the file (20000 bytes): the file is truncated"},
    {whole.size() - 1, "the section header table"},
#endif
  };
  // In a folder named with characters outside ASCII, as the module's path is wide on Windows.
  const std::filesystem::path file =
      support::makeNonAsciiFolder(dir.path()) / std::filesystem::path(TALLOWICK_MODULE).filename();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keep);
    support::writeFile(file, whole.substr(0, c.keep));
    try {
      PluginHost host(file);
      ADD_FAILURE() << "loaded";
    } catch (const HostError& error) {
      EXPECT_EQ(error.exitStatus(), HostError::kBadModule);
      const std::string message = error.what();
      EXPECT_EQ(message.rfind(pathText(file) + ": not a loadable module: ", 0), 0u) << message;
      EXPECT_NE(message.find(c.problem), std::string::npos) << message;
    }
  }
}

// A small PE32+ DLL for x86-64 as the Windows loader sees it: the DOS header pointing at the PE
// header, the file header, an optional header of 240 bytes and one section of 512 bytes.
std::string smallDll() {
  std::string file(1024, '\0');
  const auto put = [&](std::size_t at, std::uint64_t value, int width) {
    for (int i = 0; i < width; ++i)
      file[at + static_cast<std::size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xff);
  };
  file[0] = 'M';
  file[1] = 'Z';
  put(60, 64, 4);  // e_lfanew
  file.replace(64, 4, std::string("PE\0\0", 4));
  put(68, 0x8664, 2);      // x86-64
  put(70, 1, 2);           // one section
  put(84, 240, 2);         // optional header size
  put(86, 0x2000 | 2, 2);  // a DLL, executable
  put(88, 0x20b, 2);       // PE32+
  const std::size_t section = 88 + 240;
  file.replace(section, 5, ".text");
  put(section + 16, 512, 4);  // raw size
  put(section + 20, 512, 4);  // raw offset
  return file;
}

TEST(ModuleFileCheck, APeDllIsWholeOnlyWhenEveryPartLiesInsideTheFile) {
  const std::string dll = smallDll();
  EXPECT_EQ(peModuleProblem(dll), std::nullopt);
  const struct {
    std::size_t keep;
    const char* problem;
  } cut[] = {
      {1, "not a PE file"},
      {60, "the DOS header"},
      {80, "the PE header"},
      {200, "the optional header"},
      {340, "the section table"},
      {1023, "section 0 (512 bytes at 512) lies past the end of the file (1023 bytes)"},
  };
  for (const auto& c : cut) {
    SCOPED_TRACE(c.keep);
    const std::optional<std::string> problem = peModuleProblem(dll.substr(0, c.keep));
    ASSERT_TRUE(problem);
    EXPECT_NE(problem->find(c.problem), std::string::npos) << *problem;
  }
  std::string exe = dll;
  exe[87] = 0;  // no DLL flag
  EXPECT_EQ(peModuleProblem(exe), "a PE file that is not a DLL");
  std::string far = dll;
  far[61] = 0x10;  // the PE header beyond the end
  EXPECT_NE(peModuleProblem(far)->find("the PE header"), std::string::npos);
  // With debug information: two symbols and a string table of 8 bytes after the section.
  std::string debug = dll + std::string(36, 's') + std::string("\x08\0\0\0abcd", 8);
  debug[76] = 0x00;  // the symbol table at 1024
  debug[77] = 0x04;
  debug[80] = 2;  // two symbols
  EXPECT_EQ(peModuleProblem(debug), std::nullopt);
  const struct {
    std::size_t keep;
    const char* problem;
  } debugCut[] = {
      {1040, "the symbol table (36 bytes at 1024) lies past the end of the file (1040 bytes)"},
      {1062, "the string table (4 bytes at 1060)"},
      {1067, "the string table (8 bytes at 1060) lies past the end of the file (1067 bytes)"},
  };
  for (const auto& c : debugCut) {
    SCOPED_TRACE(c.keep);
    const std::optional<std::string> problem = peModuleProblem(debug.substr(0, c.keep));
    ASSERT_TRUE(problem);
    EXPECT_NE(problem->find(c.problem), std::string::npos) << *problem;
  }
}

}  // namespace
