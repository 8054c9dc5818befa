#include <windows.h>

#include "host/common/SystemReason.h"
#include "host/files/Refuse.h"
#include "host/files/ResolvedPath.h"

// A link (or a junction) is followed to its final path; Windows has no descriptor links.
namespace {

// The final path as the system answers it, without the \\?\ that turns off the parsing of what
// follows: a drive path reads the same without it, and a share's path is \\?\UNC\server\share.
std::filesystem::path finalPath(HANDLE file, const std::filesystem::path& path) {
  std::wstring final(32768, L'\0');
  const DWORD length =
      GetFinalPathNameByHandleW(file, final.data(), static_cast<DWORD>(final.size()), 0);
  if (length == 0 || length >= final.size()) return path;
  final.resize(length);
  if (final.rfind(LR"(\\?\UNC\)", 0) == 0) return LR"(\\)" + final.substr(8);
  if (final.rfind(LR"(\\?\)", 0) == 0 && final.size() >= 6 && final[5] == L':')
    return final.substr(4);
  return final;
}

}  // namespace

ResolvedPath resolvePath(const std::filesystem::path& path) {
  ResolvedPath result;
  result.path = path;
  // Opened for no access at all, which works on folders too and never disturbs the file.
  const HANDLE file =
      CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD reason = GetLastError();
    if (reason == ERROR_FILE_NOT_FOUND || reason == ERROR_PATH_NOT_FOUND) return result;
    refuse(path, "cannot check it", windowsReason(reason));
  }
  FileStatus found;
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileType(file) != FILE_TYPE_DISK) {
    found.type = FileStatus::Type::device;  // NUL, CON, a pipe: no file to replace
  } else if (GetFileInformationByHandle(file, &info) != 0) {
    const bool folder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    found.type = folder ? FileStatus::Type::folder : FileStatus::Type::file;
    found.identity = {info.dwVolumeSerialNumber,
                      (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
    found.mode = info.dwFileAttributes;
    found.links = info.nNumberOfLinks;
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
      result.path = finalPath(file, path);
  }
  CloseHandle(file);
  result.found = found;
  return result;
}

std::filesystem::path placeKey(const std::filesystem::path& place) {
  std::error_code error;
  std::filesystem::path existing =
      std::filesystem::weakly_canonical(std::filesystem::absolute(place, error), error);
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
}
