#include "host/loader/ModuleCopy.h"

#include <string>
#include <string_view>

#if defined(_WIN32)
#include <windows.h>

#include <algorithm>
#include <random>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "host/common/MessageText.h"
#include "host/common/SystemReason.h"
#include "host/files/OutputFolder.h"
#endif

#if defined(_WIN32)

namespace {

// The folders of the copies, in the system's temporary folder: this name and random digits.
constexpr wchar_t kFolderPrefix[] = L"tallowick-module-";

// Writes the bytes to the file of that name; false when it cannot be written whole. Through a
// handle of its own: the one kept open may not write, or the loader (which shares a module file
// for reading alone) could not open the file.
bool writeWhole(const std::filesystem::path& path, std::string_view bytes) {
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  bool whole = true;
  while (whole && !bytes.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    whole = WriteFile(file, bytes.data(), chunk, &written, nullptr) && written > 0;
    bytes.remove_prefix(written);
  }
  return CloseHandle(file) && whole;
}

void closeIfOpen(void* handle) {
  if (handle != nullptr && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
}

// Removes the empty folders that hosts since ended left: a killed host's copy is deleted as its
// handles close, but its folder is not (it still held the copy then). A running host holds its
// folder open, sharing it with no deleter, so only the folder of a host that is gone can be
// opened for deleting; a folder that is not empty, or that is a link, stays.
void removeLeftFolders(const std::filesystem::path& temporary) {
  WIN32_FIND_DATAW found;
  const std::wstring pattern = (temporary / (std::wstring(kFolderPrefix) + L"*")).native();
  const HANDLE search = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found,
                                         FindExSearchLimitToDirectories, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    constexpr DWORD kFolder = FILE_ATTRIBUTE_DIRECTORY;
    if ((found.dwFileAttributes & (kFolder | FILE_ATTRIBUTE_REPARSE_POINT)) != kFolder) continue;
    // Only a name a copy's folder has (the prefix, then digits): another folder that starts so is
    // someone else's, never touched.
    const std::wstring_view digits =
        std::wstring_view(found.cFileName).substr(std::char_traits<wchar_t>::length(kFolderPrefix));
    if (digits.empty() || digits.find_first_not_of(L"0123456789") != std::wstring_view::npos)
      continue;
    const HANDLE folder =
        CreateFileW((temporary / found.cFileName).c_str(), DELETE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (folder == INVALID_HANDLE_VALUE) continue;
    BY_HANDLE_FILE_INFORMATION information;
    if (GetFileInformationByHandle(folder, &information) &&
        (information.dwFileAttributes & (kFolder | FILE_ATTRIBUTE_REPARSE_POINT)) == kFolder) {
      FILE_DISPOSITION_INFO disposition{TRUE};
      SetFileInformationByHandle(folder, FileDispositionInfo, &disposition, sizeof disposition);
    }
    CloseHandle(folder);
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

}  // namespace

ModuleCopy::ModuleCopy(std::string_view bytes, const std::filesystem::path& name) {
  wchar_t temporary[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, temporary);
  if (length == 0 || length > MAX_PATH) return;
  removeLeftFolders(temporary);
  // A new folder each time: an existing one, planted or left, is never used.
  std::random_device random;
  for (int attempt = 0; attempt < 16; ++attempt) {
    const std::filesystem::path folder =
        std::filesystem::path(temporary) /
        (kFolderPrefix + std::to_wstring(random()) + std::to_wstring(random()));
    if (!CreateDirectoryW(folder.c_str(), nullptr)) continue;
    // Held open until the copy is gone, shared with no deleter: no other host takes it for one
    // that a host gone left (removeLeftFolders). One that another host removed at once is left.
    // Open for listing, which any reader of the folder shares (Wine's listing shares no deleter).
    folderHandle_ =
        CreateFileW(folder.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (folderHandle_ == INVALID_HANDLE_VALUE) {
      RemoveDirectoryW(folder.c_str());
      continue;
    }
    // The copy is deleted as the last handle on it closes, however the host ends (killed too).
    // It is made by the handle that deletes it, which reads alone: the loader shares a module
    // file for reading, never with a writer. Where the system will not delete on close, the copy
    // is deleted once unloaded, and a killed host leaves it.
    const std::filesystem::path path = folder / name;
    for (const DWORD flags : {DWORD{FILE_FLAG_DELETE_ON_CLOSE}, DWORD{FILE_ATTRIBUTE_NORMAL}}) {
      file_ = CreateFileW(path.c_str(), GENERIC_READ | DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                          nullptr, CREATE_NEW, flags, nullptr);
      if (file_ != INVALID_HANDLE_VALUE) break;
    }
    if (file_ != INVALID_HANDLE_VALUE && writeWhole(path, bytes)) {
      folder_ = folder;
      path_ = path;
      return;
    }
    closeIfOpen(file_);
    closeIfOpen(folderHandle_);
    file_ = folderHandle_ = nullptr;
    DeleteFileW(path.c_str());
    RemoveDirectoryW(folder.c_str());
    return;
  }
  folderHandle_ = nullptr;
}

ModuleCopy::~ModuleCopy() {
  if (path_.empty()) return;
  closeIfOpen(file_);
  closeIfOpen(folderHandle_);
  // The copy is gone already where the system deleted it on close.
  DeleteFileW(path_.c_str());
  RemoveDirectoryW(folder_.c_str());
}

#else

namespace {

// Removes the folders of copies that hosts since ended left (a killed host runs nothing as it
// ends): this user's folders of the one name pattern whose lock can be taken, each still the
// folder it locked, with the copy in it. A live host holds its folder's lock.
void removeLeftFolders(int temporary, const std::filesystem::path& path) {
  std::error_code error;
  for (std::filesystem::directory_iterator entry(path, error), end; !error && entry != end;
       entry.increment(error)) {
    const std::string name = entry->path().filename();
    if (!isTemporaryName(name)) continue;
    const int folder =
        openat(temporary, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) continue;
    struct stat opened {};
    struct stat named {};
    if (flock(folder, LOCK_EX | LOCK_NB) == 0 && fstat(folder, &opened) == 0 &&
        opened.st_uid == geteuid() &&
        fstatat(temporary, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        named.st_dev == opened.st_dev && named.st_ino == opened.st_ino) {
      for (std::filesystem::directory_iterator copy(entry->path(), error), last;
           !error && copy != last; copy.increment(error)) {
        unlinkat(folder, copy->path().filename().c_str(), 0);
      }
      unlinkat(temporary, name.c_str(), AT_REMOVEDIR);
    }
    close(folder);
  }
}

}  // namespace

ModuleCopy::ModuleCopy(std::string_view bytes, const std::filesystem::path& name) {
  std::error_code error;
  std::filesystem::path temporary = std::filesystem::temp_directory_path(error);
  if (error) temporary = "/tmp";
  // Its real path: the one a tool in any process, and the sandbox, find the copy by.
  temporary = std::filesystem::weakly_canonical(std::filesystem::absolute(temporary, error), error);
  // Held only while the copy is made: a run counts what it holds open.
  const int temporaryFd = open(temporary.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (temporaryFd < 0) {
    problem_ = pathInMessage(temporary) + ": " + systemReason(errno);
    return;
  }
  make(temporaryFd, temporary, bytes, name);
  close(temporaryFd);
}

void ModuleCopy::make(int temporaryFd, const std::filesystem::path& temporary,
                      std::string_view bytes, const std::filesystem::path& name) {
  removeLeftFolders(temporaryFd, temporary);
  // A new folder each time, readable by this user alone: an existing one, planted or left, is
  // never used. Locked while it lives, so that no other host takes it for one left.
  for (int attempt = 0; attempt < 16; ++attempt) {
    const std::string folderName = temporaryName();
    if (mkdirat(temporaryFd, folderName.c_str(), 0700) != 0) {
      if (errno == EEXIST) continue;
      problem_ = pathInMessage(temporary) + ": " + systemReason(errno);
      return;
    }
    folderFd_ =
        openat(temporaryFd, folderName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folderFd_ < 0 || flock(folderFd_, LOCK_EX | LOCK_NB) != 0 || fchmod(folderFd_, 0700) != 0) {
      // Another host took it for one left, and removed it.
      if (folderFd_ >= 0) close(folderFd_);
      folderFd_ = -1;
      continue;
    }
    name_ = name.string();
    const int file =
        openat(folderFd_, name_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0700);
    if (file < 0 && errno == ENOENT) {
      // Another host removed it between its making and its lock, taking it for one left.
      close(folderFd_);
      folderFd_ = -1;
      continue;
    }
    bool whole = file >= 0;
    while (whole && !bytes.empty()) {
      const ssize_t written = write(file, bytes.data(), bytes.size());
      if (written < 0 && errno == EINTR) continue;
      whole = written > 0;
      if (whole) bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    const int reason = errno;
    if (file >= 0 && close(file) != 0) whole = false;
    if (whole) {
      folder_ = temporary / folderName;
      path_ = folder_ / name;
      return;
    }
    problem_ = pathInMessage(temporary / folderName / name) + ": " + systemReason(reason);
    folder_ = temporary / folderName;
    remove();
    return;
  }
  problem_ = pathInMessage(temporary) + ": no new folder could be made";
}

void ModuleCopy::remove() {
  if (folderFd_ < 0) return;
  unlinkat(folderFd_, name_.c_str(), 0);
  rmdir(folder_.c_str());
  close(folderFd_);
  folderFd_ = -1;
}

ModuleCopy::~ModuleCopy() {
  remove();
}

#endif
