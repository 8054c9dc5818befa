// A user's file replaced whole: through symlinks, keeping its permissions, never through a
// planted link, and leaving no staging folder behind on any failure.

#include <gtest/gtest.h>

#include <fstream>

#include "host/common/HostError.h"
#include "host/common/PathText.h"
#include "host/files/RunFiles.h"
#include "support/Files.h"
#include "support/SkipUnlessCi.h"
#include "support/TempDir.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

using support::readFile;
using support::TempDir;

std::size_t entries(const std::filesystem::path& folder) {
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder), {}));
}

// Marks a file read-only as its owner would: chmod a-w, or Windows's read-only attribute.
void markReadOnly(const std::filesystem::path& path) {
  std::filesystem::permissions(path,
                               std::filesystem::perms::owner_write |
                                   std::filesystem::perms::group_write |
                                   std::filesystem::perms::others_write,
                               std::filesystem::perm_options::remove);
}

// The replacement of `target`, as a run plans it (checked as the run is prepared), writes it
// (staged, finished at once) and commits it.
class FileReplacement {
 public:
  FileReplacement(const std::filesystem::path& target, std::string_view what)
      : output_(files_.addFile(std::string(what), target)) {
    files_.prepare();
  }
  void write(std::string_view bytes) { files_.put(output_, bytes); }
  void finish() {}
  void putInPlace() { files_.commit(); }
  void discard() { files_.leaveAsItIs(output_); }
  std::uintmax_t linkCount() const { return files_.linkCount(output_); }

 private:
  RunFiles files_;
  std::size_t output_;
};

std::unique_ptr<FileReplacement> replacement(const std::filesystem::path& target,
                                             std::string_view what) {
  return std::make_unique<FileReplacement>(target, what);
}

// Replaces `target` with `content` in one go, as a run's commit does for each of its files.
void replaceFile(const std::filesystem::path& target, std::string_view content,
                 std::string_view what) {
  const std::unique_ptr<FileReplacement> file = replacement(target, what);
  file->write(content);
  file->finish();
  file->putInPlace();
}

bool writable(const std::filesystem::path& path) {
  return (std::filesystem::status(path).permissions() & std::filesystem::perms::owner_write) !=
         std::filesystem::perms::none;
}

#if !defined(_WIN32)
mode_t modeOf(const std::filesystem::path& path) {
  struct stat status {};
  EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
  return status.st_mode & 07777;
}
#endif

std::string refusal(const std::filesystem::path& target) {
  try {
    replacement(target, "the saved settings");
  } catch (const HostError& error) {
    EXPECT_EQ(error.exitStatus(), HostError::kBadInput);
    return error.what();
  }
  ADD_FAILURE() << target << " was accepted";
  return "";
}

// Symbolic links on Windows take a privilege that a user seldom has; its files have attributes
// rather than permission bits.
#if !defined(_WIN32)

TEST(FileReplacement, ASymlinkedFileIsUpdatedThroughItsLinkWhichStays) {
  TempDir dir;
  std::filesystem::create_directory(dir / "real");
  const std::filesystem::path target = dir.write("real/a.cfg", "old\n");
  std::filesystem::create_symlink("real/a.cfg", dir / "link.cfg");
  // A link to a file not made yet makes it where the link points.
  std::filesystem::create_symlink("real/new.cfg", dir / "dangling.cfg");
  replaceFile(dir / "link.cfg", "new\n", "the saved settings");
  replaceFile(dir / "dangling.cfg", "made\n", "the saved settings");
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.cfg"));
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "dangling.cfg"));
  EXPECT_EQ(readFile(target), "new\n");
  EXPECT_EQ(readFile(dir / "real/new.cfg"), "made\n");
  EXPECT_EQ(entries(dir / "real"), 2u);
}

TEST(FileReplacement, TheReplacedFileKeepsItsPermissionBitsAndANewOneFollowsTheUmask) {
  for (const mode_t mode : {0600, 0640, 0755, 0604}) {
    SCOPED_TRACE(mode);
    TempDir dir;
    const std::filesystem::path target = dir.write("a.cfg", "old\n");
    ASSERT_EQ(chmod(target.c_str(), mode), 0);
    replaceFile(target, "new\n", "the saved settings");
    EXPECT_EQ(modeOf(target), mode);
    EXPECT_EQ(readFile(target), "new\n");
  }
  TempDir dir;
  const mode_t mask = umask(027);
  replaceFile(dir / "made.cfg", "new\n", "the saved settings");
  umask(mask);
  EXPECT_EQ(modeOf(dir / "made.cfg"), 0640u);
}

#else

TEST(FileReplacement, TheReplacedFileKeepsItsAttributes) {
  for (const DWORD attributes : {DWORD{FILE_ATTRIBUTE_HIDDEN}, DWORD{FILE_ATTRIBUTE_SYSTEM},
                                 DWORD{FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM}}) {
    SCOPED_TRACE(attributes);
    TempDir dir;
    const std::filesystem::path target = dir.write("a.cfg", "old\n");
    ASSERT_NE(SetFileAttributesW(target.c_str(), attributes), 0);
    const DWORD before = GetFileAttributesW(target.c_str());
    ASSERT_EQ(before & attributes, attributes);
    replaceFile(target, "new\n", "the saved settings");
    EXPECT_EQ(GetFileAttributesW(target.c_str()), before);
    EXPECT_EQ(readFile(target), "new\n");
  }
}

#endif

TEST(FileReplacement, AnotherHardLinkKeepsTheOldContent) {
  TempDir dir;
  const std::filesystem::path folder = support::makeNonAsciiFolder(dir.path());
  const std::filesystem::path target = folder / "a.cfg";
  support::writeFile(target, "old\n");
  std::filesystem::create_hard_link(target, folder / "b.cfg");
  const std::unique_ptr<FileReplacement> file = replacement(target, "the saved settings");
  EXPECT_EQ(file->linkCount(), 2u);
  file->write("new\n");
  file->finish();
  file->putInPlace();
  EXPECT_EQ(readFile(target), "new\n");
  EXPECT_EQ(readFile(folder / "b.cfg"), "old\n");
  EXPECT_EQ(entries(folder), 2u);
}

TEST(FileReplacement, WhatCannotBeReplacedIsRefusedBeforeAnythingIsWritten) {
  TempDir dir;
  const std::filesystem::path folder = support::makeNonAsciiFolder(dir.path());
  const std::filesystem::path readOnly = folder / "read-only.cfg";
  support::writeFile(readOnly, "mine\n");
  markReadOnly(readOnly);
  std::filesystem::create_directory(folder / "folder");
  const struct {
    std::filesystem::path target;
    std::string message;
  } cases[] = {
      {readOnly, "cannot replace the saved settings: the file is marked read-only"},
      {folder / "folder", "cannot replace the saved settings: it is a folder"},
      {folder / "none" / "a.cfg", "cannot write the saved settings in " +
                                      pathText(folder / "none") +
                                      ": the folder does not exist and is not made; make it first"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(pathText(c.target));
    const std::string message = refusal(c.target);
    EXPECT_EQ(message.rfind(pathText(c.target) + ": " + c.message, 0), 0u) << message;
  }
  EXPECT_EQ(readFile(readOnly), "mine\n");
  EXPECT_FALSE(writable(readOnly));
  EXPECT_EQ(entries(folder), 2u) << "no temporary file left";
}

TEST(FileReplacement, WhatIsNoRegularFileIsNeverReplaced) {
  TempDir dir;
#if defined(_WIN32)
  // Windows's devices have names in every folder, and a run refuses them by their name.
  // (CON opens only where there is a console.)
  const std::filesystem::path cases[] = {"NUL", dir / "NUL"};
  const std::string said = "cannot write the saved settings there: NUL is a device";
#else
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  const std::filesystem::path cases[] = {dir / "fifo", "/dev/null"};
  const std::string said = "cannot replace the saved settings: it is not a regular file";
#endif
  const std::size_t made = entries(dir.path());
  for (const std::filesystem::path& target : cases) {
    SCOPED_TRACE(pathText(target));
    const std::string message = refusal(target);
    EXPECT_EQ(message.rfind(pathText(target) + ": " + said, 0), 0u) << message;
  }
  EXPECT_EQ(entries(dir.path()), made) << "no temporary file left";
}

#if !defined(_WIN32)

TEST(FileReplacement, ALinkPlantedAtAnOldStyleTemporaryNameIsNeverFollowed) {
  TempDir dir;
  const std::filesystem::path outside = dir.write("outside.txt", "precious\n");
  std::filesystem::create_directory(dir / "shared");
  // The name the host once used for its temporary file, predictable from its process number.
  std::filesystem::create_symlink(
      outside, dir / "shared" / (".frame-0001.png.tmp-" + std::to_string(getpid())));
  replaceFile(dir / "shared" / "frame-0001.png", "picture", "the picture");
  EXPECT_EQ(readFile(outside), "precious\n");
  EXPECT_EQ(readFile(dir / "shared" / "frame-0001.png"), "picture");
  EXPECT_EQ(entries(dir / "shared"), 2u);
}

TEST(FileReplacement, ALinkAnotherUserPlantedInASharedFolderIsNotFollowed) {
  if (geteuid() != 0) TALLOWICK_SKIP_UNLESS_CI("giving a link to another user takes root");
  TempDir dir;
  const std::filesystem::path outside = dir.write("outside.txt", "precious\n");
  const std::filesystem::path shared = dir / "shared";
  std::filesystem::create_directory(shared);
  ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
  std::filesystem::create_symlink(outside, shared / "frame-0001.png");
  ASSERT_EQ(lchown((shared / "frame-0001.png").c_str(), 65534, 65534), 0);
  try {
    replaceFile(shared / "frame-0001.png", "picture", "the picture");
    ADD_FAILURE() << "followed";
  } catch (const HostError& error) {
    EXPECT_NE(std::string(error.what()).find("another user made in a shared folder"),
              std::string::npos)
        << error.what();
  }
  EXPECT_EQ(readFile(outside), "precious\n");
  // Nor when it points at a device, where a trace would be written in place.
  std::filesystem::create_symlink("/dev/null", shared / "t.trace");
  ASSERT_EQ(lchown((shared / "t.trace").c_str(), 65534, 65534), 0);
  RunFiles files;
  files.addFileOrStream("the trace", shared / "t.trace");
  try {
    files.prepare();
    ADD_FAILURE() << "followed to a device";
  } catch (const HostError& error) {
    EXPECT_NE(std::string(error.what()).find("another user made in a shared folder"),
              std::string::npos)
        << error.what();
  }
  // The user's own link there is followed.
  std::filesystem::create_symlink(outside, shared / "mine.png");
  replaceFile(shared / "mine.png", "picture", "the picture");
  EXPECT_EQ(readFile(outside), "picture");
}

#endif

// Content written after the file was finished would be lost at the commit: a bug, said.
TEST(FileReplacement, AWriteAfterItIsFinishedIsReported) {
  TempDir dir;
  const std::filesystem::path target = dir.write("a.cfg", "old\n");
  const std::unique_ptr<FileReplacement> file = replacement(target, "the saved settings");
  file->write("new\n");
  file->finish();
  try {
    file->write("more\n");
    ADD_FAILURE() << "written after it was finished";
  } catch (const HostError& error) {
    EXPECT_EQ(error.exitStatus(), HostError::kUnexpected);
    EXPECT_NE(std::string(error.what()).find("written after it was finished"), std::string::npos)
        << error.what();
  }
  file->putInPlace();
  EXPECT_EQ(readFile(target), "new\n");
}

TEST(FileReplacement, EveryFailureAndEveryUncommittedEndRemovesTheStagingFolder) {
  TempDir dir;
  const std::filesystem::path target = dir.write("a.cfg", "old\n");
  // The file, and the staging folder beside it.
  const std::size_t whileWritten = 2;
  {
    const std::unique_ptr<FileReplacement> dropped = replacement(target, "the saved settings");
    dropped->write("half");
    EXPECT_EQ(entries(dir.path()), whileWritten);
  }
  EXPECT_EQ(entries(dir.path()), 1u);
  {
    const std::unique_ptr<FileReplacement> discarded = replacement(target, "the saved settings");
    discarded->write("half");
    discarded->discard();
    // The staging folder lives as long as its run, and holds nothing more.
    ASSERT_EQ(support::hiddenNames(dir.path()).size(), 1u);
    EXPECT_EQ(entries(dir.path() / support::hiddenNames(dir.path()).front()), 0u);
  }
  EXPECT_EQ(entries(dir.path()), 1u);
  // The target turns into a folder with a file in it while the new content is written: the
  // commit finds it, and the folder and its file are left as they are.
  const std::unique_ptr<FileReplacement> failing = replacement(target, "the saved settings");
  failing->write("new\n");
  std::filesystem::remove(target);
  std::filesystem::create_directory(target);
  dir.write("a.cfg/kept", "kept\n");
  try {
    failing->finish();
    failing->putInPlace();
    ADD_FAILURE() << "put in place over a folder";
  } catch (const HostError& error) {
    EXPECT_NE(std::string(error.what())
                  .find(pathText(target) + ": the saved settings changed during the run"),
              std::string::npos)
        << error.what();
  }
  EXPECT_EQ(entries(dir.path()), 1u);
  EXPECT_EQ(readFile(target / "kept"), "kept\n");
}

}  // namespace
