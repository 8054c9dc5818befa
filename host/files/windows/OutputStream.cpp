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
  const std::string cannot = "cannot write " + what + " there";
  if (const std::string device = windowsDevice(path);
      !device.empty() && !(device == "NUL" && streamAllowed))
    refuse(path, cannot, device + " is a device, not a file");
  // A \\?\ path turns off Windows's parsing of what follows. \\.\ names a device (\\.\COM1,
  // \\.\PhysicalDrive0, \\.\pipe\...), save before a drive, where it spells the path of a file as
  // \\?\ does.
  std::wstring plain = path.native();
  const bool dotted = plain.size() >= 4 && isSeparator(plain[0]) && isSeparator(plain[1]) &&
                      plain[2] == L'.' && isSeparator(plain[3]);
  if (dotted || plain.starts_with(LR"(\\?\)")) plain.erase(0, 4);
  const wchar_t letter = plain.empty() ? L'\0' : static_cast<wchar_t>(std::towupper(plain[0]));
  const bool drive = letter >= L'A' && letter <= L'Z' && plain.size() >= 2 && plain[1] == L':' &&
                     (plain.size() == 2 || isSeparator(plain[2]));
  const std::wstring name = plain.substr(0, plain.find_first_of(L"\\/"));
  if (dotted && !drive && !(streamAllowed && windowsDevice(name) == "NUL"))
    refuse(path, cannot, "\\\\.\\" + pathInMessage(name) + " is a device, not a file");
  // Past the drive, a colon names a stream inside a file (file::$DATA).
  if (plain.find(L':', std::filesystem::path(plain).root_name().native().size()) !=
      std::wstring::npos)
    refuse(path, cannot, "a name with ':' names a stream inside a file, not a file");
}

// A Windows process may hold far more handles than a run has files.
void reserveOpenFiles(std::size_t /*count*/) {}
