#include "host/files/RunFiles.h"

#include <algorithm>
#include <cerrno>
#include <map>
#include <set>
#include <streambuf>
#include <variant>

#include "host/common/HostError.h"
#include "host/common/MessageText.h"
#include "host/common/SystemReason.h"
#include "host/files/EndingSignalsHeld.h"
#include "host/files/InputFileReading.h"
#include "host/files/OutputStream.h"
#include "host/files/Refuse.h"
#include "host/files/ResolvedPath.h"
#include "host/files/Staging.h"

struct RunFiles::Input {
  std::string what;
  std::filesystem::path path;
  // Set by readInput(): what the file was, for the commit's second look. The file, its size, its
  // modification time and its content: anything less would miss an edit that kept one of them.
  std::optional<FileStamp> stamp;
  std::optional<std::string> content;
};

// A folder of pictures: the nearest folder of it that exists, and the names still to be made
// below it, outermost first, which arrive whole at the commit.
struct RunFiles::Folder {
  std::string what;
  std::filesystem::path named;
  std::filesystem::path resolved;
  std::filesystem::path base;
  std::filesystem::path missing;
};

// A folder that receives outputs, as it was found before the first frame, and its staging folder.
struct RunFiles::Receiving {
  std::filesystem::path folder;
  std::optional<FileIdentity> identity;
  std::optional<LiveStaging> staging;
  std::vector<std::filesystem::path> made;  // the folders to be made, staged whole
  std::set<std::filesystem::path> placed;   // those of them in place
  ~Receiving() {
    if (staging) removeStagingFolder(staging->slot);
  }
};

// A file that replaces its target: where it is staged, and what it replaces.
struct Staged {
  std::size_t receiving;
  std::filesystem::path target;
  std::optional<FileStatus> found;  // the target when checked; nullopt when it was not there
  std::filesystem::path inStaging;  // its path in the staging folder
  std::filesystem::path at;         // its path, once the staging folder is made
  std::filesystem::path madeWith;   // the folder to be made that it arrives in, if any
  enum class State { planned, written, finished, leftAsItIs } state = State::planned;
  std::string failure;  // the first write's
};

// An output written nowhere: on Windows, NUL.
struct Discard {};

// An output; a stream()'s bytes gather in its buffer on their way to what it is.
struct RunFiles::Output : std::streambuf {
  std::string what;
  std::filesystem::path named;
  bool streamAllowed = false;
  std::optional<std::size_t> mayReplace;
  std::optional<std::size_t> folder;  // the addFolder() it goes into
  // What prepare() found it to be; nothing before.
  std::variant<std::monostate, Staged, OutputStream, Discard> is;
  WriteTarget target;
  std::vector<char> buffer;
  std::unique_ptr<std::ostream> out;

  Staged* staged() { return std::get_if<Staged>(&is); }
  const Staged* staged() const { return std::get_if<Staged>(&is); }
  std::string name() const { return named == "-" ? "standard output" : pathInMessage(named); }
  bool toPlace() const {
    return staged() != nullptr && staged()->state != Staged::State::leftAsItIs;
  }
  void write(std::string_view bytes) {
    if (Staged* file = staged()) {
      // A bug of the host's, never of the user's: said, not lost.
      if (file->state == Staged::State::finished) {
        refuse(named, "cannot write " + what, "written after it was finished",
               HostError::kUnexpected);
      }
      if (file->failure.empty())
        file->failure = addToStaged(file->at, bytes, file->state == Staged::State::planned);
      file->state = Staged::State::written;
    }
    if (OutputStream* stream = std::get_if<OutputStream>(&is)) stream->write(bytes);
  }
  // Flushes the staged file to disk with the target's permission bits, owner and group.
  void finish() {
    Staged* file = staged();
    if (file == nullptr || file->state == Staged::State::finished) return;
    if (file->state == Staged::State::planned) write({});
    if (file->failure.empty()) file->failure = finishStaged(file->at, file->found);
    if (!file->failure.empty()) refuse(named, "cannot write " + what, file->failure);
    file->state = Staged::State::finished;
  }
  // Throws HostError when the target is no longer what it was: the same file, or still absent.
  void check() const {
    const Staged& file = *staged();
    const std::optional<FileStatus> now = lookAt(file.target);
    // A file's number may be given again to what replaced it: a folder is never the file.
    if (now ? file.found && now->type == FileStatus::Type::file &&
                  now->identity == file.found->identity
            : !file.found)
      return;
    const std::string how =
        now ? (file.found ? "another file is there now" : "a file was made there")
            : "it was removed";
    refuse(named, what + " changed during the run", how + "; no output was put in place");
  }
  // Writes what the buffer holds and empties it.
  int sync() override {
    write({pbase(), static_cast<std::size_t>(pptr() - pbase())});
    setp(buffer.data(), buffer.data() + buffer.size());
    return 0;
  }
  int_type overflow(int_type c) override {
    sync();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }
};

RunFiles::RunFiles() = default;

// Whatever was not placed is discarded: the staging folders go with what they hold.
RunFiles::~RunFiles() = default;

std::size_t RunFiles::addInput(std::string what, const std::filesystem::path& path) {
  auto input = std::make_unique<Input>();
  input->what = std::move(what);
  input->path = path;
  inputs_.push_back(std::move(input));
  return inputs_.size() - 1;
}

void RunFiles::addStandardInput(std::string what) {
  standardInput_ = std::move(what);
}

std::optional<std::string> RunFiles::readInput(std::size_t index, const InputKind& kind) {
  Input& input = *inputs_[index];
  input.content = readInputFileIfPresent(input.path, kind, &input.stamp.emplace());
  return input.content;
}

std::size_t RunFiles::addFile(std::string what, const std::filesystem::path& path,
                              std::optional<std::size_t> mayReplace) {
  return add(std::move(what), path, false, mayReplace);
}

std::size_t RunFiles::addFileOrStream(std::string what, const std::filesystem::path& path) {
  return add(std::move(what), path, true, std::nullopt);
}

std::size_t RunFiles::add(std::string what, const std::filesystem::path& path, bool streamAllowed,
                          std::optional<std::size_t> mayReplace) {
  if (path.empty()) refuse(what + ": an empty path names no file; name one");
  if (path == "-" && !streamAllowed)
    refuse(path, "cannot write " + what + " there", onlyAFile(what));
  checkOutputName(path, what, streamAllowed);
  auto output = std::make_unique<Output>();
  output->what = std::move(what);
  output->named = path;
  output->streamAllowed = streamAllowed;
  output->mayReplace = mayReplace;
  if (!folders_.empty() && folderOf(path) == folders_.back()->named)
    output->folder = folders_.size() - 1;
  outputs_.push_back(std::move(output));
  return outputs_.size() - 1;
}

void RunFiles::addFolder(std::string what, const std::filesystem::path& path) {
  if (path.empty()) refuse(what + ": an empty path names no folder; name one");
  if (path == "-") refuse(path, "cannot make " + what + " there", "it is a stream, not a folder");
  auto folder = std::make_unique<Folder>();
  folder->what = std::move(what);
  folder->named = path;
  folders_.push_back(std::move(folder));
}

std::size_t RunFiles::receiving(const std::filesystem::path& folder, const Output& output) {
  const std::filesystem::path key = placeKey(folder);
  for (std::size_t i = 0; i < receiving_.size(); ++i) {
    if (placeKey(receiving_[i]->folder) == key) return i;
  }
  const std::string cannot = "cannot write " + output.what + " in " + pathInMessage(folder);
  std::string failure;
  const std::optional<FileStatus> found = lookAt(folder, &failure);
  // Only a folder of pictures is made; a file's folder is the user's to make.
  if (!found && failure.empty())
    refuse(output.named, cannot, "the folder does not exist and is not made; make it first");
  if (!found) refuse(output.named, cannot, failure);
  if (found->type != FileStatus::Type::folder) refuse(output.named, cannot, systemReason(ENOTDIR));
  // A staging folder can be made in an append-only folder, but neither renamed out of nor
  // removed.
  if (!found->pinned.empty())
    refuse(output.named, cannot,
           "the folder is " + found->pinned + ", so no file in it can be replaced");
  if (const std::string why = cannotWriteIn(folder); !why.empty())
    refuse(output.named, cannot, why);
  auto made = std::make_unique<Receiving>();
  made->folder = folder;
  made->identity = found->identity;
  receiving_.push_back(std::move(made));
  return receiving_.size() - 1;
}

void RunFiles::prepare() {
  for (const std::unique_ptr<Folder>& folder : folders_) {
    const ResolvedPath resolved = resolvePath(folder->named);
    const std::string cannot = "cannot make " + folder->what;
    if (resolved.descriptor)
      refuse(folder->named, cannot + " there", "it is a stream, not a folder");
    if (const std::string why = tooLongForTheSystem(resolved.path); !why.empty())
      refuse(folder->named, cannot + " there", why);
    folder->resolved = resolved.path;
    folder->base = resolved.path;
    // Up to the nearest folder that exists.
    std::string failure;
    for (std::optional<FileStatus> found; !(found = lookAt(folder->base, &failure));) {
      const bool top = folder->base == "." || folder->base == folder->base.parent_path();
      if (!failure.empty()) refuse(folder->named, cannot, failure);
      if (top || folder->base.filename() == "..")
        refuse(folder->named, cannot, systemReason(ENOENT));
      folder->missing = folder->missing.empty() ? folder->base.filename()
                                                : folder->base.filename() / folder->missing;
      folder->base = folderOf(folder->base);
    }
  }
  struct Known {
    std::size_t input;
    std::string named;
    FileIdentity identity;
  };
  std::vector<Known> inputs;
  for (std::size_t i = 0; i < inputs_.size(); ++i) {
    const Input& input = *inputs_[i];
    // An input that was read is known by the look that read it.
    if (const std::optional<FileIdentity> identity =
            input.stamp ? input.stamp->identity : identifyFile(input.path))
      inputs.push_back({i, input.what + " (" + pathInMessage(input.path) + ")", *identity});
  }
  if (standardInput_) {
    if (const std::optional<FileIdentity> identity = identifyOpenFile(0))
      inputs.push_back({inputs_.size(), *standardInput_ + " (standard input)", *identity});
  }
  // A file that standard output or error is, is written there already: no output may be it.
  std::vector<std::pair<FileIdentity, std::string>> standardStreams;
  for (const auto& [fd, name] : {std::pair{1, "standard output"}, {2, "standard error"}}) {
    if (const std::optional<FileIdentity> identity = identifyOpenFile(fd))
      standardStreams.emplace_back(*identity, name);
  }
  // Looked up, not compared pairwise: a run of many frames has as many pictures.
  std::map<WriteTarget, const Output*> byTarget;
  for (const std::unique_ptr<Output>& each : outputs_) {
    Output& output = *each;
    const Folder* folder = output.folder ? folders_[*output.folder].get() : nullptr;
    // A file in a folder that the run may make is found below that folder's target, which may
    // not exist yet.
    const std::filesystem::path path =
        folder ? folder->resolved / output.named.filename() : output.named;
    // `-` is descriptor 1, as /dev/stdout is.
    ResolvedPath resolved;
    if (output.named == "-") {
      resolved.path = output.named;
      resolved.descriptor = 1;
    } else {
      resolved = resolvePath(path);
    }
    if (const std::string why = tooLongForTheSystem(resolved.path); !why.empty())
      refuse(output.named, "cannot write " + output.what + " there", why);
    if (std::optional<OutputStream> stream =
            OutputStream::open(resolved, output.named, output.what, output.streamAllowed)) {
      output.target.identity = stream->identity();
      output.is.emplace<OutputStream>(std::move(*stream));
    } else if (discards(resolved)) {
      output.is.emplace<Discard>();
    } else {
      Staged file;
      file.target = resolved.path;
      file.found = resolved.found;
      file.inStaging = resolved.path.filename();
      // A file in a folder to be made (a picture, or the sheet beside them) arrives with it.
      const Folder* toMake = nullptr;
      for (const std::unique_ptr<Folder>& each : folders_) {
        if (!each->missing.empty() && placeKey(each->resolved) == placeKey(folderOf(file.target)))
          toMake = each.get();
      }
      if (toMake != nullptr) {
        file.receiving = receiving(toMake->base, output);
        file.madeWith = *toMake->missing.begin();
        file.inStaging = toMake->missing / file.inStaging;
        std::vector<std::filesystem::path>& made = receiving_[file.receiving]->made;
        if (std::find(made.begin(), made.end(), toMake->missing) == made.end())
          made.push_back(toMake->missing);
      } else {
        file.receiving = receiving(folderOf(resolved.path), output);
      }
      if (const std::optional<FileStatus>& found = resolved.found) {
        const std::string replace = "cannot replace " + output.what;
        const auto keep = [&](const std::string& why) {
          refuse(output.named, replace, why + "; it is left as it is");
        };
        if (found->type == FileStatus::Type::folder)
          refuse(output.named, replace, "it is a folder, not a file");
        // A FIFO, a device (on Windows NUL, CON) or a pipe is no file to replace.
        if (found->type != FileStatus::Type::file) keep("it is not a regular file");
        // Root may write anything; the owner's mark is respected all the same.
        if (found->readOnly) keep("the file is marked read-only");
        // What no rename may replace would fail at the commit, after other files were placed.
        if (!found->pinned.empty())
          keep("it is " + found->pinned + ", which no rename may replace");
        // Replaced, one that another user planted would keep its owner, and could keep a
        // set-user bit.
        if (resolved.planted) keep("it belongs to another user in a sticky folder");
        if (const std::string why = cannotReplace(resolved); !why.empty()) keep(why);
      }
      output.is.emplace<Staged>(std::move(file));
      output.target = writeTargetOf(resolved);
      for (const auto& [identity, name] : standardStreams) {
        if (output.target.identity == identity)
          refuse(output.named, output.what + " and " + name + " are one file", "name two files");
      }
    }
    for (const Known& input : inputs) {
      if (output.target.identity == input.identity && output.mayReplace != input.input)
        refuse(output.named, output.what + " would overwrite " + input.named, "name another file");
    }
    if (output.target == WriteTarget{}) continue;  // a pipe or a terminal, or nothing
    if (const auto [earlier, isNew] = byTarget.emplace(output.target, &output); !isNew) {
      refuse(output.named,
             output.what + " and " + earlier->second->what + " (" + earlier->second->name() +
                 ") are one file",
             "name two files");
    }
  }
  // Everything is checked: the staging folders are made, a dead run's swept first.
  for (const std::unique_ptr<Receiving>& folder : receiving_) {
    leftovers_ += sweepStagingFolders(folder->folder);
    folder->staging = makeStagingFolder(folder->folder);
    for (const std::filesystem::path& made : folder->made) {
      std::error_code error;
      if (!std::filesystem::create_directories(folder->staging->path / made, error) && error)
        refuse(folder->staging->path / made, "cannot make the folder", error.message());
    }
  }
  for (const std::unique_ptr<Output>& output : outputs_) {
    if (Staged* file = output->staged())
      file->at = receiving_[file->receiving]->staging->path / file->inStaging;
  }
}

std::ostream& RunFiles::stream(std::size_t index) {
  Output& output = *outputs_[index];
  if (!output.out) {
    output.buffer.resize(1 << 16);
    output.sync();
    output.out = std::make_unique<std::ostream>(&output);
  }
  return *output.out;
}

void RunFiles::put(std::size_t index, std::string_view bytes) {
  Output& output = *outputs_[index];
  output.write(bytes);
  output.finish();
}

void RunFiles::leaveAsItIs(std::size_t index) {
  Output& output = *outputs_[index];
  if (Staged* file = output.staged()) {
    if (file->state != Staged::State::planned) {
      std::error_code ignored;
      std::filesystem::remove(file->at, ignored);
    }
    file->state = Staged::State::leftAsItIs;
  }
}

std::uintmax_t RunFiles::linkCount(std::size_t index) const {
  const Staged* file = outputs_[index]->staged();
  return file && file->found ? file->found->links : 0;
}

WriteTarget RunFiles::target(std::size_t index) const {
  return outputs_[index]->target;
}

void RunFiles::checkAgain(const Input& input) const {
  if (!input.stamp) return;
  bool changed = true;  // unless it reads as it did
  try {
    FileStamp now;
    changed =
        readInputFileIfPresent(input.path, {.what = input.what, .maxBytes = kMaxTextInputBytes},
                               &now) != input.content ||
        now != *input.stamp;
  } catch (const HostError&) {
  }
  if (changed) {
    refuse(input.path, input.what + " changed during the run",
           "no output was put in place; run again to start from what the file holds now");
  }
}

void RunFiles::commit() {
  // However the commit ends, the staging folders go with it.
  struct Clear {
    std::vector<std::unique_ptr<Receiving>>& receiving;
    ~Clear() { receiving.clear(); }
  } clear{receiving_};
  // Everything is on disk and every stream flushed before the first file is put in place: a
  // failure up to here leaves every target as it was.
  for (const std::unique_ptr<Output>& output : outputs_) {
    if (output->out) output->out->flush();
    if (const OutputStream* stream = std::get_if<OutputStream>(&output->is);
        stream && !stream->error().empty()) {
      refuse(output->named, "cannot write " + output->what, stream->error());
    }
    if (output->toPlace()) output->finish();
  }
  // A rewritten input (the saved settings) is placed first, looked at once more just before its
  // own rename: an edit made while the other files are placed would otherwise be lost.
  std::vector<Output*> order;
  for (const bool rewrites : {true, false}) {
    for (const std::unique_ptr<Output>& output : outputs_) {
      if (output->toPlace() && output->mayReplace.has_value() == rewrites)
        order.push_back(output.get());
    }
  }
  const std::string nothingPlaced = "no output was put in place";
  for (const std::unique_ptr<Receiving>& folder : receiving_) {
    if (identifyFile(folder->folder) != folder->identity)
      refuse(folder->folder, "the folder changed during the run", nothingPlaced);
    for (const std::filesystem::path& made : folder->made) {
      const std::filesystem::path first = folder->folder / *made.begin();
      if (lookAt(first)) refuse(first, "made by someone else during the run", nothingPlaced);
      // The names in a folder that arrives whole are made lasting before it arrives.
      for (std::filesystem::path in = made; !in.empty(); in = in.parent_path()) {
        if (const std::string why = flushFolder(folder->staging->path / in); !why.empty())
          refuse(folder->folder / in, "cannot flush the folder", why);
      }
    }
  }
  for (const Output* output : order) {
    if (output->staged()->madeWith.empty()) output->check();
  }
  // An input that an output rewrites is looked at just before that output's rename.
  for (std::size_t i = 0; i < inputs_.size(); ++i) {
    if (std::none_of(order.begin(), order.end(),
                     [i](const Output* output) { return output->mayReplace == i; }))
      checkAgain(*inputs_[i]);
  }
  // From the first rename to the last, no signal ends the run halfway.
  EndingSignalsHeld held;
  for (std::size_t i = 0; i < order.size(); ++i) {
    const Staged& file = *order[i]->staged();
    Receiving& folder = *receiving_[file.receiving];
    if (order[i]->mayReplace && i == 0) checkAgain(*inputs_[*order[i]->mayReplace]);
    std::string failure;
    if (file.madeWith.empty()) {
      failure = placeStaged(file.at, file.target, file.found.has_value());
    } else if (folder.placed.insert(file.madeWith).second) {
      // A folder that did not exist arrives whole, with all it holds.
      failure =
          placeStaged(folder.staging->path / file.madeWith, folder.folder / file.madeWith, false);
    }
    if (failure.empty()) continue;
    const std::string error =
        fileError(file.madeWith.empty() ? order[i]->named : folder.folder / file.madeWith,
                  "cannot put the new file in place", failure);
    // The first four of the outputs from `from` to `to`, and how many more.
    const auto listed = [&order](std::size_t from, std::size_t to) {
      std::string text;
      for (std::size_t n = from; n < to && n < from + 4; ++n)
        text += (n == from ? "" : ", ") + order[n]->name();
      if (to - from > 4) text += " and " + std::to_string(to - from - 4) + " more";
      return text;
    };
    if (i == 0) refuse(error + "; " + nothingPlaced);
    refuse(error + "; in place: " + listed(0, i) +
           "; not in place, left as they were: " + listed(i, order.size()));
  }
  for (const std::unique_ptr<Receiving>& folder : receiving_) {
    if (const std::string why = flushFolder(folder->folder); !why.empty())
      refuse(folder->folder, "the new files are in place, but flushing the folder failed", why);
  }
  // Then the staging folders go, still held.
  receiving_.clear();
  held.release();
}
