#include "host/files/RunFiles.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <functional>
#include <iostream>
#include <map>
#include <streambuf>
#include <system_error>

#include "host/common/FileError.h"
#include "host/common/HostError.h"
#include "host/common/SystemReason.h"
#include "host/files/TemporaryCleanup.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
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
// NUL, CON, COM1... name a device in every folder, whatever their extension.
std::string windowsDevice(const std::filesystem::path& path) {
  std::string stem = pathText(path.filename().stem());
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

struct RunFiles::Output {
  std::string what;
  std::filesystem::path named;
  bool streamAllowed = false;
  bool many = false;  // one of a group in a folder: its temporary is made when it is written
  // What prepare() found: a file to replace, or a stream to write in place.
  std::optional<FileReplacement> file;
  bool standardOutput = false;
  bool discards = false;  // Windows's NUL
  int fd = -1;
  bool ownsFd = false;
  std::string streamError;
  std::optional<FileIdentity> identity;
  std::filesystem::path place;  // the resolved target, as one spelling, for new files
  bool leftAsItIs = false;
  bool last = false;
  std::unique_ptr<OutputBuffer> buffer;
  std::unique_ptr<std::ostream> out;

  std::string name() const { return standardOutput ? "standard output" : pathText(named); }

  void closeStream() {
#if !defined(_WIN32)
    if (ownsFd) close(fd);
#endif
    ownsFd = false;
  }

  void writeStream(std::string_view bytes) {
    if (discards || !streamError.empty()) return;
#if !defined(_WIN32)
    streamError = writeAll(fd, bytes);
#else
    (void)bytes;
#endif
  }
};

RunFiles::RunFiles() = default;

RunFiles::~RunFiles() {
  if (!committed_) discard();
}

void RunFiles::addInput(std::string what, const std::filesystem::path& path) {
  inputs_.emplace_back(std::move(what), path);
}

void RunFiles::addStandardInput(std::string what) {
  standardInput_ = std::move(what);
}

std::size_t RunFiles::addFile(std::string what, const std::filesystem::path& path, bool last) {
  return add(std::move(what), path, false, last);
}

std::size_t RunFiles::addFileOrStream(std::string what, const std::filesystem::path& path) {
  return add(std::move(what), path, true, false);
}

std::size_t RunFiles::add(std::string what, const std::filesystem::path& path, bool streamAllowed,
                          bool last) {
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
  const std::wstring& text = path.native();
  const std::size_t colon =
      text.find(L':', path.has_root_name() ? path.root_name().native().size() : 0);
  if (colon != std::wstring::npos) {
    refuse(path, "cannot write " + what + " there",
           "a name with ':' names a stream inside a file, not a file");
  }
#endif
  auto output = std::make_unique<Output>();
  output->what = std::move(what);
  output->named = path;
  output->streamAllowed = streamAllowed;
  output->last = last;
  output->many = !folders_.empty() && folderOf(path) == folders_.back().named;
  outputs_.push_back(std::move(output));
  return outputs_.size() - 1;
}

void RunFiles::addFolder(std::string what, const std::filesystem::path& path) {
  if (path.empty()) {
    throw HostError(HostError::kBadInput, what + ": an empty path names no folder; name one");
  }
  if (path == "-" || namedDescriptor(path))
    refuse(path, "cannot make " + what + " there", "it is a stream, not a folder");
  folders_.push_back({std::move(what), path, {}});
}

void RunFiles::makeFolder(Folder& folder) {
  const std::filesystem::path target = followLinks(folder.named);
  std::error_code error;
  for (std::filesystem::path at = target; !at.empty() && !std::filesystem::exists(at, error);
       at = at.parent_path()) {
    folder.made.insert(folder.made.begin(), at);
    if (at == at.parent_path()) break;
  }
  std::filesystem::create_directories(target, error);
  if (error || !std::filesystem::is_directory(target)) {
    refuse(folder.named, "cannot make " + folder.what,
           error ? systemReason(error.value()) : "it is not a folder");
  }
}

void RunFiles::prepare() {
  reserveTemporaries(outputs_.size());
  for (Folder& folder : folders_)
    makeFolder(folder);
  struct Input {
    std::string what;
    std::string named;
    FileIdentity identity;
  };
  std::vector<Input> inputs;
  for (const auto& [what, path] : inputs_) {
    if (const std::optional<FileIdentity> identity = identifyFile(path))
      inputs.push_back({what, what + " (" + pathText(path) + ")", *identity});
  }
  if (standardInput_) {
    if (const std::optional<FileIdentity> identity = identifyOpenFile(0))
      inputs.push_back({*standardInput_, *standardInput_ + " (standard input)", *identity});
  }
  std::vector<std::filesystem::path> folders;
  std::map<std::pair<std::uint64_t, std::uint64_t>, const Output*> byIdentity;
  std::map<std::filesystem::path, const Output*> byPlace;
  for (const std::unique_ptr<Output>& each : outputs_) {
    Output& output = *each;
    const std::string writeWhat = "cannot write " + output.what;
    if (output.named == "-") {
      output.standardOutput = true;
      output.identity = identifyOpenFile(1);
    } else if (const std::optional<int> fd = namedDescriptor(output.named)) {
#if !defined(_WIN32)
      const int flags = fcntl(*fd, F_GETFL);
      if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY)
        refuse(output.named, writeWhat, "it is not open for writing");
      output.fd = *fd;
      output.identity = identifyOpenFile(*fd);
#endif
    } else {
      const std::filesystem::path target = followLinks(output.named);
#if defined(_WIN32)
      if (windowsDevice(target) == "NUL") output.discards = true;
#else
      // A FIFO or a device named on purpose as a stream is written in place, appending; any
      // other thing that is no regular file is refused as a file output.
      struct stat status {};
      if (output.streamAllowed && stat(target.c_str(), &status) == 0 &&
          (S_ISFIFO(status.st_mode) || S_ISCHR(status.st_mode))) {
        output.fd = open(target.c_str(), O_WRONLY | O_APPEND | O_NOCTTY | O_CLOEXEC);
        if (output.fd < 0) refuse(output.named, writeWhat, systemReason(errno));
        output.ownsFd = true;
      }
#endif
      if (!output.discards && output.fd < 0) {
        const std::filesystem::path folder = folderOf(target);
        // One temporary per folder is made now, which shows that the folder takes files.
        const bool first = std::find(folders.begin(), folders.end(), folder) == folders.end();
        if (first) folders.push_back(folder);
        output.file.emplace(output.named, output.what, !output.many || first);
        output.identity = identifyFile(output.file->target());
        std::error_code error;
        output.place = std::filesystem::weakly_canonical(
            std::filesystem::absolute(output.file->target(), error), error);
      }
    }
    for (const Input& input : inputs) {
      if (output.identity == input.identity && input.what != output.what)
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
  for (const std::filesystem::path& folder : folders)
    leftovers_ += removeLeftoverTemporaries(folder);
}

std::ostream& RunFiles::stream(std::size_t index) {
  Output& output = *outputs_[index];
  if (output.standardOutput) return std::cout;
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
  // Flushed and closed now: a run of many pictures holds no file open for each.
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

void RunFiles::commit() {
  // Everything is on disk and every stream flushed before the first file is put in place: a
  // failure up to here leaves every target as it was.
  for (const std::unique_ptr<Output>& output : outputs_) {
    if (output->out) output->out->flush();
    if (output->standardOutput) {
      std::cout.flush();
      if (!std::cout) refuse("standard output", "cannot write " + output->what, "writing failed");
    }
    if (!output->streamError.empty())
      refuse(output->named, "cannot write " + output->what, output->streamError);
    if (output->file && !output->leftAsItIs) output->file->finish();
  }
  std::vector<Output*> order;
  for (const bool last : {false, true}) {
    for (const std::unique_ptr<Output>& output : outputs_) {
      if (output->file && !output->leftAsItIs && output->last == last)
        order.push_back(output.get());
    }
  }
  std::vector<std::string> placed;
  for (std::size_t i = 0; i < order.size(); ++i) {
    try {
      order[i]->file->putInPlace();
      placed.push_back(order[i]->name());
    } catch (const HostError& error) {
      std::vector<std::string> waiting;
      for (std::size_t j = i; j < order.size(); ++j)
        waiting.push_back(order[j]->name());
      const auto list = [](const std::vector<std::string>& names) {
        std::string text;
        for (std::size_t n = 0; n < names.size() && n < 4; ++n)
          text += (n == 0 ? "" : ", ") + names[n];
        if (names.size() > 4) text += " and " + std::to_string(names.size() - 4) + " more";
        return text.empty() ? std::string("nothing") : text;
      };
      throw HostError(HostError::kBadInput,
                      std::string(error.what()) + "; in place: " + list(placed) +
                          "; not in place, left as they were: " + list(waiting));
    }
  }
  committed_ = true;
  std::vector<std::filesystem::path> flushed;
  for (const std::unique_ptr<Output>& output : outputs_) {
    if (!output->file || output->leftAsItIs) continue;
    const std::filesystem::path folder = folderOf(output->file->target());
    if (std::find(flushed.begin(), flushed.end(), folder) != flushed.end()) continue;
    flushed.push_back(folder);
    flushFolder(folder);
  }
  for (const std::unique_ptr<Output>& output : outputs_)
    output->closeStream();
}

void RunFiles::discard() {
  for (const std::unique_ptr<Output>& output : outputs_) {
    if (output->file) output->file->discard();
    output->closeStream();
  }
  // Only what this run made, and only while it is empty.
  for (auto folder = folders_.rbegin(); folder != folders_.rend(); ++folder) {
    for (auto at = folder->made.rbegin(); at != folder->made.rend(); ++at) {
      std::error_code ignored;
      std::filesystem::remove(*at, ignored);
    }
  }
}
