#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "host/files/FileIdentity.h"
#include "host/files/InputFile.h"
#include "host/files/ResolvedPath.h"

// Every file a run reads and writes, as one transaction (host/files/README.md says what is
// refused when).
//
// An output is, in turn:
//   planned  named by addFile() / addFileOrStream() / addFolder(); its spelling checked;
//   checked  prepare() resolved it once and checked it against every input and output: a file
//            to replace, staged in the staging folder of its folder, made once every output is
//            checked; a stream written in place (`-` is descriptor 1, as /dev/stdout is); or a
//            discard (Windows's NUL);
//   staged   stream() or put() wrote it into its staging folder, closed as soon as complete:
//            no target changes;
//   placed   commit() checked everything again, then renamed each staged file over its target,
//            a rewritten input's (the saved settings) first, looked at once more just before;
//   discarded from any state before placed, when the run ends any other way: the staging
//            folders go (on an ending signal, by its handler), and no folder was made.
//
// Calling sequence: addInput()/readInput(), add outputs, prepare() before the first frame,
// stream()/put()/leaveAsItIs() while the run plays, commit() at its end.
class RunFiles {
 public:
  RunFiles();
  ~RunFiles();
  RunFiles(const RunFiles&) = delete;
  RunFiles& operator=(const RunFiles&) = delete;

  // An input, by what it is ("the scenario") and where. Returns its number.
  std::size_t addInput(std::string what, const std::filesystem::path& path);
  // An input read from standard input, known by what standard input is.
  void addStandardInput(std::string what);
  // Reads the input (nullopt when it does not exist) and remembers what it was, so that commit()
  // places nothing if it changed during the run.
  std::optional<std::string> readInput(std::size_t input, const InputKind& kind);

  // An output that only a file may be. Returns its number. `mayReplace`: the input that it
  // rewrites, as the saved settings rewrite the file they were read from.
  std::size_t addFile(std::string what, const std::filesystem::path& path,
                      std::optional<std::size_t> mayReplace = std::nullopt);
  // An output that may be a stream, as above.
  std::size_t addFileOrStream(std::string what, const std::filesystem::path& path);
  // A folder that the file outputs added after it go into, made at the commit if need be.
  void addFolder(std::string what, const std::filesystem::path& path);

  // Checks everything, then makes the staging folders; removes dead runs' staging folders from
  // the folders that receive outputs, and says how many.
  void prepare();
  std::size_t leftoversRemoved() const { return leftovers_; }

  // The output written piece by piece (a trace); failures are reported by commit().
  std::ostream& stream(std::size_t output);
  // The output's whole content, written and flushed at once (a picture, the sheet, the settings).
  void put(std::size_t output, std::string_view bytes);
  // The output stays as it is: nothing to write (saved settings that did not change).
  void leaveAsItIs(std::size_t output);
  // How many names (hard links) a file output's target had, 0 when it is new or a stream.
  std::uintmax_t linkCount(std::size_t output) const;
  // Which file a file output's target is, as prepare() found it.
  WriteTarget target(std::size_t output) const;

  // Puts every written file in place and flushes the folders; a failure midway says which
  // outputs are in place and which are not.
  void commit();

 private:
  struct Input;
  struct Output;
  struct Folder;
  struct Receiving;
  std::size_t add(std::string what, const std::filesystem::path& path, bool streamAllowed,
                  std::optional<std::size_t> mayReplace);
  // The folder that receives an output, checked once: one that exists, that this user may write
  // in and that a rename may change.
  std::size_t receiving(const std::filesystem::path& folder, const Output& output);
  // Throws HostError when the input changed since readInput().
  void checkAgain(const Input& input) const;

  std::vector<std::unique_ptr<Input>> inputs_;
  std::optional<std::string> standardInput_;
  std::vector<std::unique_ptr<Output>> outputs_;
  std::vector<std::unique_ptr<Folder>> folders_;
  std::vector<std::unique_ptr<Receiving>> receiving_;
  std::size_t leftovers_ = 0;
};
