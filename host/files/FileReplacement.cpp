#include "host/files/FileReplacement.h"

#include <cerrno>
#include <random>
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

std::filesystem::path folderOf(const std::filesystem::path& file) {
  return file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
}

namespace {

// `.NAME.tallowick-PID-`, joined as paths: on Windows a narrow string holds only the ANSI code
// page, and a chain of string additions draws a false GCC warning at -O3.
std::filesystem::path temporaryStem(const std::filesystem::path& target) {
  std::filesystem::path name = ".";
  name += target.filename();
  name += temporaryMark();
  return folderOf(target) / name;
}

}  // namespace

[[noreturn]] void FileReplacement::fail(const std::string& what, const std::string& reason) {
  discard();
  throw HostError(HostError::kBadInput, fileError(named_, what, reason));
}

FileReplacement::~FileReplacement() {
  discard();
}

void FileReplacement::write(std::string_view bytes) {
  if (temporary_.empty()) makeTemporary();
  if (!writeError_.empty()) return;
#if defined(_WIN32)
  while (!bytes.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    if (WriteFile(static_cast<HANDLE>(handle_), bytes.data(), chunk, &written, nullptr) == 0) {
      writeError_ = windowsReason(GetLastError());
      return;
    }
    bytes.remove_prefix(written);
  }
#else
  writeError_ = writeAll(fd_, bytes);
#endif
}

#if defined(_WIN32)

std::filesystem::path followLinks(const std::filesystem::path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
    return path;
  const HANDLE file =
      CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return path;
  std::wstring final(32768, L'\0');
  const DWORD length =
      GetFinalPathNameByHandleW(file, final.data(), static_cast<DWORD>(final.size()), 0);
  CloseHandle(file);
  if (length == 0 || length >= final.size()) return path;
  final.resize(length);
  // The answer starts with \\?\, which turns off the parsing of what follows; a drive path reads
  // the same without it, and a share's path is \\?\UNC\server\share.
  if (final.rfind(LR"(\\?\UNC\)", 0) == 0) return LR"(\\)" + final.substr(8);
  if (final.rfind(LR"(\\?\)", 0) == 0 && final.size() >= 6 && final[5] == L':')
    return final.substr(4);
  return std::filesystem::path(final);
}

FileReplacement::FileReplacement(const std::filesystem::path& target, std::string_view what,
                                 bool makeNow)
    : named_(target), target_(followLinks(target)), what_(what) {
  const std::string replace = "cannot replace " + what_;
  // Opened for no access at all, which works on folders too and never disturbs the file.
  const HANDLE existing =
      CreateFileW(target_.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (existing != INVALID_HANDLE_VALUE) {
    // A device (NUL, CON) or a pipe is no file to replace.
    if (GetFileType(existing) != FILE_TYPE_DISK) {
      CloseHandle(existing);
      fail(replace, "it is not a regular file; it is left as it is");
    }
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = GetFileInformationByHandle(existing, &info) != 0;
    const DWORD reason = GetLastError();
    CloseHandle(existing);
    if (!known) fail("cannot check " + what_, windowsReason(reason));
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
      fail(replace, "it is a folder, not a file");
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0)
      fail(replace, "the file is marked read-only; it is left as it is");
    existed_ = true;
    mode_ = info.dwFileAttributes;
    linkCount_ = info.nNumberOfLinks;
  } else if (const DWORD reason = GetLastError();
             reason != ERROR_FILE_NOT_FOUND && reason != ERROR_PATH_NOT_FOUND) {
    fail("cannot check " + what_, windowsReason(reason));
  }
  if (makeNow) makeTemporary();
}

void FileReplacement::makeTemporary() {
  // CREATE_NEW never opens a file (or link) that is already there: a clash draws another name.
  std::random_device random;
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  const std::string cannot =
      "cannot make a temporary file for " + what_ + " in " + pathText(folderOf(target_));
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::filesystem::path candidate = temporaryStem(target_);
    std::string suffix;
    for (int i = 0; i < 6; ++i)
      suffix += kLetters[random() % (sizeof kLetters - 1)];
    candidate += suffix;
    // Shared for deletion alone, so that a crash or a signal can remove it while it is open: the
    // name goes at once, the file when the process ends.
    const HANDLE handle = CreateFileW(candidate.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr,
                                      CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) continue;
      fail(cannot, windowsReason(error));
    }
    handle_ = handle;
    temporary_ = std::move(candidate);
    try {
      registerTemporary(temporary_);
    } catch (const std::exception& error) {
      fail(cannot, error.what());
    }
    return;
  }
  fail(cannot, "every name tried was taken");
}

void FileReplacement::closeTemporary() {
  if (handle_ != nullptr) CloseHandle(static_cast<HANDLE>(handle_));
  handle_ = nullptr;
}

void FileReplacement::discard() {
  if (temporary_.empty()) return;
  closeTemporary();
  DeleteFileW(temporary_.c_str());
  forgetTemporary(temporary_);
  temporary_.clear();
}

void FileReplacement::finish() {
  if (finished_) return;
  if (temporary_.empty()) makeTemporary();
  const std::string cannot = "cannot write " + what_;
  if (!writeError_.empty()) fail(cannot, writeError_);
  if (FlushFileBuffers(static_cast<HANDLE>(handle_)) == 0)
    fail(cannot, windowsReason(GetLastError()));
  closeTemporary();
  // The new file takes the target's attributes (hidden, archive...) before it is put in place, as
  // a Linux file takes its mode; ReplaceFileW keeps them and the access rights too, but not every
  // implementation of it does. A new file takes its folder's.
  if (existed_) {
    const DWORD kept = mode_ & (FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN |
                                FILE_ATTRIBUTE_NOT_CONTENT_INDEXED | FILE_ATTRIBUTE_SYSTEM);
    if (SetFileAttributesW(temporary_.c_str(), kept == 0 ? FILE_ATTRIBUTE_NORMAL : kept) == 0)
      fail(cannot, windowsReason(GetLastError()));
  }
  finished_ = true;
}

void FileReplacement::putInPlace() {
  const std::string cannot = "cannot put the new file in place";
  // A folder made where the target was is never put aside for the file: some implementations of
  // ReplaceFileW would move it away whole.
  const DWORD now = GetFileAttributesW(target_.c_str());
  if (now != INVALID_FILE_ATTRIBUTES && (now & FILE_ATTRIBUTE_DIRECTORY) != 0)
    fail(cannot, systemReason(EISDIR));
  const bool replaced = existed_
                            ? ReplaceFileW(target_.c_str(), temporary_.c_str(), nullptr,
                                           REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr) != 0
                            : MoveFileExW(temporary_.c_str(), target_.c_str(),
                                          MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
  if (!replaced) fail(cannot, windowsReason(GetLastError()));
  forgetTemporary(temporary_);
  temporary_.clear();
}

// A Windows folder is not flushed through a handle; MOVEFILE_WRITE_THROUGH and ReplaceFileW
// finish their work on the disk before they return.
void flushFolder(const std::filesystem::path& /*folder*/) {}

#else

std::filesystem::path followLinks(const std::filesystem::path& named) {
  std::filesystem::path path = named;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat linkStatus {};
    if (lstat(path.c_str(), &linkStatus) != 0 || !S_ISLNK(linkStatus.st_mode)) return path;
    struct stat folderStatus {};
    if (stat(folderOf(path).c_str(), &folderStatus) == 0 && (folderStatus.st_mode & S_ISVTX) &&
        (folderStatus.st_mode & S_IWOTH) && linkStatus.st_uid != folderStatus.st_uid &&
        linkStatus.st_uid != geteuid()) {
      throw HostError(HostError::kBadInput,
                      fileError(path, "not followed",
                                "a symbolic link that another user made in a shared folder"));
    }
    std::error_code error;
    const std::filesystem::path link = std::filesystem::read_symlink(path, error);
    if (error) return path;
    path = link.is_absolute() ? link : folderOf(path) / link;
  }
  throw HostError(HostError::kBadInput,
                  fileError(named, "cannot follow", "too many levels of symbolic links"));
}

std::string writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return systemReason(errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

namespace {

mode_t currentUmask() {
  const mode_t mask = umask(0);
  umask(mask);
  return mask;
}

}  // namespace

FileReplacement::FileReplacement(const std::filesystem::path& target, std::string_view what,
                                 bool makeNow)
    : named_(target), target_(followLinks(target)), what_(what) {
  const std::string replace = "cannot replace " + what_;
  struct stat status {};
  if (stat(target_.c_str(), &status) == 0) {
    if (S_ISDIR(status.st_mode)) fail(replace, "it is a folder, not a file");
    if (!S_ISREG(status.st_mode)) fail(replace, "it is not a regular file; it is left as it is");
    // Root may write anything; the owner's mark is respected all the same. A file this user may
    // not write is not replaced either, even where the folder would allow the rename.
    if ((status.st_mode & S_IWUSR) == 0)
      fail(replace, "the file is marked read-only; it is left as it is");
    if (access(target_.c_str(), W_OK) != 0)
      fail(replace, systemReason(errno) + "; it is left as it is");
    // In a sticky folder only the file's or the folder's owner may rename over it: found now,
    // not when the run's files are put in place.
    struct stat folder {};
    if (geteuid() != 0 && stat(folderOf(target_).c_str(), &folder) == 0 &&
        (folder.st_mode & S_ISVTX) && status.st_uid != geteuid() && folder.st_uid != geteuid()) {
      fail(replace, "it belongs to another user in a sticky folder; it is left as it is");
    }
    existed_ = true;
    mode_ = status.st_mode & 07777;
    owner_ = status.st_uid;
    group_ = status.st_gid;
    linkCount_ = status.st_nlink;
  } else if (errno != ENOENT) {
    fail("cannot check " + what_, systemReason(errno));
  }
  if (makeNow) makeTemporary();
}

void FileReplacement::makeTemporary() {
  std::filesystem::path name = temporaryStem(target_);
  name += "XXXXXX";
  std::string pattern = name.string();
  std::string registrationError;
  int reason = 0;
  {
    // No signal may come between making the file and registering it for removal.
    const CleanupSignalsHeld held;
    fd_ = mkostemp(pattern.data(), O_CLOEXEC);
    reason = errno;
    if (fd_ >= 0) {
      temporary_ = pattern;
      try {
        registerTemporary(temporary_);
      } catch (const std::exception& error) {
        registrationError = error.what();
      }
    }
  }
  const std::string cannot =
      "cannot make a temporary file for " + what_ + " in " + pathText(folderOf(target_));
  if (fd_ < 0) fail(cannot, systemReason(reason));
  if (!registrationError.empty()) fail(cannot, registrationError);
}

void FileReplacement::closeTemporary() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

void FileReplacement::discard() {
  if (temporary_.empty()) return;
  closeTemporary();
  unlink(temporary_.c_str());
  forgetTemporary(temporary_);
  temporary_.clear();
}

void FileReplacement::finish() {
  if (finished_) return;
  if (temporary_.empty()) makeTemporary();
  const std::string cannot = "cannot write " + what_;
  if (!writeError_.empty()) fail(cannot, writeError_);
  if (existed_) {
    // Owner first: changing it clears the set-user and set-group bits that chmod then restores.
    // Only root may give a file away; a group may be kept when the user belongs to it.
    if (fchown(fd_, owner_, group_) != 0) {
      [[maybe_unused]] const int ignored = fchown(fd_, static_cast<uid_t>(-1), group_);
    }
    if (fchmod(fd_, static_cast<mode_t>(mode_)) != 0) fail(cannot, systemReason(errno));
  } else if (fchmod(fd_, 0666 & ~currentUmask()) != 0) {
    fail(cannot, systemReason(errno));
  }
  if (fsync(fd_) != 0) fail(cannot, systemReason(errno));
  const int closed = close(fd_);
  fd_ = -1;
  if (closed != 0) fail(cannot, systemReason(errno));
  finished_ = true;
}

void FileReplacement::putInPlace() {
  if (rename(temporary_.c_str(), target_.c_str()) != 0)
    fail("cannot put the new file in place", systemReason(errno));
  forgetTemporary(temporary_);
  temporary_.clear();
}

void flushFolder(const std::filesystem::path& path) {
  const int folder = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return;
  const int synced = fsync(folder);
  const int reason = errno;
  close(folder);
  // Some file systems cannot flush a folder (EINVAL); the files are in place all the same.
  if (synced != 0 && reason != EINVAL && reason != EROFS) {
    throw HostError(HostError::kBadInput,
                    fileError(path, "the new files are in place, but flushing the folder failed",
                              systemReason(reason)));
  }
}

#endif
