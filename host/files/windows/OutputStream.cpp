#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cwctype>

#include "host/common/SystemReason.h"
#include "host/files/OutputStream.h"
#include "host/files/Refuse.h"

namespace {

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
  // COM and LPT take a digit, the superscripts ¹, ² and ³ (U+00B9, U+00B2, U+00B3) included.
  if (stem.starts_with("COM") || stem.starts_with("LPT")) {
    const std::string digit = stem.substr(3);
    if ((digit.size() == 1 && std::isdigit(static_cast<unsigned char>(digit[0]))) ||
        digit == "\xC2\xB9" || digit == "\xC2\xB2" || digit == "\xC2\xB3")
      return stem;
  }
  return {};
}

bool isSeparator(wchar_t c) {
  return c == L'\\' || c == L'/';
}

}  // namespace

// Windows has no names for descriptors: only `-`, standard output, reaches one.
std::optional<OutputStream> OutputStream::open(const ResolvedPath& resolved,
                                               const std::filesystem::path& /*named*/,
                                               std::string_view /*what*/, bool /*streamAllowed*/) {
  if (!resolved.descriptor) return std::nullopt;
  OutputStream stream;
  stream.fd_ = *resolved.descriptor;
  stream.identity_ = identifyOpenFile(stream.fd_);
  return stream;
}

// Through the C runtime, which writes the standard streams' bytes as they are (binary mode).
std::string writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const int chunk = static_cast<int>(std::min<std::size_t>(bytes.size(), 1u << 30));
    const int written = _write(fd, bytes.data(), static_cast<unsigned>(chunk));
    if (written < 0) return systemReason(errno);
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

bool discards(const ResolvedPath& resolved) {
  return windowsDevice(resolved.path) == "NUL";
}

void checkOutputName(const std::filesystem::path& path, const std::string& what,
                     bool streamAllowed) {
  const std::string device = windowsDevice(path);
  if (!device.empty() && !(device == "NUL" && streamAllowed))
    refuse(path, "cannot write " + what + " there", device + " is a device, not a file");
  // A \\?\ path turns off Windows's parsing of what follows; its drive is after the prefix.
  std::filesystem::path plain = path;
  const std::wstring& native = path.native();
  if (native.starts_with(LR"(\\?\)")) plain = native.substr(4);
  // \\.\ names a device (\\.\COM1, \\.\PhysicalDrive0, \\.\pipe\...), save before a drive,
  // where it spells the path of a file as \\?\ does.
  if (native.size() >= 4 && isSeparator(native[0]) && isSeparator(native[1]) && native[2] == L'.' &&
      isSeparator(native[3])) {
    const std::wstring rest = native.substr(4);
    const wchar_t letter = rest.empty() ? L'\0' : static_cast<wchar_t>(std::towupper(rest[0]));
    const bool drive = letter >= L'A' && letter <= L'Z' && rest.size() >= 2 && rest[1] == L':' &&
                       (rest.size() == 2 || isSeparator(rest[2]));
    const std::wstring name = rest.substr(0, rest.find_first_of(L"\\/"));
    if (!drive && !(streamAllowed && windowsDevice(name) == "NUL"))
      refuse(path, "cannot write " + what + " there",
             "\\\\.\\" + pathInMessage(name) + " is a device, not a file");
    if (drive) plain = rest;
  }
  const std::wstring& text = plain.native();
  const std::size_t colon =
      text.find(L':', plain.has_root_name() ? plain.root_name().native().size() : 0);
  if (colon != std::wstring::npos) {
    refuse(path, "cannot write " + what + " there",
           "a name with ':' names a stream inside a file, not a file");
  }
}

// A Windows process may hold far more handles than a run has files.
void reserveOpenFiles(std::size_t /*count*/) {}
