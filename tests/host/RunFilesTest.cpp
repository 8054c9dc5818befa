// A run never damages the user's files: no output lands on an input, and a run that cannot write
// its outputs fails before the first frame, leaving every file and folder as it was.

#include <gtest/gtest.h>

#include <set>

#include "host/cli/Commands.h"
#include "host/common/HostError.h"
#include "host/common/PathText.h"
#include "support/Files.h"
#include "support/RunRefusal.h"
#include "support/TempDir.h"

#if !defined(_WIN32)
#include <sys/stat.h>

#include "host/picture/Image.h"
#include "host/picture/PngFile.h"
#include "host/picture/text/EmbeddedFont.h"
#endif

namespace {

using support::readFile;
using support::TempDir;

// Hands runs to support::runRefusal on copies in a temporary folder, and checks both the message
// that refuses them and that the folder is left unchanged. The base fixture lays down a scenario,
// a module and a config; a test adds its own obstacles, then turns the rows of a table into
// RunOptions and passes them to failure(). Contents or the set of paths are taken before the loop
// and compared after it, so the rows of a table share one folder. The tests that need symbolic
// links, FIFOs or pictures use a second fixture built on the first.
constexpr const char* kScenario =
    R"({"canvas": [64, 36], "players": [{"name": "A"}], "cars": [{"player": 0}],
        "camera": {"follows": 0}, "frames": [{}, {}]})";

// Every file and folder under `folder`, to see that a refused run made or left none.
std::set<std::filesystem::path> everything(const std::filesystem::path& folder) {
  // A folder is walked in no fixed order; the sorted set lets two snapshots be compared with ==.
  std::set<std::filesystem::path> paths;
  // The walk does not follow links to folders, so a link counts as one entry and what it points to
  // is not listed through it. `folder` itself is not in the set.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
    paths.insert(entry.path());
  return paths;
}

// GoogleTest makes a new object of this class for each test, so what one test adds to the folder
// is gone for the next.
class RunFiles : public ::testing::Test {
 protected:
  // The members below are initialised before this body runs, so the folder is already there for
  // the three files.
  RunFiles() {
    // A copy, so that a run that wrongly wrote over its module would damage only this one.
    std::filesystem::copy_file(TALLOWICK_MODULE, module_);
    support::writeFile(scenario_, kScenario);
    // One setting only. A run that saved its settings would write others too, so finding this
    // exact text later shows that nothing was saved.
    support::writeFile(config_, "tlwPosX \"30\"\n");
  }

  // Runs with the copies above; the error's message, or "" when the run succeeded.
  std::string failure(RunOptions options) {
    // `options` is the caller's by value. The scenario and the module are set here for all cases,
    // while the config stays with the caller, since some rows vary it.
    options.scenario = scenario_;
    options.module = module_;
    options.quiet = true;
    return support::runRefusal(options);
  }

  // Declared first because members are initialised in order of declaration: folder_ is made inside
  // this folder, and the paths after it are built from folder_.
  TempDir dir_;
  // Every path of a run has characters outside ASCII, which Windows keeps in wide strings.
  std::filesystem::path folder_ = support::makeNonAsciiFolder(dir_.path());
  std::filesystem::path scenario_ = folder_ / "s.json";
  std::filesystem::path module_ = folder_ / std::filesystem::path(TALLOWICK_MODULE).filename();
  std::filesystem::path config_ = folder_ / "a.cfg";
};

// Five names for three inputs. The check has to go by which file a path reaches, since comparing
// the text of the paths would miss two of them.
TEST_F(RunFiles, NoOutputIsWrittenOverAnInputHoweverItIsNamed) {
  // A hard link is a second name of the same file, with no link to resolve: only the file's
  // identity gives it away.
  std::filesystem::create_hard_link(scenario_, folder_ / "hard.json");
  // On POSIX systems `sub/../s.json` leads to the scenario only if `sub` exists.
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
  };
  const std::string before[] = {readFile(scenario_), readFile(module_), readFile(config_)};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    RunOptions options;
    options.trace = c.trace;
    // The settings are read and also saved at the end, so this file is an input of the run that
    // the trace must not land on. The last row aims at it.
    options.config = config_;
    const std::string message = failure(options);
    // rfind with position 0 tests for a prefix: it gives 0 when the message starts so, and npos
    // otherwise, as for the "" of a run that succeeded. The path must appear as it was given,
    // `sub/..` included.
    EXPECT_EQ(message.rfind(pathText(c.trace) + ": the trace would overwrite " + c.overwritten, 0),
              0u)
        << message;
  }
  const std::string after[] = {readFile(scenario_), readFile(module_), readFile(config_)};
  // The index tells which input changed: 0 the scenario, 1 the module, 2 the config. EXPECT_TRUE
  // on the comparison keeps the module's bytes out of a failure's output.
  for (std::size_t i = 0; i < std::size(before); ++i)
    EXPECT_TRUE(before[i] == after[i]) << "input " << i << " changed";
}

// Each row has one fault in its outputs. The rows run in the same folder, and a file left by any
// of them shows in the comparison at the end.
TEST_F(RunFiles, ARunThatCannotWriteItsOutputsFailsBeforeWritingAny) {
  const std::filesystem::path readOnly = folder_ / "read-only.cfg";
  support::writeFile(readOnly, "tlwPosX \"30\"\n");
  // Only after the text is written, as the file could then no longer be opened for writing by an
  // ordinary user. The other permission bits stay.
  std::filesystem::permissions(readOnly,
                               std::filesystem::perms::owner_write |
                                   std::filesystem::perms::group_write |
                                   std::filesystem::perms::others_write,
                               std::filesystem::perm_options::remove);
  const struct {
    const char* label;
    std::filesystem::path config;
    std::filesystem::path trace;
    // The start of the expected message. The row with the long name stops after the folder,
    // leaving out the system's reason. That name has 242 characters (240 and ".t"), within the
    // usual limit of 255, so the refusal is about the temporary file's name and not its own.
    std::string message;
  } cases[] = {
    {"a read-only config", readOnly, folder_ / "t.trace",
     pathText(readOnly) + ": cannot replace the saved settings: the file is marked read-only"},
    {"a config in no folder", folder_ / "none" / "a.cfg", folder_ / "t.trace",
     pathText(folder_ / "none" / "a.cfg") +
         ": cannot make a temporary file for the saved settings in " + pathText(folder_ / "none") +
         ": No such file or directory"},
    {"a trace in no folder", config_, folder_ / "none" / "t.trace",
     pathText(folder_ / "none" / "t.trace") + ": cannot make a temporary file for the trace in " +
         pathText(folder_ / "none") + ": No such file or directory"},
    {"a trace and a config that are one new file", folder_ / "new.cfg", folder_ / "new.cfg",
     pathText(folder_ / "new.cfg") + ": the saved settings and the trace (" +
         pathText(folder_ / "new.cfg") + ") are one file"},
    {"a config that is standard output", "-", folder_ / "t.trace",
     "-: cannot write the saved settings there: it is a stream"},
    {"an empty trace", config_, "", "the trace: an empty path names no file"},
    {"a name too long for its temporary file", config_, folder_ / (std::string(240, 'a') + ".t"),
     pathText(folder_ / (std::string(240, 'a') + ".t")) +
         ": cannot make a temporary file for the trace in " + pathText(folder_)},
#if defined(_WIN32)
    {"a config that is a device", folder_ / "NUL", folder_ / "t.trace",
     pathText(folder_ / "NUL") + ": cannot write the saved settings there: NUL is a device"},
    {"a trace that is the console", config_, "CON",
     "CON: cannot write the trace there: CON is a device"},
    {"a config in a stream of a file", folder_ / "a.cfg::$DATA", folder_ / "t.trace",
     pathText(folder_ / "a.cfg::$DATA") + ": cannot write the saved settings there: a name with"},
#endif
  };
  // Taken once the test's own files are in place, and from the top folder rather than folder_, so
  // that a stray file beside folder_ is seen too.
  const std::set<std::filesystem::path> made = everything(dir_.path());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    RunOptions options;
    options.config = c.config;
    // The empty path is set like the others, so the run sees a trace asked for without a name,
    // which differs from no trace asked for.
    options.trace = c.trace;
    const std::string message = failure(options);
    EXPECT_EQ(message.rfind(c.message, 0), 0u) << message;
  }
  // The set of paths cannot show a file rewritten under its own name, so the contents are compared
  // as well.
  EXPECT_EQ(readFile(readOnly), "tlwPosX \"30\"\n");
  EXPECT_EQ(readFile(config_), "tlwPosX \"30\"\n");
  // Nothing but what the test made: no trace, no temporary file anywhere.
  EXPECT_EQ(everything(dir_.path()), made);
}

#if !defined(_WIN32)

// Symbolic links, FIFOs and pictures: what the Windows host cannot make or has not.
class RunFilesWithPictures : public RunFiles {
 protected:
  // The base's constructor has finished by now, so folder_ exists and holds the scenario, the
  // module and the config.
  RunFilesWithPictures() {
    support::writeFile(font_, embeddedFont());
    Image picture;
    picture.resize(4, 2);
    support::writeFile(background_, encodePng(picture));
  }

  std::filesystem::path font_ = folder_ / "font.ttf";
  std::filesystem::path background_ = folder_ / "shot.png";
};

TEST_F(RunFilesWithPictures, NoOutputIsWrittenOverAnInputThroughALinkOrAsAPicture) {
  // A relative target is looked up from the link's own folder, so the bare file name finds the
  // module beside it.
  std::filesystem::create_symlink(module_.filename(), folder_ / "module-link.so");
  std::filesystem::create_directory(folder_ / "frames");
  // The name a run gives its first picture, so asking for pictures in `frames` is enough to aim at
  // this file.
  std::filesystem::copy_file(background_, folder_ / "frames" / "frame-0001.png");
  const struct {
    const char* label;
    // An empty optional leaves the option unset: the first row asks for no pictures, the last for
    // no trace.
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
    // The font goes with pictures only, so the first row runs without one.
    if (c.png) options.font = font_;
    const std::string message = failure(options);
    // In some rows a trace would do the overwriting, in another a picture, so only the words they
    // share are looked for.
    EXPECT_NE(message.find(std::string("would overwrite ") + c.overwritten), std::string::npos)
        << message;
    // Two rows name this folder for their pictures. Looking after each row ties a folder made too
    // early to the row that made it.
    EXPECT_FALSE(std::filesystem::exists(folder_ / "pictures"));
  }
  const std::string after[] = {readFile(module_), readFile(font_), readFile(background_),
                               readFile(folder_ / "frames" / "frame-0001.png")};
  for (std::size_t i = 0; i < std::size(before); ++i)
    EXPECT_TRUE(before[i] == after[i]) << "input " << i << " changed";
}

TEST_F(RunFilesWithPictures, ARunThatCannotWriteItsOutputsFailsBeforeDrawingAndLeavesNoFolder) {
  const std::filesystem::path readOnly = folder_ / "read-only.cfg";
  support::writeFile(readOnly, "tlwPosX \"30\"\n");
  ASSERT_EQ(chmod(readOnly.c_str(), 0444), 0);
  // Opening a FIFO to read normally blocks until a writer comes, and none does here: a run that
  // simply opened this one would hang.
  ASSERT_EQ(mkfifo((folder_ / "fifo.cfg").c_str(), 0600), 0);
  // A folder in the place of the second picture, while the first one's name is free. The scenario
  // has two frames, so a run that checked each picture only when writing it would leave
  // frame-0001.png behind.
  std::filesystem::create_directories(folder_ / "frames" / "frame-0002.png");
  // No folder can be made under a regular file, so `a-file/out` fails as a picture folder.
  const std::filesystem::path aFile = folder_ / "a-file";
  support::writeFile(aFile, "");
  // The user's link to a folder that is not there yet: followed, and left as it was.
  std::filesystem::create_symlink("missing/pictures", folder_ / "pictures-link");
  std::filesystem::create_directory(folder_ / "fifo-frames");
  ASSERT_EQ(mkfifo((folder_ / "fifo-frames" / "frame-0001.png").c_str(), 0600), 0);
  // Not made here, so it would show in the last comparison if a refused run made it.
  const std::filesystem::path out = folder_ / "out";
  const struct {
    const char* label;
    std::filesystem::path config;
    std::filesystem::path trace;
    std::filesystem::path png;
    std::optional<std::filesystem::path> sheet;
    std::string message;
  } cases[] = {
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
       (folder_ / "none" / "t.trace").string() + ": cannot make a temporary file for the trace"},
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
  };
  // The link to the missing folder is in this set as itself. Had a run made `missing/pictures`
  // through it, the new folders would be listed as paths of their own.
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
  // is_symlink looks at the link and not at its target; exists() would be false here, as the
  // target is missing.
  EXPECT_TRUE(std::filesystem::is_symlink(folder_ / "pictures-link"));
  // Nothing but what the test made: no folder, no frame, no trace, no temporary file anywhere.
  EXPECT_EQ(everything(dir_.path()), made);
}

#endif

}  // namespace
