#include "host/loader/ModuleCopy.h"

#include <string>
#include <string_view>

#if defined(_WIN32)
#include <windows.h>

#include <algorithm>
#include <random>
#else
#include "host/common/HostError.h"
#include "host/common/MessageText.h"
#include "host/files/EndingSignalsHeld.h"
#include "host/files/Staging.h"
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

ModuleCopy::ModuleCopy(std::string_view bytes, const std::filesystem::path& name) {
  std::error_code error;
  std::filesystem::path temporary = std::filesystem::temp_directory_path(error);
  if (error) temporary = "/tmp";
  // Its real path: the one a tool in any process, and the sandbox, find the copy by.
  temporary = std::filesystem::weakly_canonical(std::filesystem::absolute(temporary, error), error);
  // A staging folder of the files room's, which a host that ended in any way leaves to the next
  // one's sweep at the latest.
  sweepStagingFolders(temporary);
  try {
    const LiveStaging staging = makeStagingFolder(temporary);
    slot_ = staging.slot;
    path_ = staging.path / name;
  } catch (const HostError& refused) {
    problem_ = refused.what();
    return;
  }
  if (const std::string failure = addToStaged(path_, bytes, true); !failure.empty()) {
    problem_ = pathInMessage(path_) + ": " + failure;
    path_.clear();
  }
}

ModuleCopy::~ModuleCopy() {
  if (slot_) removeStagingFolder(*slot_);
}

#endif
