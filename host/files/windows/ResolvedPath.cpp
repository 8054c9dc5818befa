#include <windows.h>

#include <cerrno>
#include <optional>

#include "host/common/SystemReason.h"
#include "host/files/Refuse.h"
#include "host/files/ResolvedPath.h"
#include "host/files/windows/Handle.h"

// Windows has no descriptor links, and Wine shows a Unix symbolic link as the plain file or folder
// it names: what a path is, is asked of the system, which answers with the final path of what it
// opened (GetFinalPathNameByHandleW): links and junctions followed, short names (A_VE~SZH)
// expanded, each name in the letter case it has on the disk.
namespace {

bool isMissing(DWORD reason) {
  return reason == ERROR_FILE_NOT_FOUND || reason == ERROR_PATH_NOT_FOUND;
}

// The final path as the system answers it, without the \\?\ that turns off the parsing of what
// follows: a drive path reads the same without it, and a share's path is \\?\UNC\server\share.
std::optional<std::filesystem::path> finalPath(HANDLE file) {
  std::wstring final(32768, L'\0');
  const DWORD length =
      GetFinalPathNameByHandleW(file, final.data(), static_cast<DWORD>(final.size()), 0);
  if (length == 0 || length >= final.size()) return std::nullopt;
  final.resize(length);
  if (final.rfind(LR"(\\?\UNC\)", 0) == 0) return LR"(\\)" + final.substr(8);
  if (final.rfind(LR"(\\?\)", 0) == 0 && final.size() >= 6 && final[5] == L':')
    return final.substr(4);
  return final;
}

// The path as Windows reads it, whole: from the current folder, `..` taken away by name, `/` as
// `\`, the trailing dots and spaces of its last name dropped.
std::filesystem::path fullPath(const std::filesystem::path& path) {
  std::wstring full(32768, L'\0');
  const DWORD length =
      GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  if (length == 0 || length >= full.size()) return path;
  full.resize(length);
  return full;
}

// Where a path that does not exist yet will be: the final path of its nearest existing folder,
// followed by the names still to be made. nullopt when no folder of it can be looked at.
std::optional<std::filesystem::path> finalPathToBe(const std::filesystem::path& path) {
  std::filesystem::path rest;
  for (std::filesystem::path part = fullPath(path); part.has_relative_path();
       part = part.parent_path()) {
    rest = rest.empty() ? part.filename() : part.filename() / rest;
    const std::filesystem::path folder = part.parent_path();
    const Handle opened{openToLook(folder)};
    if (opened.handle == INVALID_HANDLE_VALUE) {
      if (isMissing(GetLastError())) continue;
      return std::nullopt;
    }
    const std::optional<std::filesystem::path> found = finalPath(opened.handle);
    return found ? std::optional(*found / rest) : std::nullopt;
  }
  return std::nullopt;
}

// Whether `given` already spells `final` (whatever the letter case, as Windows compares names):
// then it is kept, so that messages name a path as the user wrote it.
bool spells(const std::filesystem::path& given, const std::filesystem::path& final) {
  const std::wstring full = fullPath(given).native();
  return CompareStringOrdinal(full.c_str(), static_cast<int>(full.size()), final.c_str(),
                              static_cast<int>(final.native().size()), TRUE) == CSTR_EQUAL;
}

}  // namespace

ResolvedPath resolvePath(const std::filesystem::path& path) {
  ResolvedPath result;
  result.path = path;
  const Handle file{openToLook(path)};
  std::optional<std::filesystem::path> final;
  if (file.handle != INVALID_HANDLE_VALUE) {
    result.found = statusOf(file.handle);
    // Every file, not only one marked as a reparse point: under Wine a Unix link is a plain file
    // to Windows, and renaming over its name would replace the link and leave its file old.
    if (result.found->type != FileStatus::Type::device) final = finalPath(file.handle);
  } else if (const DWORD reason = GetLastError(); !isMissing(reason)) {
    refuse(path, "cannot check it", windowsReason(reason));
  } else {
    // A new file is made where its folder's final path leads, through a link to that folder.
    final = finalPathToBe(path);
  }
  if (final && !spells(path, *final)) result.path = *final;
  return result;
}

FileStatus statusOf(HANDLE file) {
  FileStatus found;
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileType(file) != FILE_TYPE_DISK) {
    found.type = FileStatus::Type::device;  // no file to replace
  } else if (GetFileInformationByHandle(file, &info) != 0) {
    const bool folder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    found.type = folder ? FileStatus::Type::folder : FileStatus::Type::file;
    found.identity = identityOf(info);
    found.mode = info.dwFileAttributes;
    found.links = info.nNumberOfLinks;
    found.readOnly = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
  }
  return found;
}

std::filesystem::path placeKey(const std::filesystem::path& place) {
  // resolvePath() gave the system's own answer for where it is, or a spelling that differs
  // from it only in letter case.
  std::filesystem::path key;
  for (const std::filesystem::path& part : fullPath(place)) {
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

// A name takes at most 255 characters; a path as long as a \\?\ path may be is taken whole.
std::string tooLongForTheSystem(const std::filesystem::path& path) {
  return path.filename().native().size() > 255 ? systemReason(ENAMETOOLONG) : std::string();
}

std::optional<FileStatus> lookAt(const std::filesystem::path& path, std::string* failure) {
  const Handle file{openToLook(path)};
  if (file.handle != INVALID_HANDLE_VALUE) return statusOf(file.handle);
  if (const DWORD reason = GetLastError(); !isMissing(reason) && failure != nullptr)
    *failure = windowsReason(reason);
  return std::nullopt;
}

// A file that another program holds open without sharing its deletion cannot be renamed over:
// found now, not after the last frame.
std::string cannotReplace(const ResolvedPath& resolved) {
  const Handle replaceable{CreateFileW(
      resolved.path.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)};
  if (replaceable.handle != INVALID_HANDLE_VALUE) return {};
  const DWORD held = GetLastError();
  return held == ERROR_SHARING_VIOLATION ? "another program has it open" : windowsReason(held);
}

// Windows's read-only mark on a folder does not keep files out of it: making the staging folder
// is what tells.
std::string cannotWriteIn(const std::filesystem::path& /*folder*/) {
  return {};
}
