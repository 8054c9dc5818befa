// A run is one transaction on the user's files: no output lands on an input, a run that cannot
// write its outputs fails before the first frame, a commit that finds anything changed places
// nothing, and nothing of a run that does not commit stays behind. The cases at the command
// line's level run whole runs; the others drive the run's files directly.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <iostream>
#include <set>
#include <thread>
#include <utility>

#include "host/cli/Commands.h"
#include "host/cli/Platform.h"
#include "host/common/HostError.h"
#include "host/common/PathText.h"
#include "host/files/RunFiles.h"
#include "support/Files.h"
#include "support/Host.h"
#include "support/RunRefusal.h"
#include "support/SkipUnlessCi.h"
#include "support/TempDir.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include "host/files/EndingSignalsHeld.h"
#include "host/files/posix/Look.h"
#include "host/picture/Image.h"
#include "host/picture/PngFile.h"
#include "host/picture/text/EmbeddedFont.h"
#endif

namespace {

using support::readFile;
using support::TempDir;

// Two empty frames are the least that shows work going on past the first picture: the tests look
// for "frame 2" in the trace and for frame-0002.png. Both indexes, the car's player and the car
// the camera follows, are 0 because there is one of each.
constexpr const char* kScenario =
    R"({"canvas": [64, 36], "players": [{"name": "A"}], "cars": [{"player": 0}],
        "camera": {"follows": 0}, "frames": [{}, {}]})";

// Every file and folder under `folder`, to see that a refused run made or left none.
std::set<std::filesystem::path> everything(const std::filesystem::path& folder) {
  std::set<std::filesystem::path> paths;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
    paths.insert(entry.path());
  return paths;
}

#if !defined(_WIN32)

// A file or folder that no rename may replace, for the length of a test: a file mounted over
// another, or one marked append-only or immutable. Set up only where the machine allows it (as
// root, on a file system with such marks); undone however the test ends.
class Pinned {
 public:
  // Mounts `over` on `path`.
  static std::optional<Pinned> mount(const std::filesystem::path& over,
                                     const std::filesystem::path& path) {
    if (::mount(over.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) != 0) return std::nullopt;
    return Pinned(path, 0);
  }
  // Marks `path` with FS_APPEND_FL or FS_IMMUTABLE_FL.
  static std::optional<Pinned> mark(const std::filesystem::path& path, int flag) {
    return setFlag(path, flag, true) ? std::optional(Pinned(path, flag)) : std::nullopt;
  }
  Pinned(Pinned&& other) noexcept : path_(std::move(other.path_)), flag_(other.flag_) {
    other.path_.clear();
  }
  Pinned& operator=(Pinned&&) = delete;
  ~Pinned() {
    if (path_.empty()) return;
    if (flag_ == 0) {
      umount2(path_.c_str(), MNT_DETACH);
    } else {
      setFlag(path_, flag_, false);
    }
  }

 private:
  Pinned(std::filesystem::path path, int flag) : path_(std::move(path)), flag_(flag) {}
  static bool setFlag(const std::filesystem::path& path, int flag, bool on) {
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    int flags = 0;
    const bool set =
        fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
        (flags = on ? flags | flag : flags & ~flag, ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
    if (fd >= 0) close(fd);
    return set;
  }
  std::filesystem::path path_;
  int flag_;
};

#endif

// GoogleTest builds a new fixture for each test, so the tests may aim outputs at the module, the
// scenario or the settings: what they put at risk is a copy in a folder of their own, not the
// built module.
class RunTransaction : public ::testing::Test {
 protected:
  // The member initialisers below have run by the time this body starts, so the folder exists and
  // the paths are complete before anything is copied into them.
  RunTransaction() {
    std::filesystem::copy_file(TALLOWICK_MODULE, module_);
    support::writeFile(scenario_, kScenario);
    support::writeFile(config_, "tlwPosX \"30\"\n");
#if !defined(_WIN32)
    // The font and the background exist as files here so that a case can name them both as an
    // input and as an output. The picture is 4 by 2 pixels, since its contents matter only for
    // seeing whether they changed.
    support::writeFile(font_, embeddedFont());
    Image picture;
    picture.resize(4, 2);
    support::writeFile(background_, encodePng(picture));
#endif
  }

  // Runs with the copies above; the error's message, or "" when the run succeeded.
  std::string failure(RunOptions options) {
    // These three replace whatever the caller set, so a case chooses its outputs and its other
    // inputs but runs on the fixture's scenario and module. The options come by value, so the
    // caller's own are left as they were.
    options.scenario = scenario_;
    options.module = module_;
    options.quiet = true;
    return support::runRefusal(options);
  }

  // The order of these members matters: they are initialised from top to bottom, folder_ from dir_
  // and the other paths from folder_. A path moved above folder_ would be built from one not yet
  // constructed.
  TempDir dir_;
  // Every path of a run has characters outside ASCII, which Windows keeps in wide strings.
  std::filesystem::path folder_ = support::makeNonAsciiFolder(dir_.path());
  std::filesystem::path scenario_ = folder_ / "s.json";
  // The copy keeps the file name of the built module, and with it whatever extension the platform
  // gives one.
  std::filesystem::path module_ = folder_ / std::filesystem::path(TALLOWICK_MODULE).filename();
  std::filesystem::path config_ = folder_ / "a.cfg";
#if !defined(_WIN32)
  std::filesystem::path font_ = folder_ / "font.ttf";
  std::filesystem::path background_ = folder_ / "shot.png";
#endif
};

// The trace is aimed at an input by its own path, by a second hard link and by a path with ".." in
// it. Comparing the text of paths would miss the last two: hard.json and s.json have different
// names and are one file.
TEST_F(RunTransaction, NoOutputIsWrittenOverAnInputHoweverItIsNamed) {
  std::filesystem::create_hard_link(scenario_, folder_ / "hard.json");
  // The folder has to exist for "sub/.." to lead back: a POSIX system looks up "sub" before it
  // steps out of it.
  std::filesystem::create_directory(folder_ / "sub");
  const struct {
    const char* label;
    std::filesystem::path trace;
    const char* overwritten;
  } cases[] = {
      {"trace onto the scenario", scenario_, "the scenario"},
      {"trace onto a hard link of the scenario", folder_ / "hard.json", "the scenario"},
      {"trace onto the scenario by another way", folder_ / "sub" / ".." / "s.json", "the scenario"},
      {"trace onto the module", module_, "the module"},
      {"trace onto the config", config_, "the saved settings"},
      {"trace onto the host program", executablePath(), "the host program"},
  };
  // Read before the first case and compared after the last, so damage by any case in between shows
  // up. The index in the failure message follows this order: 0 is the scenario, 1 the module, 2
  // the settings.
  const std::string before[] = {readFile(scenario_), readFile(module_), readFile(config_)};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    RunOptions options;
    options.trace = c.trace;
    options.config = config_;
    const std::string message = failure(options);
    // rfind with position 0 can match only at the very start, so a result of 0 means "begins with"
    // and a message that has the text further on gives npos. What follows the expected text in the
    // message is left open.
    EXPECT_EQ(message.rfind(pathText(c.trace) + ": the trace would overwrite " + c.overwritten, 0),
              0u)
        << message;
  }
  const std::string after[] = {readFile(scenario_), readFile(module_), readFile(config_)};
  for (std::size_t i = 0; i < std::size(before); ++i)
    EXPECT_TRUE(before[i] == after[i]) << "input " << i << " changed";
}

TEST_F(RunTransaction, ARunThatCannotWriteItsOutputsFailsBeforeWritingAny) {
  const std::filesystem::path readOnly = folder_ / "read-only.cfg";
  support::writeFile(readOnly, "tlwPosX \"30\"\n");
  std::filesystem::permissions(readOnly,
                               std::filesystem::perms::owner_write |
                                   std::filesystem::perms::group_write |
                                   std::filesystem::perms::others_write,
                               std::filesystem::perm_options::remove);
#if defined(_WIN32)
  // A folder named once by its short name (A_VE~SZH) and once by its long one.
  const std::filesystem::path longFolder = folder_ / "A very long folder name";
  std::filesystem::create_directory(longFolder);
  std::wstring shortFolder(32768, L'\0');
  shortFolder.resize(GetShortPathNameW(longFolder.c_str(), shortFolder.data(),
                                       static_cast<DWORD>(shortFolder.size())));
  ASSERT_NE(std::filesystem::path(shortFolder).filename(), longFolder.filename());
#endif
  const struct {
    const char* label;
    std::filesystem::path config;
    std::filesystem::path trace;
    std::string message;
  } cases[] = {
    {"a read-only config", readOnly, folder_ / "t.trace",
     pathText(readOnly) + ": cannot replace the saved settings: the file is marked read-only"},
    {"a config in no folder", folder_ / "none" / "a.cfg", folder_ / "t.trace",
     pathText(folder_ / "none" / "a.cfg") + ": cannot write the saved settings in " +
         pathText(folder_ / "none") + ": the folder does not exist and is not made; make it first"},
    {"a trace in no folder", config_, folder_ / "none" / "t.trace",
     pathText(folder_ / "none" / "t.trace") + ": cannot write the trace in " +
         pathText(folder_ / "none") + ": the folder does not exist and is not made; make it first"},
    {"a trace and a config that are one new file", folder_ / "new.cfg", folder_ / "new.cfg",
     pathText(folder_ / "new.cfg") + ": the saved settings and the trace (" +
         pathText(folder_ / "new.cfg") + ") are one file"},
    {"a config that is standard output", "-", folder_ / "t.trace",
     "-: cannot write the saved settings there: it is a stream"},
    {"an empty trace", config_, "", "the trace: an empty path names no file"},
    {"a name longer than a folder takes", config_, folder_ / (std::string(254, 'a') + ".t"),
     pathText(folder_ / (std::string(254, 'a') + ".t")) + ": cannot write the trace there: "},
#if defined(_WIN32)
    {"a config that is a device", folder_ / "NUL", folder_ / "t.trace",
     pathText(folder_ / "NUL") + ": cannot write the saved settings there: NUL is a device"},
    {"a trace that is the console", config_, "CON",
     "CON: cannot write the trace there: CON is a device"},
    {"a config in a stream of a file", folder_ / "a.cfg::$DATA", folder_ / "t.trace",
     pathText(folder_ / "a.cfg::$DATA") + ": cannot write the saved settings there: a name with"},
    // Names that Windows takes for one file, and its device names however extended.
    {"a trace and a config that differ in letter case", folder_ / "n.cfg", folder_ / "N.CFG",
     pathText(folder_ / "n.cfg") + ": the saved settings and the trace (" +
         pathText(folder_ / "N.CFG") + ") are one file"},
    {"a trace and a config that differ in letter case outside ASCII",
     folder_ / pathFromText("\xc3\xbc.cfg"), folder_ / pathFromText("\xc3\x9c.cfg"),
     pathText(folder_ / pathFromText("\xc3\xbc.cfg")) + ": the saved settings and the trace"},
    {"a trace and a config that differ in a trailing dot and space", folder_ / "n.cfg. ",
     folder_ / "n.cfg", pathText(folder_ / "n.cfg. ") + ": the saved settings and the trace"},
    {"a trace and a config that differ in a trailing dot", folder_ / "n.cfg.", folder_ / "n.cfg",
     pathText(folder_ / "n.cfg.") + ": the saved settings and the trace"},
    {"a trace and a config that differ in a trailing space", folder_ / "n.cfg ", folder_ / "n.cfg",
     pathText(folder_ / "n.cfg ") + ": the saved settings and the trace"},
    {"a trace and a config in one folder named by its short and its long name",
     longFolder / "T.CFG", std::filesystem::path(shortFolder) / "t.cfg",
     pathText(longFolder / "T.CFG") + ": the saved settings and the trace (" +
         pathText(std::filesystem::path(shortFolder) / "t.cfg") + ") are one file"},
    {"a config that is a device with two extensions", folder_ / "PRN.b.png", folder_ / "t.trace",
     pathText(folder_ / "PRN.b.png") + ": cannot write the saved settings there: PRN is a device"},
    {"a config that is a device with a superscript digit",
     folder_ / pathFromText("COM\xc2\xb9.txt"), folder_ / "t.trace",
     pathText(folder_ / pathFromText("COM\xc2\xb9.txt")) +
         ": cannot write the saved settings there: COM\xc2\xb9 is a device"},
    {"a trace that is a printer with a superscript digit", config_,
     folder_ / pathFromText("lpt\xc2\xb3"),
     pathText(folder_ / pathFromText("lpt\xc2\xb3")) +
         ": cannot write the trace there: LPT\xc2\xb3 is a device"},
    {"a config by a \\\\.\\ path to a device", LR"(\\.\PhysicalDrive0)", folder_ / "t.trace",
     "\\\\.\\PhysicalDrive0: cannot write the saved settings there: \\\\.\\PhysicalDrive0 is a "
     "device"},
    {"a trace by a \\\\.\\ path to a pipe", config_, LR"(//./pipe/tallowick)",
     "//./pipe/tallowick: cannot write the trace there: \\\\.\\pipe is a device"},
    {"a config by a \\\\.\\ path in no folder",
     std::wstring(LR"(\\.\)") + std::filesystem::absolute(folder_ / "none" / "a.cfg").native(),
     folder_ / "t.trace",
     pathText(std::wstring(LR"(\\.\)") +
              std::filesystem::absolute(folder_ / "none" / "a.cfg").native()) +
         ": cannot write the saved settings in "},
    {"a config by a \\\\?\\ path in no folder",
     std::wstring(LR"(\\?\)") + std::filesystem::absolute(folder_ / "none" / "a.cfg").native(),
     folder_ / "t.trace",
     pathText(std::wstring(LR"(\\?\)") +
              std::filesystem::absolute(folder_ / "none" / "a.cfg").native()) +
         ": cannot write the saved settings in "},
#endif
  };
  const std::set<std::filesystem::path> made = everything(dir_.path());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    RunOptions options;
    options.config = c.config;
    options.trace = c.trace;
    const std::string message = failure(options);
    EXPECT_EQ(message.rfind(c.message, 0), 0u) << message;
  }
  EXPECT_EQ(readFile(readOnly), "tlwPosX \"30\"\n");
  EXPECT_EQ(readFile(config_), "tlwPosX \"30\"\n");
  // Nothing but what the test made: no trace, no temporary file anywhere.
  EXPECT_EQ(everything(dir_.path()), made);
}

#if defined(_WIN32)

// A target that another program holds open without sharing its deletion is found before the
// first frame, not when the commit tries to rename over it.
TEST_F(RunTransaction, ATargetHeldOpenElsewhereIsFoundBeforeTheFirstFrame) {
  const std::filesystem::path trace = folder_ / "t.trace";
  support::writeFile(trace, "old\n");
  const HANDLE held = CreateFileW(trace.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  RunOptions options;
  options.trace = trace;
  const std::string message = failure(options);
  CloseHandle(held);
  EXPECT_EQ(message.rfind(pathText(trace) + ": cannot replace the trace: another program has it "
                                            "open",
                          0),
            0u)
      << message;
  EXPECT_EQ(readFile(trace), "old\n");
}

// A drive's path after \\?\ or \\.\ is the file it spells, made or replaced.
TEST_F(RunTransaction, ADrivePathAfterADevicePrefixIsTheFileItSpells) {
  for (const wchar_t* prefix : {LR"(\\?\)", LR"(\\.\)"}) {
    for (const bool there : {false, true}) {
      SCOPED_TRACE(pathText(prefix) + (there ? ", replaced" : ", made"));
      std::filesystem::remove(folder_ / "dev.txt");
      if (there) support::writeFile(folder_ / "dev.txt", "old\n");
      RunOptions options;
      options.trace = prefix + std::filesystem::absolute(folder_ / "dev.txt").native();
      EXPECT_EQ(failure(options), "");
      EXPECT_NE(readFile(folder_ / "dev.txt").find("frame 2"), std::string::npos);
    }
  }
}

#endif

#if !defined(_WIN32)

// Symbolic links, FIFOs and pictures: what the Windows host cannot make or has not.
TEST_F(RunTransaction, NoOutputIsWrittenOverAnInputThroughALinkOrAsAPicture) {
  // The link holds the module's bare file name, which is resolved from the folder the link is in,
  // so it leads to the copy beside it.
  std::filesystem::create_symlink(module_.filename(), folder_ / "module-link.so");
  std::filesystem::create_directory(folder_ / "frames");
  // frame-0001.png is the name a run gives the picture of its first frame. With this folder as the
  // picture folder and this file as the background, the run would draw over its own input, though
  // neither option names the other's path.
  std::filesystem::copy_file(background_, folder_ / "frames" / "frame-0001.png");
  const struct {
    const char* label;
    std::optional<std::filesystem::path> trace;
    std::optional<std::filesystem::path> png;
    std::optional<std::filesystem::path> background;
    const char* overwritten;
  } cases[] = {
      {"trace onto a symlink to the module", folder_ / "module-link.so", {}, {}, "the module"},
      {"trace onto the font", font_, folder_ / "pictures", {}, "the font"},
      {"trace onto the background", background_, folder_ / "pictures", background_,
       "the background"},
      {"a picture onto the background",
       {},
       folder_ / "frames",
       folder_ / "frames" / "frame-0001.png",
       "the background"},
  };
  const std::string before[] = {readFile(module_), readFile(font_), readFile(background_),
                                readFile(folder_ / "frames" / "frame-0001.png")};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    RunOptions options;
    options.trace = c.trace;
    options.png = c.png;
    options.background = c.background;
    options.config = config_;
    // The font goes only to the cases that draw pictures. That is why the case of the trace onto
    // the font names a picture folder too, although what is wrong with it is the trace.
    if (c.png) options.font = font_;
    const std::string message = failure(options);
    EXPECT_NE(message.find(std::string("would overwrite ") + c.overwritten), std::string::npos)
        << message;
    // Two of the cases name this folder, which does not exist beforehand. Finding it here would
    // mean that the run made folders before it compared its outputs with its inputs.
    EXPECT_FALSE(std::filesystem::exists(folder_ / "pictures"));
  }
  const std::string after[] = {readFile(module_), readFile(font_), readFile(background_),
                               readFile(folder_ / "frames" / "frame-0001.png")};
  for (std::size_t i = 0; i < std::size(before); ++i)
    EXPECT_TRUE(before[i] == after[i]) << "input " << i << " changed";
}

TEST_F(RunTransaction, ARunThatCannotWriteItsOutputsFailsBeforeDrawingAndLeavesNoFolder) {
  const std::filesystem::path readOnly = folder_ / "read-only.cfg";
  support::writeFile(readOnly, "tlwPosX \"30\"\n");
  ASSERT_EQ(chmod(readOnly.c_str(), 0444), 0);
  ASSERT_EQ(mkfifo((folder_ / "fifo.cfg").c_str(), 0600), 0);
  std::filesystem::create_directories(folder_ / "frames" / "frame-0002.png");
  const std::filesystem::path aFile = folder_ / "a-file";
  support::writeFile(aFile, "");
  // The user's link to a folder that is not there yet: followed, and left as it was.
  std::filesystem::create_symlink("missing/pictures", folder_ / "pictures-link");
  std::filesystem::create_directory(folder_ / "fifo-frames");
  ASSERT_EQ(mkfifo((folder_ / "fifo-frames" / "frame-0001.png").c_str(), 0600), 0);
  const std::filesystem::path out = folder_ / "out";
  // A path that the walk can follow by its folders and the system cannot take whole.
  std::filesystem::create_directory(folder_ / "sub");
  std::string longWay;
  for (int i = 0; i < 700; ++i)
    longWay += "sub/../";
  const std::filesystem::path longTrace = folder_ / longWay / "t.trace";
  const std::filesystem::path longName = out / std::string(300, 'e');
  struct Case {
    const char* label;
    std::filesystem::path config;
    std::filesystem::path trace;
    std::filesystem::path png;
    std::optional<std::filesystem::path> sheet;
    std::string message;
  };
  std::vector<Case> cases{
      {"a read-only config",
       readOnly,
       folder_ / "t.trace",
       out / "pictures",
       {},
       readOnly.string() + ": cannot replace the saved settings: the file is marked read-only"},
      {"a config that is a FIFO",
       folder_ / "fifo.cfg",
       folder_ / "t.trace",
       out,
       {},
       (folder_ / "fifo.cfg").string() + ": cannot read the saved settings from a FIFO"},
      {"a trace in no folder",
       config_,
       folder_ / "none" / "t.trace",
       out,
       {},
       (folder_ / "none" / "t.trace").string() + ": cannot write the trace in "},
      {"a frame's picture that cannot be replaced",
       config_,
       folder_ / "t.trace",
       folder_ / "frames",
       {},
       (folder_ / "frames" / "frame-0002.png").string() + ": cannot replace the picture"},
      {"a frame's picture that is a FIFO",
       config_,
       folder_ / "t.trace",
       folder_ / "fifo-frames",
       {},
       (folder_ / "fifo-frames" / "frame-0001.png").string() +
           ": cannot replace the picture: it is not a regular file"},
      {"a picture folder that is a file",
       config_,
       folder_ / "t.trace",
       aFile / "out",
       {},
       (aFile / "out").string() + ": cannot make the picture folder"},
      {"a picture folder through a link, and a read-only config",
       readOnly,
       folder_ / "t.trace",
       folder_ / "pictures-link",
       {},
       readOnly.string() + ": cannot replace the saved settings"},
      {"the sheet as the trace", config_, folder_ / "x.png", out, folder_ / "x.png",
       (folder_ / "x.png").string() + ": the sheet and the trace"},
      {"the sheet as a picture", config_, folder_ / "t.trace", out, out / "frame-0001.png",
       (out / "frame-0001.png").string() + ": the picture and the sheet"},
      {"a trace by a path longer than the system takes",
       config_,
       longTrace,
       out,
       {},
       longTrace.string() + ": cannot write the trace there: the path is too long: "},
      {"a picture folder with a name longer than the system takes",
       config_,
       folder_ / "t.trace",
       longName,
       {},
       longName.string() + ": cannot make the picture folder there: a name in it is too long: "},
  };
  // What no rename may replace, where this machine can make it: each would fail the commit.
  const std::filesystem::path mounted = folder_ / "mounted.cfg";
  const std::filesystem::path appendOnly = folder_ / "append-only.cfg";
  const std::filesystem::path immutable = folder_ / "immutable.cfg";
  const std::filesystem::path appendFolder = folder_ / "append-only";
  for (const std::filesystem::path& file : {mounted, appendOnly, immutable})
    support::writeFile(file, "tlwPosX \"30\"\n");
  std::filesystem::create_directory(appendFolder);
  std::vector<Pinned> pinned;
  std::string unmade;  // the rows this machine cannot set up, said by a skip at the end
  const auto pin = [&](std::optional<Pinned> made, const char* label, std::filesystem::path config,
                       std::filesystem::path trace, const std::string& message) {
    if (!made) {
      unmade += (unmade.empty() ? "" : "; ") + std::string(label);
      return;
    }
    pinned.push_back(std::move(*made));
    cases.push_back({label, std::move(config), std::move(trace), out, {}, message});
  };
  pin(Pinned::mount(config_, mounted), "a config that is a file mounted over another", mounted,
      folder_ / "t.trace",
      mounted.string() + ": cannot replace the saved settings: it is a mount point");
  pin(Pinned::mark(appendOnly, FS_APPEND_FL), "an append-only config", appendOnly,
      folder_ / "t.trace",
      appendOnly.string() + ": cannot replace the saved settings: it is marked append-only");
  pin(Pinned::mark(immutable, FS_IMMUTABLE_FL), "an immutable config", immutable,
      folder_ / "t.trace",
      immutable.string() + ": cannot replace the saved settings: it is marked immutable");
  pin(Pinned::mark(appendFolder, FS_APPEND_FL), "a trace in an append-only folder", config_,
      appendFolder / "t.trace",
      (appendFolder / "t.trace").string() + ": cannot write the trace in " + appendFolder.string() +
          ": the folder is marked append-only");
  const std::set<std::filesystem::path> made = everything(dir_.path());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    RunOptions options;
    options.config = c.config;
    options.trace = c.trace;
    options.png = c.png;
    options.sheet = c.sheet;
    const std::string message = failure(options);
    EXPECT_EQ(message.rfind(c.message, 0), 0u) << message;
  }
  EXPECT_EQ(readFile(readOnly), "tlwPosX \"30\"\n");
  EXPECT_EQ(readFile(config_), "tlwPosX \"30\"\n");
  EXPECT_TRUE(std::filesystem::is_symlink(folder_ / "pictures-link"));
  // Nothing but what the test made: no folder, no frame, no trace, no temporary file anywhere.
  EXPECT_EQ(everything(dir_.path()), made);
  if (!unmade.empty()) TALLOWICK_SKIP_UNLESS_CI("this machine cannot make " + unmade);
}

#endif

// Outputs named by relative paths are written over again on every run (under Wine the old
// ReplaceFileW failed on every second one).
TEST_F(RunTransaction, ARunWritesOverItsOutputsAgainByRelativeNames) {
  // The working folder belongs to the whole process, so it is kept here and put back before the
  // checks. Otherwise later tests would start in a folder that this one leaves to be cleared away.
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(folder_);
  // The first run makes the trace and the sheet, the second finds them there and has to replace
  // them. The settings exist from the start and are replaced both times.
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    RunOptions options;
    options.trace = "t.trace";
    options.sheet = "sh.png";
    options.config = "a.cfg";
    EXPECT_EQ(failure(options), "");
  }
  std::filesystem::current_path(before);
  EXPECT_NE(readFile(folder_ / "t.trace").find("frame 2"), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(folder_ / "sh.png"));
  // The host's temporaries have names that begin with a dot, so an empty list shows that both runs
  // either placed or removed theirs.
  EXPECT_EQ(support::hiddenNames(folder_), std::vector<std::string>{});
}

// Before the first rename the commit looks at everything again: a target, a folder or the saved
// settings that changed while the run played make it place nothing, naming what changed. A
// target that only changes between two renames still fails midway, saying what is in place.
TEST_F(RunTransaction, ACommitThatFindsAnythingChangedPlacesNothing) {
  const std::filesystem::path trace = folder_ / "t.trace";
  const std::filesystem::path sheet = folder_ / "new.png";
  const std::filesystem::path pictures = folder_ / "pics" / "deep";
  const auto setBack = [](const std::filesystem::path& path, auto time) {
    std::filesystem::last_write_time(path, time);
  };
#if defined(_WIN32)
  HANDLE held = INVALID_HANDLE_VALUE;
#endif
  struct Case {
    const char* label;
    std::function<void()> change;
    std::filesystem::path named;
    std::string said;
    bool settingsPlaced = false;  // the commit failed midway, after the saved settings
  };
  std::vector<Case> cases {
    {"the settings edited, keeping their size and time",
     [&] {
       const auto time = std::filesystem::last_write_time(config_);
       support::writeFile(config_, "tlwPosX \"31\"\n");
       setBack(config_, time);
     },
     config_, "the saved settings changed during the run"},
        {"the settings replaced by a copy of themselves",
         [&] {
           support::writeFile(folder_ / "copy.cfg", support::readFile(config_));
           std::filesystem::rename(folder_ / "copy.cfg", config_);
         },
         config_, "the saved settings changed during the run"},
        {"the settings touched",
         [&] {
           setBack(config_, std::filesystem::file_time_type::clock::now() + std::chrono::hours(1));
         },
         config_, "the saved settings changed during the run"},
        {"the settings removed", [&] { std::filesystem::remove(config_); }, config_,
         "the saved settings changed during the run"},
        {"a target turned into a folder",
         [&] {
           std::filesystem::remove(trace);
           std::filesystem::create_directory(trace);
         },
         trace, "the trace changed during the run: another file is there now"},
        {"a file made at a new output's name", [&] { support::writeFile(sheet, "theirs"); }, sheet,
         "the sheet changed during the run: a file was made there"},
#if !defined(_WIN32)
        // (It holds the staging folder, so it can be moved but not removed; Windows keeps a
        // folder that holds an open one.)
        {"the picture folder's folder moved away",
         [&] { std::filesystem::rename(folder_ / "pics", folder_ / "pics-gone"); },
         folder_ / "pics", "the folder changed during the run"},
#endif
        {"the picture folder made by someone else",
         [&] { std::filesystem::create_directory(pictures); }, pictures,
         "made by someone else during the run"},
#if defined(_WIN32)
        // Placed first, the settings fail before any other file is placed.
        {"the settings opened by another program that shares no deletion",
         [&] {
           held = CreateFileW(config_.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
         },
         config_, "cannot put the new file in place"},
#endif
  };
#if !defined(_WIN32)
  // What no check foresees: a target that no rename may replace any more, marked so between the
  // last look and its rename. The saved settings, placed first, are in place; the message says so.
  std::optional<Pinned> pinned;
  const bool markable = Pinned::mark(config_, FS_IMMUTABLE_FL).has_value();
  if (markable) {
    cases.push_back({"the trace marked immutable after the last look",
                     [&] {
                       // (Between the commit's look and its rename: after the look here.)
                       if (std::optional<Pinned> marked = Pinned::mark(trace, FS_IMMUTABLE_FL))
                         pinned.emplace(std::move(*marked));
                     },
                     trace,
                     "cannot put the new file in place: Operation not permitted; in place: " +
                         pathText(config_),
                     true});
  }
#endif
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::filesystem::remove_all(trace);
    support::writeFile(trace, "old\n");
    support::writeFile(config_, "tlwPosX \"30\"\n");
    std::filesystem::remove(sheet);
    std::filesystem::remove_all(folder_ / "pics");
    std::filesystem::create_directory(folder_ / "pics");
    {
      ::RunFiles files;
      const std::size_t settingsInput = files.addInput("the saved settings", config_);
      const std::size_t traceOutput = files.addFileOrStream("the trace", trace);
      const std::size_t sheetOutput = files.addFile("the sheet", sheet);
      files.addFolder("the picture folder", pictures);
      const std::size_t picture = files.addFile("the picture", pictures / "frame-1.png");
      const std::size_t settings = files.addFile("the saved settings", config_, settingsInput);
      ASSERT_EQ(files.readInput(settingsInput, {.what = "the saved settings", .maxBytes = 1000}),
                "tlwPosX \"30\"\n");
      files.prepare();
      files.stream(traceOutput) << "new\n";
      files.put(sheetOutput, "sheet");
      files.put(picture, "picture");
      files.put(settings, "tlwPosX \"40\"\n");
      c.change();
      try {
        files.commit();
        ADD_FAILURE() << "committed";
      } catch (const HostError& error) {
        const std::string message = error.what();
        EXPECT_EQ(message.rfind(pathText(c.named) + ": " + c.said, 0), 0u) << message;
        EXPECT_EQ(message.find("no output was put in place") != std::string::npos,
                  !c.settingsPlaced)
            << message;
      }
    }
#if defined(_WIN32)
    if (held != INVALID_HANDLE_VALUE) CloseHandle(std::exchange(held, INVALID_HANDLE_VALUE));
#else
    pinned.reset();
#endif
    if (std::filesystem::is_regular_file(trace)) {
      EXPECT_EQ(readFile(trace), "old\n");
    }
    if (std::filesystem::exists(sheet)) {
      EXPECT_EQ(readFile(sheet), "theirs");
    }
    if (std::filesystem::exists(config_)) {
      EXPECT_EQ(readFile(config_) == "tlwPosX \"40\"\n", c.settingsPlaced);
    }
    EXPECT_FALSE(std::filesystem::exists(pictures / "frame-1.png"));
    EXPECT_EQ(support::hiddenNames(folder_), std::vector<std::string>{});
  }
#if !defined(_WIN32)
  if (!markable) TALLOWICK_SKIP_UNLESS_CI("this machine cannot mark the trace immutable");
#endif
}

// A staging folder of the pattern is a dead run's leftover only when no live run holds it (on
// Linux its lock, whatever process space its writer ran in, never a process id; on Windows a
// handle that shares no deletion), and only when it is this user's folder under the pattern's
// own name.
TEST_F(RunTransaction, OnlyStagingFoldersNoLiveRunHoldsAreLeftovers) {
  const std::filesystem::path shared = folder_ / "shared";
  std::filesystem::create_directory(shared);
  const auto make = [&](const char* name) {
    std::filesystem::create_directories(shared / name / "out");
    support::writeFile(shared / name / "out" / "frame-0001.png", "left");
    return shared / name;
  };
  make(".tallowick-deadrun00001");
  const std::filesystem::path live = make(".tallowick-liverun00001");
  support::writeFile(shared / ".tallowick-afile0000001", "left");
  make(".tallowick-short");
  make("notes.tallowick-deadrun00001");
  std::vector<std::string> kept{".tallowick-liverun00001", ".tallowick-afile0000001",
                                ".tallowick-short", "notes.tallowick-deadrun00001"};
#if defined(_WIN32)
  const HANDLE held =
      CreateFileW(live.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
#else
  const std::filesystem::path theirs = make(".tallowick-theirs000001");
  ASSERT_EQ(chown(theirs.c_str(), 65534, 65534), 0);
  std::filesystem::create_directory(folder_ / "elsewhere");
  std::filesystem::create_directory_symlink(folder_ / "elsewhere",
                                            shared / ".tallowick-alinkalink01");
  kept.insert(kept.end(), {".tallowick-theirs000001", ".tallowick-alinkalink01"});
  const int held = open(live.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
#endif
  ::RunFiles files;
  files.addFileOrStream("the trace", shared / "t.trace");
  files.prepare();
  EXPECT_EQ(files.leftoversRemoved(), 1u);
#if defined(_WIN32)
  CloseHandle(held);
#else
  close(held);
#endif
  EXPECT_FALSE(std::filesystem::exists(shared / ".tallowick-deadrun00001"));
  for (const std::string& name : kept)
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(shared / name))) << name;
  EXPECT_EQ(readFile(config_), "tlwPosX \"30\"\n");
}

#if !defined(_WIN32)

// A signal that ends the run removes its staging folders as it ends it; SIGKILL leaves them,
// and the next run, finding their lock free, removes them, says so, and commits its own leaving
// none.
TEST_F(RunTransaction, AStagingFolderThatSigkillLeftIsRemovedByTheNextRun) {
  const std::filesystem::path trace = folder_ / "t.trace";
  support::writeFile(trace, "old");
  const auto arguments = [&](const char* module) {
    return std::vector<std::string>{"run",
                                    pathText(scenario_),
                                    "--quiet",
                                    "--module",
                                    module,
                                    "--trace",
                                    pathText(trace),
                                    "--config",
                                    pathText(config_),
                                    "--png",
                                    pathText(folder_ / "pics")};
  };
  // Killed while its module hangs in the draw callback of frame 2, with frame 1 staged.
  support::ProgramStreams hanging;
  hanging.environment = {{"TALLOWICK_TEST_CRASH", "draw"},
                         {"TALLOWICK_TEST_END", "hang"},
                         {"TALLOWICK_TEST_MARK", ""}};
  std::vector<std::string> left;
  for (const int signalNumber : {SIGTERM, SIGINT, SIGKILL}) {
    SCOPED_TRACE(strsignal(signalNumber));
    const std::string mark = support::newMark();
    hanging.environment.back().second = mark;
    support::RunningProgram killed =
        support::startHost(dir_, arguments(MISBEHAVING_MODULE), hanging);
    ASSERT_TRUE(killed.waitForErrors(mark + " misbehaves"));
    killed.signal(signalNumber);
    EXPECT_EQ(killed.wait().signal, signalNumber);
    EXPECT_EQ(readFile(trace), "old");
    EXPECT_FALSE(std::filesystem::exists(folder_ / "pics"));
    left = support::hiddenNames(folder_);
    EXPECT_EQ(left.size(), signalNumber == SIGKILL ? 1u : 0u) << "one staging folder";
  }

  const support::ProgramOutcome committed = support::runHost(dir_, arguments(TALLOWICK_MODULE), {});
  EXPECT_EQ(committed.status, 0) << committed.errors;
  EXPECT_NE(committed.errors.find("note: removed 1 temporary folder left by runs that ended early"),
            std::string::npos)
      << committed.errors;
  EXPECT_EQ(support::hiddenNames(folder_), std::vector<std::string>{});
  EXPECT_NE(readFile(trace), "old");
  EXPECT_TRUE(std::filesystem::is_regular_file(folder_ / "pics" / "frame-0002.png"));
}

// Where the system refuses statx (the system-call filters of older container runtimes), files are
// looked at the plain way, which tells what the run's checks read as statx does.
TEST_F(RunTransaction, ThePlainLookSeesWhatStatxSees) {
  std::filesystem::create_symlink(config_, folder_ / "link.cfg");
  // Another user's, where this one may give it away: an owner that is not root's 0 either way.
  const std::filesystem::path theirs = dir_.write("theirs.cfg", "");
  [[maybe_unused]] const int given = chown(theirs.c_str(), 65534, 65534);
  for (const std::filesystem::path& path :
       {config_, folder_ / "link.cfg", folder_, theirs, std::filesystem::path("/dev/null")}) {
    for (const bool follow : {false, true}) {
      SCOPED_TRACE(pathText(path) + (follow ? ", followed" : ""));
      const std::optional<FileStatus> statx = look(path, follow);
      const std::optional<FileStatus> plain = look(path, follow, true);
      ASSERT_TRUE(statx && plain);
      EXPECT_EQ(plain->type, statx->type);
      EXPECT_EQ(plain->identity, statx->identity);
      EXPECT_EQ(std::tie(plain->mode, plain->owner, plain->group, plain->links, plain->readOnly),
                std::tie(statx->mode, statx->owner, statx->group, statx->links, statx->readOnly));
    }
  }
  EXPECT_FALSE(look(folder_ / "none", true, true));
}

// In a folder that is sticky and writable by all (as /tmp), what another user made there is not
// followed nor written, at any part of the path: a link to a folder, a link to a device, a FIFO,
// a device, a file (however reached). Root's run is the one at risk, and the tests run as root.
TEST_F(RunTransaction, WhatAnotherUserPlantedInASharedFolderIsRefusedAtEveryPart) {
  if (geteuid() != 0) TALLOWICK_SKIP_UNLESS_CI("giving a file to another user takes root");
  const std::filesystem::path shared = folder_ / "shared";
  const std::filesystem::path victim = folder_ / "victim";
  std::filesystem::create_directory(shared);
  ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
  std::filesystem::create_directory(victim);
  const std::string kept = pathText(victim / "victim.cfg");
  support::writeFile(victim / "victim.cfg", "precious\n");
  const auto theirs = [](const std::filesystem::path& path) {
    ASSERT_EQ(lchown(path.c_str(), 65534, 65534), 0);
  };
  std::filesystem::create_symlink(victim, shared / "evil");
  theirs(shared / "evil");
  std::filesystem::create_symlink("/dev/null", shared / "null-link");
  theirs(shared / "null-link");
  ASSERT_EQ(mkfifo((shared / "fifo").c_str(), 0666), 0);
  theirs(shared / "fifo");
  ASSERT_EQ(mknod((shared / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
  theirs(shared / "null");
  // Their file, set-user: replaced, it would stay theirs and run as them.
  support::writeFile(shared / "theirs.txt", "planted\n");
  theirs(shared / "theirs.txt");
  ASSERT_EQ(chmod((shared / "theirs.txt").c_str(), 04755), 0);
  std::filesystem::create_symlink("theirs.txt", shared / "my-link");
  const struct {
    const char* label;
    std::optional<std::filesystem::path> trace;
    std::optional<std::filesystem::path> png;
    std::filesystem::path refused;
    const char* said;
  } cases[] = {
      {"a trace through a folder link",
       shared / "evil" / "victim.cfg",
       {},
       shared / "evil",
       "not followed: a symbolic link that another user made in a shared folder"},
      {"a picture folder through a folder link",
       {},
       shared / "evil" / "pics",
       shared / "evil",
       "not followed: a symbolic link that another user made in a shared folder"},
      {"a trace through a link to a device",
       shared / "null-link",
       {},
       shared / "null-link",
       "not followed: a symbolic link that another user made in a shared folder"},
      {"a trace into their FIFO",
       shared / "fifo",
       {},
       shared / "fifo",
       "cannot write the trace there: a FIFO that another user made in a shared folder"},
      {"a trace into their device",
       shared / "null",
       {},
       shared / "null",
       "cannot write the trace there: a device that another user made in a shared folder"},
      {"a trace onto their file",
       shared / "theirs.txt",
       {},
       shared / "theirs.txt",
       "cannot replace the trace: it belongs to another user in a sticky folder"},
      {"a trace through this user's link to their file",
       shared / "my-link",
       {},
       shared / "my-link",
       "cannot replace the trace: it belongs to another user in a sticky folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    RunOptions options;
    options.trace = c.trace;
    options.png = c.png;
    const std::string message = failure(options);
    EXPECT_EQ(message.rfind(pathText(c.refused) + ": " + c.said, 0), 0u) << message;
  }
  EXPECT_EQ(readFile(victim / "victim.cfg"), "precious\n");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(victim), {}), 1);
  EXPECT_EQ(readFile(shared / "theirs.txt"), "planted\n");
  EXPECT_EQ(support::hiddenNames(shared), std::vector<std::string>{});
}

// From the first rename to the last, a signal that would end the run is held, for the whole
// process, and acts once the last file is in place; one ignored when the host started stays so.
TEST_F(RunTransaction, AnEndingSignalWaitsForTheLastRename) {
  for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) {
    for (const bool ignored : {false, true}) {
      SCOPED_TRACE(std::string(strsignal(signalNumber)) + (ignored ? ", ignored" : ""));
      int pipeEnds[2];
      ASSERT_EQ(pipe(pipeEnds), 0);
      // Each combination gets a process of its own, because the signal is meant to end it and
      // because what is set for a signal holds for the whole process.
      const pid_t child = fork();
      if (child == 0) {
        // Set before the signals are held, as it would be when a host starts, and set outright so
        // that nothing the test program inherited decides the result.
        signal(signalNumber, ignored ? SIG_IGN : SIG_DFL);
        EndingSignalsHeld held;
        // A signal sent to oneself and not held back would act before kill returns, so the child
        // would be dead before it wrote its byte.
        kill(getpid(), signalNumber);
        // Still here: the commit goes on.
        [[maybe_unused]] const ssize_t written = write(pipeEnds[1], "x", 1);
        // With the default action the waiting signal ends the child here, and the next line is not
        // reached. When it is ignored the child goes on to _exit, which skips the exit handlers
        // and the buffered output copied from the parent.
        held.release();
        _exit(0);
      }
      // The parent gives up its own writing end first. If the child dies without writing, no
      // writer is left and the read below returns 0 instead of waiting for ever.
      close(pipeEnds[1]);
      char got = 0;
      EXPECT_EQ(read(pipeEnds[0], &got, 1), 1) << "ended while held";
      close(pipeEnds[0]);
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      // The byte has shown that the child outlived the signal; the status shows what came after
      // the release. An ignored signal must leave exit status 0, and any other must be the very
      // signal that ended the child, so one that was held and then lost would fail here.
      if (ignored) {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
      } else {
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signalNumber) << status;
      }
    }
  }
}

#endif

}  // namespace
