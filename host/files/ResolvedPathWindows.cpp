#include <windows.h>

#include "host/files/ResolvedPath.h"

// A link (or a junction) is followed to its final path; Windows has no descriptor links.
namespace {

ResolvedPath resolved(std::filesystem::path path) {
  ResolvedPath result;
  result.path = std::move(path);
  return result;
}

}  // namespace

ResolvedPath resolvePath(const std::filesystem::path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
    return resolved(path);
  const HANDLE file =
      CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return resolved(path);
  std::wstring final(32768, L'\0');
  const DWORD length =
      GetFinalPathNameByHandleW(file, final.data(), static_cast<DWORD>(final.size()), 0);
  CloseHandle(file);
  if (length == 0 || length >= final.size()) return resolved(path);
  final.resize(length);
  // The answer starts with \\?\, which turns off the parsing of what follows; a drive path reads
  // the same without it, and a share's path is \\?\UNC\server\share.
  if (final.rfind(LR"(\\?\UNC\)", 0) == 0) return resolved(LR"(\\)" + final.substr(8));
  if (final.rfind(LR"(\\?\)", 0) == 0 && final.size() >= 6 && final[5] == L':')
    return resolved(final.substr(4));
  return resolved(std::filesystem::path(final));
}
