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
#include "host/files/FileReplacement.h"

// Every file a run reads and writes, as one transaction. The run names its inputs and outputs
// first; prepare() resolves each path once and refuses, naming the path and the reason, before
// anything is drawn: two outputs that are one file, an output that is an input, an output this
// user cannot make or replace, a name too long for its temporary file. While the run plays, each
// file output is written to its own exclusive temporary file beside its target, and no target
// changes; commit() puts them all in place at the end, in the order they were named, and flushes
// their folders. A run that ends any other way (an error, a signal, a crash) removes every
// temporary file and every folder it made that is still empty: a failed run changes no file.
//
// Streams are written in place and never replaced: `-` (standard output), /dev/stdout,
// /dev/stderr, /dev/fd/N and /proc/self/fd/N, and a FIFO or a character device named on purpose
// (on Windows, NUL), for the outputs that may be streams (the trace).
class RunFiles {
 public:
  RunFiles();
  ~RunFiles();
  RunFiles(const RunFiles&) = delete;
  RunFiles& operator=(const RunFiles&) = delete;

  // An input, by what it is ("the scenario") and where; one that does not exist is none. An
  // output named the same (the saved settings, read and rewritten) may be that input.
  void addInput(std::string what, const std::filesystem::path& path);
  // An input read from standard input, known by what standard input is.
  void addStandardInput(std::string what);

  // An output that only a file may be; `-` and every other stream are refused. Returns its
  // number. The spelling is checked at once (an empty path, a stream, a Windows device name);
  // the rest by prepare(). One put in place `last` follows all others (the saved settings, which
  // say what the run's other files were made with). Throws HostError (kBadInput).
  std::size_t addFile(std::string what, const std::filesystem::path& path, bool last = false);
  // An output that may be a stream, as above.
  std::size_t addFileOrStream(std::string what, const std::filesystem::path& path);
  // A folder that a group of file outputs goes into, made by prepare() if need be (through a
  // symlink to a folder that does not exist yet, the folder it names).
  void addFolder(std::string what, const std::filesystem::path& path);

  // Checks everything and makes what the run writes into: folders, and temporary files (for a
  // large group of outputs in one folder, the first now and the others as they are written).
  // Removes the leftovers of dead runs from the outputs' folders. Throws HostError (kBadInput).
  void prepare();
  // How many leftovers of dead runs prepare() removed.
  std::size_t leftoversRemoved() const { return leftovers_; }

  // The output written piece by piece (a trace); failures are reported by commit().
  std::ostream& stream(std::size_t output);
  // The output's whole content, written and flushed at once (a picture, the sheet, the settings).
  void put(std::size_t output, std::string_view bytes);
  // The output stays as it is: nothing to write (saved settings that did not change).
  void leaveAsItIs(std::size_t output);
  // How many names (hard links) a file output's target had, 0 when it is new or a stream.
  std::uintmax_t linkCount(std::size_t output) const;

  // Puts every written file in place and flushes the folders. Throws HostError (kBadInput); one
  // that fails midway says which outputs are in place and which are not.
  void commit();

 private:
  struct Output;
  struct Folder {
    std::string what;
    std::filesystem::path named;
    std::vector<std::filesystem::path> made;  // outermost first
  };
  std::size_t add(std::string what, const std::filesystem::path& path, bool streamAllowed,
                  bool last);
  void makeFolder(Folder& folder);
  void discard();

  std::vector<std::pair<std::string, std::filesystem::path>> inputs_;
  std::optional<std::string> standardInput_;
  std::vector<std::unique_ptr<Output>> outputs_;
  std::vector<Folder> folders_;
  std::size_t leftovers_ = 0;
  bool committed_ = false;
};
