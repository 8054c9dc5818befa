#include "host/files/RunFiles.h"

#include <algorithm>
#include <set>
#include <streambuf>
#include <variant>

#include "host/common/HostError.h"
#include "host/common/MessageText.h"
#include "host/files/EndingSignalsHeld.h"
#include "host/files/FileReplacement.h"
#include "host/files/InputFileReading.h"
#include "host/files/OutputFolder.h"
#include "host/files/OutputStream.h"
#include "host/files/Refuse.h"
#include "host/files/ResolvedPath.h"

struct RunFiles::Input {
  std::string what;
  std::filesystem::path path;
  // Set by readInput(): what the file was, for the commit's second look. The file, its size, its
  // modification time and its content: anything less would miss an edit that kept one of them.
  std::optional<FileStamp> stamp;
  std::optional<std::string> content;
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
  std::variant<std::monostate, FileReplacement, OutputStream, Discard> is;
  WriteTarget target;
  bool leftAsItIs = false;
  std::vector<char> buffer;
  std::unique_ptr<std::ostream> out;

  FileReplacement* file() { return std::get_if<FileReplacement>(&is); }
  const FileReplacement* file() const { return std::get_if<FileReplacement>(&is); }
  std::string name() const { return named == "-" ? "standard output" : pathInMessage(named); }
  bool toPlace() const { return file() != nullptr && !leftAsItIs; }
  void write(std::string_view bytes) {
    if (FileReplacement* replaced = file()) replaced->write(bytes);
    if (OutputStream* stream = std::get_if<OutputStream>(&is)) stream->write(bytes);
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

// Whatever was not placed is discarded: temporaries vanish as their descriptors close.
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
  if (!folders_.empty() && folderOf(path) == folders_.back().named)
    output->folder = folders_.size() - 1;
  outputs_.push_back(std::move(output));
  return outputs_.size() - 1;
}

void RunFiles::addFolder(std::string what, const std::filesystem::path& path) {
  if (path.empty()) refuse(what + ": an empty path names no folder; name one");
  if (path == "-") refuse(path, "cannot make " + what + " there", "it is a stream, not a folder");
  folders_.push_back({std::move(what), path, nullptr});
}

void RunFiles::prepare() {
  for (Folder& folder : folders_) {
    const ResolvedPath resolved = resolvePath(folder.named);
    if (resolved.descriptor)
      refuse(folder.named, "cannot make " + folder.what + " there", "it is a stream, not a folder");
    if (const std::string why = tooLongForTheSystem(resolved.path); !why.empty())
      refuse(folder.named, "cannot make " + folder.what + " there", why);
    folder.opened = std::make_shared<OutputFolder>(resolved.path, folder.named,
                                                   "cannot make " + folder.what, true);
    openFolders_.emplace(resolved.path, folder.opened);
  }
  // Each file's temporary stays open, and locked, until the commit, as does each stream, and the
  // folder of each output that is in none of the folders opened above.
  std::size_t held = 0;
  std::set<std::filesystem::path> outputFolders;
  for (const std::unique_ptr<Output>& output : outputs_) {
    if (output->named == "-") continue;
    ++held;
    if (!output->folder) outputFolders.insert(folderOf(output->named));
  }
  reserveOpenFiles(held + outputFolders.size());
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
  std::set<const OutputFolder*> withTemporary;
  // Looked up, not compared pairwise: a run of many frames has as many pictures.
  std::map<WriteTarget, const Output*> byTarget;
  for (const std::unique_ptr<Output>& each : outputs_) {
    Output& output = *each;
    // A file in a folder that the run may make is found below that folder's target, which may
    // not exist yet.
    const std::filesystem::path path =
        output.folder ? folders_[*output.folder].opened->path() / output.named.filename()
                      : output.named;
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
      const std::filesystem::path in = folderOf(resolved.path);
      std::shared_ptr<OutputFolder>& folder = openFolders_[in];
      if (!folder) {
        folder = std::make_shared<OutputFolder>(
            in, output.named, "cannot write " + output.what + " in " + pathInMessage(in), false);
      }
      // One temporary per folder is made now, which shows that the folder takes files; a large
      // group's others are made as they are written.
      const bool first = withTemporary.insert(folder.get()).second;
      output.is.emplace<FileReplacement>(folder, resolved, output.named, output.what,
                                         !output.folder || first);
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
  for (const auto& [path, folder] : openFolders_)
    leftovers_ += folder->removeLeftoverTemporaries();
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
  if (FileReplacement* file = output.file()) file->finish();
}

void RunFiles::leaveAsItIs(std::size_t index) {
  Output& output = *outputs_[index];
  output.leftAsItIs = true;
  if (FileReplacement* file = output.file()) file->discard();
}

std::uintmax_t RunFiles::linkCount(std::size_t index) const {
  const FileReplacement* file = outputs_[index]->file();
  return file ? file->linkCount() : 0;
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
  // Everything is on disk and every stream flushed before the first file is put in place: a
  // failure up to here leaves every target as it was.
  for (const std::unique_ptr<Output>& output : outputs_) {
    if (output->out) output->out->flush();
    if (const OutputStream* stream = std::get_if<OutputStream>(&output->is);
        stream && !stream->error().empty()) {
      refuse(output->named, "cannot write " + output->what, stream->error());
    }
    if (output->toPlace()) output->file()->finish();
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
  for (const auto& [path, folder] : openFolders_)
    folder->check();
  for (const Output* output : order)
    output->file()->check();
  // An input that an output rewrites is looked at just before that output's rename.
  for (std::size_t i = 0; i < inputs_.size(); ++i) {
    if (std::none_of(order.begin(), order.end(),
                     [i](const Output* output) { return output->mayReplace == i; }))
      checkAgain(*inputs_[i]);
  }
  // From the first folder made to the last rename, no signal ends the run halfway.
  EndingSignalsHeld held;
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (order[i]->mayReplace && i == 0) checkAgain(*inputs_[*order[i]->mayReplace]);
    try {
      for (const Folder& folder : folders_)
        folder.opened->make();
      order[i]->file()->putInPlace();
    } catch (const HostError& error) {
      // The first four of the outputs from `from` to `to`, and how many more.
      const auto listed = [&order](std::size_t from, std::size_t to) {
        std::string text;
        for (std::size_t n = from; n < to && n < from + 4; ++n)
          text += (n == from ? "" : ", ") + order[n]->name();
        if (to - from > 4) text += " and " + std::to_string(to - from - 4) + " more";
        return text;
      };
      if (i == 0) refuse(std::string(error.what()) + "; no output was put in place");
      refuse(std::string(error.what()) + "; in place: " + listed(0, i) +
             "; not in place, left as they were: " + listed(i, order.size()));
    }
  }
  for (const auto& [path, folder] : openFolders_)
    folder->flush();
  held.release();
}
