// Inputs are read only from regular files, within a size limit, and named when refused.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "host/common/HostError.h"
#include "host/common/PathText.h"
#include "host/files/FileIdentity.h"
#include "host/files/InputFile.h"
#include "support/Files.h"
#include "support/TempDir.h"

#if !defined(_WIN32)
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

namespace {

using support::TempDir;

// The limit is small so that a test can step just past it: the 14 bytes of settings text fit, 65
// do not. `what` is the wording the expected messages repeat, and failureStatus keeps its default
// here.
constexpr InputKind kSettings{.what = "the saved settings", .maxBytes = 64};

// Turns a refused read into its message, so that callers can compare the wording. A read that
// succeeds is recorded as a failure and gives "", which no caller's expected text matches. Only
// HostError is caught; another exception leaves the function and fails the test.
std::string refusal(const std::filesystem::path& path, const InputKind& kind = kSettings) {
  try {
    readInputFile(path, kind);
  } catch (const HostError& error) {
    // This has to be EXPECT: gtest's ASSERT macros return without a value, which a function
    // returning a string cannot do.
    EXPECT_EQ(error.exitStatus(), kind.failureStatus);
    return error.what();
  }
  ADD_FAILURE() << path << " was read";
  return "";
}

TEST(InputFile, ARegularFileIsReadWholeAndAMissingOneIsNoContent) {
  TempDir dir;
  const std::filesystem::path folder = support::makeNonAsciiFolder(dir.path());
  const std::filesystem::path file = folder / "a.cfg";
  // The \r\n must come back as it is, so a read that translates line endings would fail here.
  support::writeFile(file, "tlwPosX \"30\"\r\n");
  EXPECT_EQ(readInputFile(file, kSettings), "tlwPosX \"30\"\r\n");
  EXPECT_EQ(readInputFileIfPresent(file, kSettings), "tlwPosX \"30\"\r\n");
  EXPECT_EQ(readInputFileIfPresent(folder / "none.cfg", kSettings), std::nullopt);
  // Here the folder is missing as well as the file, which systems may report as a different error;
  // it still counts as no content.
  EXPECT_EQ(readInputFileIfPresent(folder / "none" / "a.cfg", kSettings), std::nullopt);
}

TEST(InputFile, AFolderOrAFileTooLargeIsRefusedNamingItAndWhatItIs) {
  TempDir dir;
  const std::filesystem::path folder = support::makeNonAsciiFolder(dir.path());
  std::filesystem::create_directory(folder / "folder");
  support::writeFile(folder / "big.cfg", std::string(65, 'x'));
  const struct {
    std::filesystem::path path;
    const char* message;
  } cases[] = {
      {folder / "folder", "cannot read the saved settings from a folder"},
      {folder / "big.cfg", "cannot read the saved settings: 65 bytes, more than the 64 that"},
      {folder / "none.cfg", "cannot open the saved settings: No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(pathText(c.path));
    const std::string message = refusal(c.path);
    // Searching with rfind from position 0 can match only at the start, so this is a starts-with
    // test: 0 when the message begins with the path and the text, npos otherwise. What follows the
    // expected text is left open.
    EXPECT_EQ(message.rfind(pathText(c.path) + ": " + c.message, 0), 0u) << message;
  }
  // The limit is the kind's: the same file is a font within its own.
  EXPECT_THROW(readInputFile(folder / "big.cfg", kSettings), HostError);
  // The limit is inclusive: 65 bytes pass when maxBytes is 65.
  EXPECT_NO_THROW(readInputFile(folder / "big.cfg", {.what = "the font", .maxBytes = 65}));
  // A module's refusal carries the module's status (refusal() checks it).
  EXPECT_NE(refusal(folder / "folder", {.what = "the module", .maxBytes = 64, .failureStatus = 1})
                .find("cannot read the module from a folder"),
            std::string::npos);
}

TEST(FileIdentity, TheSameFileHoweverNamedAndNoOtherIsTheSame) {
  TempDir dir;
  const std::filesystem::path folder = support::makeNonAsciiFolder(dir.path());
  const std::filesystem::path file = folder / "scenario.json";
  support::writeFile(file, "{}");
  const std::filesystem::path other = folder / "other.json";
  // Same content and size as scenario.json, so an identity drawn from those would wrongly match.
  support::writeFile(other, "{}");
  // A hard link is a second name for one file, which no tidying of the path text could reveal.
  std::filesystem::create_hard_link(file, folder / "hard.json");
  std::filesystem::create_directory(folder / "sub");
  const auto identity = identifyFile(file);
  // Without this, two failed lookups would compare equal as nullopt and the checks below would
  // prove nothing.
  ASSERT_TRUE(identity);
  std::vector<std::filesystem::path> names = {folder / "hard.json",
                                              folder / "sub" / ".." / "scenario.json",
                                              folder / "." / "scenario.json"};
#if defined(_WIN32)
  // Windows names a file the same in any letter case and with either slash.
  names.push_back(folder / "SCENARIO.JSON");
  names.push_back(pathFromText(pathText(folder) + "/scenario.json"));
#endif
  for (const std::filesystem::path& name : names) {
    EXPECT_EQ(identifyFile(name), identity) << pathText(name);
  }
  EXPECT_NE(identifyFile(other), identity);
  EXPECT_NE(identifyFile(folder), identity);
  EXPECT_EQ(identifyFile(folder / "none.json"), std::nullopt);
}

#if defined(_WIN32)

// Windows's devices have names in every folder; NUL is its /dev/null.
TEST(InputFile, AWindowsDeviceIsRefusedNamingWhatItIs) {
  TempDir dir;
  // The device is tried both as a bare name and as a name inside an ordinary folder.
  for (const std::filesystem::path& device : {std::filesystem::path("NUL"), dir / "NUL"}) {
    SCOPED_TRACE(pathText(device));
    const std::string message = refusal(device);
    EXPECT_EQ(message.rfind(pathText(device) +
                                ": cannot read the saved settings from a device, only from a "
                                "regular file",
                            0),
              0u)
        << message;
  }
}

#else

TEST(InputFile, ASymlinkToARegularFileIsReadWhole) {
  TempDir dir;
  dir.write("a.cfg", "tlwPosX \"30\"\n");
  // A relative link target is resolved from the link's own folder, not from the working directory.
  std::filesystem::create_symlink("a.cfg", dir / "link.cfg");
  EXPECT_EQ(readInputFile(dir / "link.cfg", kSettings), "tlwPosX \"30\"\n");
  EXPECT_EQ(readInputFileIfPresent(dir / "link.cfg", kSettings), "tlwPosX \"30\"\n");
}

TEST(InputFile, AFifoADeviceOrASocketIsRefusedNamingWhatItIs) {
  TempDir dir;
  // A FIFO without a writer: reading it would wait for ever.
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  // A socket, bound to a name in the folder.
  const int unixSocket = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socketPath = (dir / "sock").string();
  // Strictly less, because strcpy below checks no length and also writes the terminating zero.
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, socketPath.c_str());
  // Binding is what creates the name in the folder; nothing needs to listen for the file to be a
  // socket.
  ASSERT_EQ(bind(unixSocket, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  std::filesystem::create_symlink("fifo", dir / "link-to-fifo");
  // The link is refused for what it leads to, yet the message starts with the link's own path.
  // /dev/zero never reaches an end, so reading until the end would not return.
  const struct {
    std::filesystem::path path;
    const char* message;
  } cases[] = {
      {dir / "fifo", "cannot read the saved settings from a FIFO, only from a regular file"},
      {dir / "link-to-fifo", "cannot read the saved settings from a FIFO"},
      {"/dev/zero", "cannot read the saved settings from a character device"},
      {dir / "sock", "cannot read the saved settings from a socket"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const std::string message = refusal(c.path);
    EXPECT_EQ(message.rfind(c.path.string() + ": " + c.message, 0), 0u) << message;
  }
  close(unixSocket);
  // Asked again, refused again: the first refusal took nothing from the FIFO.
  EXPECT_THROW(readInputFile(dir / "fifo", kSettings), HostError);
}

TEST(FileIdentity, ASymlinkLeadsToTheFileItNames) {
  TempDir dir;
  const std::filesystem::path file = dir.write("scenario.json", "{}");
  std::filesystem::create_symlink("scenario.json", dir / "link.json");
  // Both sides of the next check would be equal if neither file could be identified, so one is
  // required to have an identity first.
  ASSERT_TRUE(identifyFile(file));
  EXPECT_EQ(identifyFile(dir / "link.json"), identifyFile(file));
}

#endif

}  // namespace
