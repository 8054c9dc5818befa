#include "host/files/RunFiles.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <functional>
#include <iostream>
#include <streambuf>
#include <system_error>

#include "host/common/FileError.h"
#include "host/common/HostError.h"
#include "host/common/MessageText.h"
#include "host/common/SystemReason.h"
#include "host/files/EndingSignalsHeld.h"
#include "host/files/FileReplacement.h"
#include "host/files/OutputFolder.h"
#include "host/files/ResolvedPath.h"
#include "host/files/TemporaryName.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

[[noreturn]] void refuse(const std::filesystem::path& path, std::string_view what,
                         std::string_view reason) {
  throw HostError(HostError::kBadInput, fileError(path, what, reason));
}

// The descriptor that a stream's name stands for: /dev/stdout, /dev/fd/3, /proc/self/fd/3.
// Opening such a name would open the file behind it afresh, truncating it or writing over what
// the shell appended; writing to the descriptor itself appends where the stream appends.
std::optional<int> namedDescriptor(const std::filesystem::path& path) {
#if defined(_WIN32)
  (void)path;
  return std::nullopt;
#else
  const std::string text = path.string();
  if (text == "/dev/stdout") return 1;
  if (text == "/dev/stderr") return 2;
  for (const std::string_view prefix : {"/dev/fd/", "/proc/self/fd/"}) {
    if (!text.starts_with(prefix) || text.size() == prefix.size() ||
        text.size() > prefix.size() + 6)
      continue;
    const std::string digits = text.substr(prefix.size());
    if (digits.find_first_not_of("0123456789") == std::string::npos) return std::stoi(digits);
  }
  return std::nullopt;
#endif
}

#if defined(_WIN32)
// NUL, CON, COM1... name a device in every folder, whatever their extensions: Windows takes the
// name up to its first dot.
std::string windowsDevice(const std::filesystem::path& path) {
  std::string stem = pathText(path.filename());
  stem = stem.substr(0, stem.find('.'));
  for (char& c : stem)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  while (!stem.empty() && (stem.back() == ' ' || stem.back() == '.'))
    stem.pop_back();
  static const char* const kDevices[] = {"NUL", "CON", "PRN", "AUX", "CONIN$", "CONOUT$"};
  for (const char* device : kDevices) {
    if (stem == device) return stem;
  }
  if (stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) &&
      std::isdigit(static_cast<unsigned char>(stem[3])))
    return stem;
  return {};
}
#endif

// Where a new file will be, spelled as the system compares names: on Windows whatever the
// letter case, without the trailing dots and spaces that Windows drops, and with short names
// (A_VE~SZH) expanded where the folder exists.
std::filesystem::path placeKey(const std::filesystem::path& place) {
#if defined(_WIN32)
  std::filesystem::path existing = place;
  std::filesystem::path rest;
  std::wstring expanded(32768, L'\0');
  for (; !existing.empty() && existing != existing.parent_path();
       rest = existing.filename() / rest, existing = existing.parent_path()) {
    const DWORD length =
        GetLongPathNameW(existing.c_str(), expanded.data(), static_cast<DWORD>(expanded.size()));
    if (length > 0 && length < expanded.size()) {
      expanded.resize(length);
      existing = expanded;
      break;
    }
  }
  std::filesystem::path key;
  for (const std::filesystem::path& part : existing / rest) {
    std::wstring text = part.native();
    if (text != L"." && text != L"..") {
      while (!text.empty() && (text.back() == L'.' || text.back() == L' '))
        text.pop_back();
    }
    CharUpperBuffW(text.data(), static_cast<DWORD>(text.size()));
    key /= text;
  }
  return key;
#else
  return place;
#endif
}

// What a rewritten input was when it was read: the file, its size, its modification time and
// its content. Anything else would miss an edit that kept one of them.
struct InputState {
  std::optional<FileIdentity> identity;
  std::uintmax_t size = 0;
  std::filesystem::file_time_type modified{};
  friend bool operator==(const InputState&, const InputState&) = default;
};

InputState stateOf(const std::filesystem::path& path) {
  InputState state;
  state.identity = identifyFile(path);
  std::error_code error;
  state.size = std::filesystem::file_size(path, error);
  state.modified = std::filesystem::last_write_time(path, error);
  return state;
}

// A list of outputs in a message: the first four and how many more.
std::string listed(const std::vector<std::string>& names) {
  std::string text;
  for (std::size_t n = 0; n < names.size() && n < 4; ++n)
    text += (n == 0 ? "" : ", ") + names[n];
  if (names.size() > 4) text += " and " + std::to_string(names.size() - 4) + " more";
  return text.empty() ? std::string("nothing") : text;
}

}  // namespace

// The bytes of a stream output go through here to their output, whatever it is.
class OutputBuffer : public std::streambuf {
 public:
  explicit OutputBuffer(std::function<void(std::string_view)> sink) : sink_(std::move(sink)) {
    setp(buffer_.data(), buffer_.data() + buffer_.size());
  }

 protected:
  int_type overflow(int_type c) override {
    sync();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }
  int sync() override {
    sink_({pbase(), static_cast<std::size_t>(pptr() - pbase())});
    setp(buffer_.data(), buffer_.data() + buffer_.size());
    return 0;
  }

 private:
  std::function<void(std::string_view)> sink_;
  std::array<char, 1 << 16> buffer_{};
};

struct RunFiles::Input {
  std::string what;
  std::filesystem::path path;
  // Set by readInput(): what the file was, for the commit's second look.
  bool watched = false;
  InputState state;
  std::optional<std::string> content;
};

struct RunFiles::Output {
  // What prepare() found it to be.
  enum class Kind { planned, file, stream, standardOutput, discard };

  std::string what;
  std::filesystem::path named;
  bool streamAllowed = false;
  std::optional<std::size_t> mayReplace;
  std::optional<std::size_t> folder;  // the addFolder() it goes into
  Kind kind = Kind::planned;
  std::optional<FileReplacement> file;
  int fd = -1;
  bool ownsFd = false;
  std::string streamError;
  std::optional<FileIdentity> identity;
  std::filesystem::path place;  // the resolved target, as one spelling, for new files
  bool leftAsItIs = false;
  std::unique_ptr<OutputBuffer> buffer;
  std::unique_ptr<std::ostream> out;

  std::string name() const {
    return kind == Kind::standardOutput ? "standard output" : visibleBytes(pathText(named));
  }
  bool toPlace() const { return kind == Kind::file && !leftAsItIs; }

  void closeStream() {
#if !defined(_WIN32)
    if (ownsFd) close(fd);
#endif
    ownsFd = false;
  }

  void writeStream(std::string_view bytes) {
    if (kind == Kind::discard || !streamError.empty()) return;
#if !defined(_WIN32)
    streamError = writeAll(fd, bytes);
#else
    (void)bytes;
#endif
  }
};

RunFiles::RunFiles() = default;

// Whatever was not placed is discarded: temporaries vanish as their descriptors close.
RunFiles::~RunFiles() {
  for (const std::unique_ptr<Output>& output : outputs_)
    output->closeStream();
}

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
  input.content = readInputFileIfPresent(input.path, kind);
  input.state = stateOf(input.path);
  input.watched = true;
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
  if (path.empty()) {
    throw HostError(HostError::kBadInput, what + ": an empty path names no file; name one");
  }
  const bool stream = path == "-" || namedDescriptor(path).has_value();
  if (stream && !streamAllowed) {
    refuse(path, "cannot write " + what + " there",
           "it is a stream, and only a file can hold " + what +
               " (`-` is for the scenario and the trace)");
  }
#if defined(_WIN32)
  const std::string device = windowsDevice(path);
  if (!device.empty() && !(device == "NUL" && streamAllowed)) {
    refuse(path, "cannot write " + what + " there", device + " is a device, not a file");
  }
  // A \\?\ path turns off Windows's parsing of what follows; its drive is after the prefix.
  std::filesystem::path plain = path;
  if (path.native().starts_with(LR"(\\?\)")) plain = path.native().substr(4);
  const std::wstring& text = plain.native();
  const std::size_t colon =
      text.find(L':', plain.has_root_name() ? plain.root_name().native().size() : 0);
  if (colon != std::wstring::npos) {
    refuse(path, "cannot write " + what + " there",
           "a name with ':' names a stream inside a file, not a file");
  }
#endif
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
  if (path.empty()) {
    throw HostError(HostError::kBadInput, what + ": an empty path names no folder; name one");
  }
  if (path == "-" || namedDescriptor(path))
    refuse(path, "cannot make " + what + " there", "it is a stream, not a folder");
  folders_.push_back({std::move(what), path, nullptr});
}

std::shared_ptr<OutputFolder> RunFiles::folderFor(const std::filesystem::path& folder,
                                                  const Output& output) {
  std::shared_ptr<OutputFolder>& opened = openFolders_[folder];
  if (!opened) {
    opened = std::make_shared<OutputFolder>(
        folder, output.named,
        "cannot make a temporary file for " + output.what + " in " + pathText(folder), false);
  }
  return opened;
}

void RunFiles::prepare() {
  for (Folder& folder : folders_) {
    const ResolvedPath resolved = resolvePath(folder.named);
    if (resolved.descriptor)
      refuse(folder.named, "cannot make " + folder.what + " there", "it is a stream, not a folder");
    const std::filesystem::path& target = resolved.path;
    folder.opened =
        std::make_shared<OutputFolder>(target, folder.named, "cannot make " + folder.what, true);
    openFolders_.emplace(target, folder.opened);
  }
#if !defined(_WIN32)
  // Each file's temporary stays open, and locked, until the commit.
  const std::size_t files = outputs_.size() + 64;
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  if (limit.rlim_cur < files && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, files);
    setrlimit(RLIMIT_NOFILE, &limit);
  }
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < files) {
    throw HostError(HostError::kBadInput,
                    "the run writes " + std::to_string(outputs_.size()) +
                        " files, each held open until the end of the run, and the system lets "
                        "the host open " +
                        std::to_string(limit.rlim_cur) +
                        " files at once; raise the limit (ulimit -n) or play fewer frames");
  }
#endif
  struct Known {
    std::size_t input;
    std::string what;
    std::string named;
    FileIdentity identity;
  };
  std::vector<Known> inputs;
  for (std::size_t i = 0; i < inputs_.size(); ++i) {
    const Input& input = *inputs_[i];
    if (const std::optional<FileIdentity> identity = identifyFile(input.path))
      inputs.push_back(
          {i, input.what, input.what + " (" + visibleBytes(pathText(input.path)) + ")", *identity});
  }
  if (standardInput_) {
    if (const std::optional<FileIdentity> identity = identifyOpenFile(0)) {
      inputs.push_back(
          {inputs_.size(), *standardInput_, *standardInput_ + " (standard input)", *identity});
    }
  }
  // A file that standard output or error is, is written there already: no output may be it.
  std::vector<std::pair<FileIdentity, std::string>> standardStreams;
  for (const auto& [fd, name] : {std::pair{1, "standard output"}, {2, "standard error"}}) {
    if (const std::optional<FileIdentity> identity = identifyOpenFile(fd))
      standardStreams.emplace_back(*identity, name);
  }
  std::vector<const OutputFolder*> withTemporary;
  std::map<std::pair<std::uint64_t, std::uint64_t>, const Output*> byIdentity;
  std::map<std::filesystem::path, const Output*> byPlace;
  for (const std::unique_ptr<Output>& each : outputs_) {
    Output& output = *each;
    const std::string writeWhat = "cannot write " + output.what;
    if (output.named == "-") {
      output.kind = Output::Kind::standardOutput;
      output.identity = identifyOpenFile(1);
    } else if (const std::optional<int> fd = namedDescriptor(output.named)) {
#if !defined(_WIN32)
      const int flags = fcntl(*fd, F_GETFL);
      if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY)
        refuse(output.named, writeWhat, "it is not open for writing");
      output.kind = Output::Kind::stream;
      output.fd = *fd;
      output.identity = identifyOpenFile(*fd);
#endif
    } else {
      // A file in a folder that the run may make is found below that folder's target, which
      // may not exist yet.
      const std::filesystem::path path =
          output.folder ? folders_[*output.folder].opened->path() / output.named.filename()
                        : output.named;
      const ResolvedPath resolved = resolvePath(path);
      const std::filesystem::path& target = resolved.path;
#if defined(_WIN32)
      if (windowsDevice(target) == "NUL") output.kind = Output::Kind::discard;
#else
      struct stat status {};
      const bool present = !resolved.descriptor && stat(target.c_str(), &status) == 0;
      // Any other thing that is no regular file is refused as a file output, as it would be
      // replaced.
      const bool streamFile =
          present && output.streamAllowed && (S_ISFIFO(status.st_mode) || S_ISCHR(status.st_mode));
      if (resolved.descriptor && !output.streamAllowed) {
        refuse(output.named, writeWhat + " there",
               "it is a stream, and only a file can hold " + output.what +
                   " (`-` is for the scenario and the trace)");
      }
      if (resolved.descriptor) {
        // The host's own descriptor, however it was named: written in place, appending where
        // the shell opened it so.
        const int flags = fcntl(*resolved.descriptor, F_GETFL);
        if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY)
          refuse(output.named, writeWhat, "it is not open for writing");
        output.kind = Output::Kind::stream;
        output.fd = *resolved.descriptor;
        output.identity = identifyOpenFile(output.fd);
      } else if (streamFile) {
        // A FIFO or a device named on purpose as a stream is written in place, appending; one
        // that another user made in a shared folder is refused, as a link there is.
        if (resolved.sharedFolder && status.st_uid != resolved.folderOwner &&
            status.st_uid != geteuid()) {
          refuse(output.named, writeWhat + " there",
                 std::string(S_ISFIFO(status.st_mode) ? "a FIFO" : "a device") +
                     " that another user made in a shared folder");
        }
        constexpr int kFlags = O_WRONLY | O_APPEND | O_NOCTTY | O_CLOEXEC;
        output.fd = open(target.c_str(), kFlags | O_NONBLOCK);
        if (output.fd < 0 && errno == ENXIO) {
          std::cerr << "tallowick-host: note: " << output.name() << " is a FIFO that no one reads "
                    << "yet; the run waits for a reader\n"
                    << std::flush;
          output.fd = open(target.c_str(), kFlags);
        }
        if (output.fd < 0) refuse(output.named, writeWhat, systemReason(errno));
        fcntl(output.fd, F_SETFL, fcntl(output.fd, F_GETFL) & ~O_NONBLOCK);
        output.ownsFd = true;
        output.kind = Output::Kind::stream;
      }
#endif
      if (output.kind == Output::Kind::planned) {
        std::shared_ptr<OutputFolder> folder = folderFor(folderOf(target), output);
        // One temporary per folder is made now, which shows that the folder takes files; a
        // large group's others are made as they are written.
        const bool first = std::find(withTemporary.begin(), withTemporary.end(), folder.get()) ==
                           withTemporary.end();
        if (first) withTemporary.push_back(folder.get());
        output.file.emplace(folder, target, output.named, output.what, !output.folder || first);
        output.kind = Output::Kind::file;
        output.identity = output.file->identity();
        for (const auto& [identity, name] : standardStreams) {
          if (output.identity == identity) {
            refuse(output.named, output.what + " and " + name + " are one file", "name two files");
          }
        }
        std::error_code error;
        output.place = placeKey(std::filesystem::weakly_canonical(
            std::filesystem::absolute(output.file->target(), error), error));
      }
    }
    for (const Known& input : inputs) {
      if (output.identity == input.identity && output.mayReplace != input.input)
        refuse(output.named, output.what + " would overwrite " + input.named, "name another file");
    }
    // Looked up, not compared pairwise: a run of many frames has as many pictures.
    const Output* earlier = &output;
    if (output.identity) {
      const std::pair key{output.identity->device, output.identity->index};
      earlier = byIdentity.emplace(key, &output).first->second;
    }
    if (earlier == &output && !output.place.empty())
      earlier = byPlace.emplace(output.place, &output).first->second;
    if (earlier != &output) {
      refuse(output.named,
             output.what + " and " + earlier->what + " (" + earlier->name() + ") are one file",
             "name two files");
    }
  }
#if !defined(_WIN32)
  for (const auto& [path, folder] : openFolders_)
    leftovers_ += removeLeftoverTemporaries(folder->temporaryFolder());
#endif
}

std::ostream& RunFiles::stream(std::size_t index) {
  Output& output = *outputs_[index];
  if (output.kind == Output::Kind::standardOutput) return std::cout;
  if (!output.out) {
    output.buffer = std::make_unique<OutputBuffer>([&output](std::string_view bytes) {
      if (output.file) {
        output.file->write(bytes);
      } else {
        output.writeStream(bytes);
      }
    });
    output.out = std::make_unique<std::ostream>(output.buffer.get());
  }
  return *output.out;
}

void RunFiles::put(std::size_t index, std::string_view bytes) {
  Output& output = *outputs_[index];
  if (!output.file) {
    output.writeStream(bytes);
    return;
  }
  output.file->write(bytes);
  output.file->finish();
}

void RunFiles::leaveAsItIs(std::size_t index) {
  Output& output = *outputs_[index];
  output.leftAsItIs = true;
  if (output.file) output.file->discard();
}

std::uintmax_t RunFiles::linkCount(std::size_t index) const {
  const Output& output = *outputs_[index];
  return output.file ? output.file->linkCount() : 0;
}

void RunFiles::checkAgain() const {
  for (const auto& [path, folder] : openFolders_)
    folder->check();
  for (const std::unique_ptr<Output>& output : outputs_) {
    if (output->toPlace()) output->file->check();
  }
  for (const std::unique_ptr<Input>& input : inputs_) {
    if (!input->watched) continue;
    bool changed = stateOf(input->path) != input->state;
    try {
      changed = changed || readInputFileIfPresent(input->path, {.what = input->what,
                                                                .maxBytes = kMaxTextInputBytes}) !=
                               input->content;
    } catch (const HostError&) {
      changed = true;  // no longer readable as it was
    }
    if (changed) {
      refuse(input->path, input->what + " changed during the run",
             "no output was put in place; run again to start from what the file holds now");
    }
  }
}

void RunFiles::commit() {
  // Everything is on disk and every stream flushed before the first file is put in place: a
  // failure up to here leaves every target as it was.
  for (const std::unique_ptr<Output>& output : outputs_) {
    if (output->out) output->out->flush();
    if (output->kind == Output::Kind::standardOutput) {
      std::cout.flush();
      if (!std::cout) refuse("standard output", "cannot write " + output->what, "writing failed");
    }
    if (!output->streamError.empty())
      refuse(output->named, "cannot write " + output->what, output->streamError);
    if (output->toPlace()) output->file->finish();
  }
  checkAgain();
  std::vector<Output*> order;
  for (const bool last : {false, true}) {
    for (const std::unique_ptr<Output>& output : outputs_) {
      if (output->toPlace() && output->mayReplace.has_value() == last)
        order.push_back(output.get());
    }
  }
  // From the first folder made to the last rename, no signal ends the run halfway.
  EndingSignalsHeld held;
  std::vector<std::string> placed;
  for (std::size_t i = 0; i < order.size(); ++i) {
    try {
      for (const Folder& folder : folders_)
        folder.opened->make();
      order[i]->file->putInPlace();
      placed.push_back(order[i]->name());
    } catch (const HostError& error) {
      std::vector<std::string> waiting;
      for (std::size_t j = i; j < order.size(); ++j)
        waiting.push_back(order[j]->name());
      throw HostError(HostError::kBadInput,
                      std::string(error.what()) + "; in place: " + listed(placed) +
                          "; not in place, left as they were: " + listed(waiting));
    }
  }
  for (const auto& [path, folder] : openFolders_)
    folder->flush();
  for (const std::unique_ptr<Output>& output : outputs_)
    output->closeStream();
  held.release();
}
