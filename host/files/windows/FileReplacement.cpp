#include <windows.h>

#include <algorithm>
#include <vector>

#include "host/common/SystemReason.h"
#include "host/files/FileReplacement.h"
#include "host/files/windows/Handle.h"

namespace {

HANDLE handleOf(std::intptr_t file) {
  return reinterpret_cast<HANDLE>(file);
}

}  // namespace

void FileReplacement::checkReplaceable(const ResolvedPath& /*resolved*/) {
  const std::string replace = "cannot replace " + what_;
  // A file that another program holds open without sharing its deletion cannot be renamed
  // over: found now, not after the last frame.
  const HANDLE replaceable =
      CreateFileW(target_.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (replaceable == INVALID_HANDLE_VALUE) {
    const DWORD held = GetLastError();
    fail(replace, held == ERROR_SHARING_VIOLATION
                      ? std::string("another program has it open; it is left as it is")
                      : windowsReason(held) + "; it is left as it is");
  }
  CloseHandle(replaceable);
}

void FileReplacement::makeTemporary() {
  made_ = true;
  const std::string cannot = cannotMakeTemporary();
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = temporaryName();
    const std::filesystem::path candidate = folder_->basePath() / name;
    // CREATE_NEW never opens a file (or link) that is already there: a clash draws another name.
    // DELETE access, to mark it for deletion and to rename it by handle.
    const HANDLE handle = CreateFileW(candidate.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_DELETE,
                                      nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) continue;
      fail(cannot, windowsReason(error));
    }
    file_ = reinterpret_cast<std::intptr_t>(handle);
    temporaryName_ = name;
    // From now on the file goes when the process ends, however it ends.
    if (!deleteOnClose(handle, true)) fail(cannot, windowsReason(GetLastError()));
    lockWhole(handle);
    return;
  }
  fail(cannot, "every name tried was taken");
}

std::string FileReplacement::writeTemporary(std::string_view bytes) {
  while (!bytes.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    if (WriteFile(handleOf(file_), bytes.data(), chunk, &written, nullptr) == 0)
      return windowsReason(GetLastError());
    bytes.remove_prefix(written);
  }
  return {};
}

void FileReplacement::closeTemporary() {
  if (file_ != -1) CloseHandle(handleOf(file_));
  file_ = -1;
}

void FileReplacement::discard() {
  // Still marked for deletion: closing it removes it.
  if (file_ != -1) deleteOnClose(handleOf(file_), true);
  closeTemporary();
  temporaryName_.clear();
}

void FileReplacement::finishTemporary(const std::string& cannot) {
  if (FlushFileBuffers(handleOf(file_)) == 0) fail(cannot, windowsReason(GetLastError()));
  // The new file takes the target's attributes (hidden, archive...), as a Linux file takes its
  // mode. A new file takes its folder's.
  if (!found_) return;
  const DWORD kept = found_->mode & (FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN |
                                     FILE_ATTRIBUTE_NOT_CONTENT_INDEXED | FILE_ATTRIBUTE_SYSTEM);
  FILE_BASIC_INFO basic{};
  basic.FileAttributes = kept == 0 ? FILE_ATTRIBUTE_NORMAL : kept;
  if (SetFileInformationByHandle(handleOf(file_), FileBasicInfo, &basic, sizeof basic) == 0)
    fail(cannot, windowsReason(GetLastError()));
}

std::optional<FileStatus> FileReplacement::targetNow() const {
  const Handle there{openToLook(target_)};
  if (there.handle == INVALID_HANDLE_VALUE) return std::nullopt;
  return statusOf(there.handle);
}

void FileReplacement::putInPlace() {
  const std::string cannot = "cannot put the new file in place";
  const HANDLE handle = handleOf(file_);
  // Renamed by its handle over the target's final path (a link is written through, never
  // replaced); a new target is never written over if someone made it meanwhile.
  std::error_code ignored;
  const std::wstring destination = std::filesystem::absolute(target_, ignored).native();
  std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) +
                                    (destination.size() + 1) * sizeof(wchar_t));
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  rename->ReplaceIfExists = found_ ? TRUE : FALSE;
  rename->RootDirectory = nullptr;
  rename->FileNameLength = static_cast<DWORD>(destination.size() * sizeof(wchar_t));
  std::copy(destination.begin(), destination.end(), rename->FileName);
  rename->FileName[destination.size()] = L'\0';
  if (!deleteOnClose(handle, false)) fail(cannot, windowsReason(GetLastError()));
  // Another program may open the target meanwhile without sharing its deletion (an indexer, an
  // antivirus), for a moment as a rule: the rename is tried again for up to 2 s.
  DWORD error = ERROR_SUCCESS;
  for (int attempt = 0; attempt < 40; ++attempt) {
    if (SetFileInformationByHandle(handle, FileRenameInfo, rename,
                                   static_cast<DWORD>(buffer.size())) != 0) {
      error = ERROR_SUCCESS;
      break;
    }
    error = GetLastError();
    if (error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED) break;
    Sleep(50);
  }
  if (error == ERROR_SHARING_VIOLATION) fail(cannot, "another program has it open");
  // What Wine says of the same.
  if (error == ERROR_ACCESS_DENIED && found_)
    fail(cannot, windowsReason(error) + "; another program may have it open");
  if (error != ERROR_SUCCESS) fail(cannot, windowsReason(error));
  closeTemporary();
  temporaryName_.clear();
}
