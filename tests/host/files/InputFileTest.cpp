// Inputs are read only from regular files, within a size limit, and named when refused.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "host/HostError.h"
#include "host/files/FileIdentity.h"
#include "host/files/InputFile.h"
#include "support/TempDir.h"

namespace {

using support::TempDir;

constexpr InputKind kSettings{.what = "the saved settings", .maxBytes = 64};

std::string refusal(const std::filesystem::path& path, const InputKind& kind = kSettings) {
  try {
    readInputFile(path, kind);
  } catch (const HostError& error) {
    EXPECT_EQ(error.exitStatus(), kind.failureStatus);
    return error.what();
  }
  ADD_FAILURE() << path << " was read";
  return "";
}

TEST(InputFile, ARegularFileIsReadWholeAlsoThroughASymlink) {
  TempDir dir;
  const std::filesystem::path file = dir.write("a.cfg", "tlwPosX \"30\"\n");
  std::filesystem::create_symlink("a.cfg", dir / "link.cfg");
  EXPECT_EQ(readInputFile(file, kSettings), "tlwPosX \"30\"\n");
  EXPECT_EQ(readInputFile(dir / "link.cfg", kSettings), "tlwPosX \"30\"\n");
  EXPECT_EQ(readInputFileIfPresent(dir / "none.cfg", kSettings), std::nullopt);
  EXPECT_EQ(readInputFileIfPresent(dir / "link.cfg", kSettings), "tlwPosX \"30\"\n");
}

TEST(InputFile, WhatIsNoRegularFileOrTooLargeIsRefusedNamingItAndWhatItIs) {
  TempDir dir;
  // A FIFO without a writer: reading it would wait for ever.
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  // A socket, bound to a name in the folder.
  const int unixSocket = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socketPath = (dir / "sock").string();
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, socketPath.c_str());
  ASSERT_EQ(bind(unixSocket, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  std::filesystem::create_directory(dir / "folder");
  dir.write("big.cfg", std::string(65, 'x'));
  std::filesystem::create_symlink("fifo", dir / "link-to-fifo");
  const struct {
    std::filesystem::path path;
    const char* message;
  } cases[] = {
      {dir / "fifo", "cannot read the saved settings from a FIFO, only from a regular file"},
      {dir / "link-to-fifo", "cannot read the saved settings from a FIFO"},
      {"/dev/zero", "cannot read the saved settings from a character device"},
      {dir / "sock", "cannot read the saved settings from a socket"},
      {dir / "folder", "cannot read the saved settings from a folder"},
      {dir / "big.cfg", "cannot read the saved settings: 65 bytes, more than the 64 that"},
      {dir / "none.cfg", "cannot open the saved settings: No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const std::string message = refusal(c.path);
    EXPECT_EQ(message.rfind(c.path.string() + ": " + c.message, 0), 0u) << message;
  }
  close(unixSocket);
  // A check for a file that a library opens by name refuses the same things.
  EXPECT_THROW(checkInputFile(dir / "fifo", kSettings), HostError);
  EXPECT_NO_THROW(checkInputFile(dir / "big.cfg", {.what = "the font", .maxBytes = 65}));
  // A module's refusal carries the module's status (refusal() checks it).
  EXPECT_NE(refusal(dir / "folder", {.what = "the module", .maxBytes = 64, .failureStatus = 1})
                .find("cannot read the module from a folder"),
            std::string::npos);
}

TEST(FileIdentity, TheSameFileHoweverNamedAndNoOtherIsTheSame) {
  TempDir dir;
  const std::filesystem::path file = dir.write("scenario.json", "{}");
  const std::filesystem::path other = dir.write("other.json", "{}");
  std::filesystem::create_symlink("scenario.json", dir / "link.json");
  std::filesystem::create_hard_link(file, dir / "hard.json");
  std::filesystem::create_directory(dir / "sub");
  const auto identity = identifyFile(file);
  ASSERT_TRUE(identity);
  for (const std::filesystem::path& name :
       {dir / "link.json", dir / "hard.json", dir / "sub" / ".." / "scenario.json"}) {
    EXPECT_EQ(identifyFile(name), identity) << name;
  }
  EXPECT_NE(identifyFile(other), identity);
  EXPECT_EQ(identifyFile(dir / "none.json"), std::nullopt);
}

}  // namespace
