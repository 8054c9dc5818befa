#include "host/files/FileReplacement.h"

#include <cerrno>
#include <cstring>
#include <random>
#include <system_error>

#include "host/common/HostError.h"
#include "host/common/PathText.h"
#include "host/files/SystemReason.h"
#include "host/files/TemporaryCleanup.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

std::filesystem::path folderOf(const std::filesystem::path& file) {
  return file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
}

#if defined(_WIN32)

// The file that a link (a symbolic link or a junction) leads to, found by the system itself; any
// other path as the user spelt it, and the link itself when it leads nowhere yet.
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

#else

// A link that another user planted in a shared folder (writable by all and sticky, as /tmp) is
// not followed: the rule of the kernel's fs.protected_symlinks, which does not reach here as the
// host resolves links itself, so as to keep them.
void refuseForeignLinkInSharedFolder(const std::filesystem::path& link) {
  struct stat linkStatus {};
  struct stat folderStatus {};
  if (lstat(link.c_str(), &linkStatus) != 0 || stat(folderOf(link).c_str(), &folderStatus) != 0)
    return;
  const bool shared =
      (folderStatus.st_mode & S_ISVTX) != 0 && (folderStatus.st_mode & S_IWOTH) != 0;
  if (shared && linkStatus.st_uid != folderStatus.st_uid && linkStatus.st_uid != geteuid()) {
    throw HostError(HostError::kBadInput,
                    pathText(link) +
                        ": a symbolic link that another user made in a shared "
                        "folder; it is not followed");
  }
}

// The file a chain of symlinks ends at (which may not exist yet): that is the file to replace,
// in its own folder, so that the link itself stays a link.
std::filesystem::path followLinks(std::filesystem::path path) {
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code error;
    if (!std::filesystem::is_symlink(std::filesystem::symlink_status(path, error))) return path;
    refuseForeignLinkInSharedFolder(path);
    const std::filesystem::path link = std::filesystem::read_symlink(path, error);
    if (error) return path;
    path = link.is_absolute() ? link : folderOf(path) / link;
  }
  throw HostError(HostError::kBadInput, pathText(path) + ": too many levels of symbolic links");
}

#endif

#if defined(_WIN32)
std::string systemMessage(DWORD code) {
  return windowsReason(code);
}
#else
std::string systemMessage(int code) {
  return systemReason(code);
}
#endif

}  // namespace

[[noreturn]] void FileReplacement::fail(const std::string& what) {
  discard();
  throw HostError(HostError::kBadInput, pathText(named_) + ": " + what);
}

FileReplacement::~FileReplacement() {
  discard();
}

void FileReplacement::write(std::string_view bytes) {
  if (!writeError_.empty() || temporary_.empty()) return;
#if defined(_WIN32)
  while (!bytes.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    if (WriteFile(static_cast<HANDLE>(handle_), bytes.data(), chunk, &written, nullptr) == 0) {
      writeError_ = systemMessage(GetLastError());
      return;
    }
    bytes.remove_prefix(written);
  }
#else
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      writeError_ = systemMessage(errno);
      return;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
#endif
}

void replaceFile(const std::filesystem::path& target, std::string_view content,
                 std::string_view what) {
  FileReplacement file(target, what);
  file.write(content);
  file.commit();
}

#if defined(_WIN32)

FileReplacement::FileReplacement(const std::filesystem::path& target, std::string_view what)
    : named_(target), target_(followLinks(target)), what_(what) {
  // Opened for no access at all, which works on folders too and never disturbs the file.
  const HANDLE existing =
      CreateFileW(target_.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (existing != INVALID_HANDLE_VALUE) {
    // A device (NUL, CON) or a pipe is no file to replace.
    if (GetFileType(existing) != FILE_TYPE_DISK) {
      CloseHandle(existing);
      fail("cannot replace " + what_ + ": it is not a regular file; it is left as it is");
    }
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = GetFileInformationByHandle(existing, &info) != 0;
    const DWORD reason = GetLastError();
    CloseHandle(existing);
    if (!known) fail("cannot check " + what_ + ": " + systemMessage(reason));
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
      fail("cannot replace " + what_ + ": it is a folder, not a file");
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0)
      fail("cannot replace " + what_ + ": the file is marked read-only; it is left as it is");
    existed_ = true;
    mode_ = info.dwFileAttributes;
    linkCount_ = info.nNumberOfLinks;
  } else if (const DWORD reason = GetLastError();
             reason != ERROR_FILE_NOT_FOUND && reason != ERROR_PATH_NOT_FOUND) {
    fail("cannot check " + what_ + ": " + systemMessage(reason));
  }
  // CREATE_NEW never opens a file (or link) that is already there: a clash draws another name.
  std::random_device random;
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string suffix;
    for (int i = 0; i < 12; ++i)
      suffix += kLetters[random() % (sizeof kLetters - 1)];
    // Joined as paths: on Windows a narrow string holds only the ANSI code page.
    std::filesystem::path name = ".";
    name += target_.filename();
    name += "." + suffix;
    const std::filesystem::path candidate = folderOf(target_) / name;
    const HANDLE handle = CreateFileW(candidate.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) continue;
      fail("cannot make a temporary file for " + what_ + " in " + pathText(folderOf(target_)) +
           ": " + systemMessage(error));
    }
    handle_ = handle;
    temporary_ = std::move(candidate);
    try {
      registerTemporary(temporary_);
    } catch (const std::exception& error) {
      fail(error.what());
    }
    return;
  }
  fail("cannot make a temporary file for " + what_ + ": every name tried was taken");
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

void FileReplacement::commit(FolderFlush flush) {
  const std::string cannot = "cannot write " + what_ + ": ";
  if (!writeError_.empty()) fail(cannot + writeError_);
  if (FlushFileBuffers(static_cast<HANDLE>(handle_)) == 0)
    fail(cannot + systemMessage(GetLastError()));
  closeTemporary();
  // The new file takes the target's attributes (hidden, archive...) before it is put in place, as
  // a Linux file takes its mode; ReplaceFileW keeps them and the access rights too, but not every
  // implementation of it does. A new file takes its folder's.
  if (existed_) {
    const DWORD kept = mode_ & (FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN |
                                FILE_ATTRIBUTE_NOT_CONTENT_INDEXED | FILE_ATTRIBUTE_SYSTEM);
    if (SetFileAttributesW(temporary_.c_str(), kept == 0 ? FILE_ATTRIBUTE_NORMAL : kept) == 0)
      fail(cannot + systemMessage(GetLastError()));
  }
  // A folder made where the target was is never put aside for the file: some implementations of
  // ReplaceFileW would move it away whole.
  const DWORD now = GetFileAttributesW(target_.c_str());
  if (now != INVALID_FILE_ATTRIBUTES && (now & FILE_ATTRIBUTE_DIRECTORY) != 0)
    fail("cannot put the new file in place: " + std::string(std::strerror(EISDIR)));
  const bool replaced = existed_
                            ? ReplaceFileW(target_.c_str(), temporary_.c_str(), nullptr,
                                           REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr) != 0
                            : MoveFileExW(temporary_.c_str(), target_.c_str(),
                                          MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
  if (!replaced) fail("cannot put the new file in place: " + systemMessage(GetLastError()));
  forgetTemporary(temporary_);
  temporary_.clear();
  if (flush == FolderFlush::now) flushFolder(folderOf(target_));
}

// A Windows folder is not flushed through a handle; MOVEFILE_WRITE_THROUGH and ReplaceFileW
// finish their work on the disk before they return.
void flushFolder(const std::filesystem::path& /*folder*/) {}

#else

namespace {

mode_t currentUmask() {
  const mode_t mask = umask(0);
  umask(mask);
  return mask;
}

}  // namespace

FileReplacement::FileReplacement(const std::filesystem::path& target, std::string_view what)
    : named_(target), target_(followLinks(target)), what_(what) {
  struct stat status {};
  if (stat(target_.c_str(), &status) == 0) {
    if (S_ISDIR(status.st_mode)) fail("cannot replace " + what_ + ": it is a folder, not a file");
    if (!S_ISREG(status.st_mode))
      fail("cannot replace " + what_ + ": it is not a regular file; it is left as it is");
    // Root may write anything; the owner's mark is respected all the same. A file this user may
    // not write is not replaced either, even where the folder would allow the rename.
    if ((status.st_mode & S_IWUSR) == 0)
      fail("cannot replace " + what_ + ": the file is marked read-only; it is left as it is");
    if (access(target_.c_str(), W_OK) != 0)
      fail("cannot replace " + what_ + ": " + systemMessage(errno) + "; it is left as it is");
    existed_ = true;
    mode_ = status.st_mode & 07777;
    owner_ = status.st_uid;
    group_ = status.st_gid;
    linkCount_ = status.st_nlink;
  } else if (errno != ENOENT) {
    fail("cannot check " + what_ + ": " + systemMessage(errno));
  }
  // Joined as paths, not a chain of string additions, on which GCC 12 at -O3 warns falsely.
  std::filesystem::path name = ".";
  name += target_.filename();
  name += ".XXXXXX";
  std::string pattern = (folderOf(target_) / name).string();
  // No signal may come between making the file and registering it for removal.
  sigset_t ending, previous;
  sigemptyset(&ending);
  for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP})
    sigaddset(&ending, signalNumber);
  sigprocmask(SIG_BLOCK, &ending, &previous);
  fd_ = mkostemp(pattern.data(), O_CLOEXEC);
  const int reason = errno;
  std::string registrationError;
  if (fd_ >= 0) {
    temporary_ = pattern;
    try {
      registerTemporary(temporary_);
    } catch (const std::exception& error) {
      registrationError = error.what();
    }
  }
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  if (fd_ < 0) {
    fail("cannot make a temporary file for " + what_ + " in " + pathText(folderOf(target_)) + ": " +
         systemMessage(reason));
  }
  if (!registrationError.empty()) fail(registrationError);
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

void FileReplacement::commit(FolderFlush flush) {
  const std::string cannot = "cannot write " + what_ + ": ";
  if (!writeError_.empty()) fail(cannot + writeError_);
  if (existed_) {
    // Owner first: changing it clears the set-user and set-group bits that chmod then restores.
    // Only root may give a file away; a group may be kept when the user belongs to it.
    if (fchown(fd_, owner_, group_) != 0) {
      [[maybe_unused]] const int ignored = fchown(fd_, static_cast<uid_t>(-1), group_);
    }
    if (fchmod(fd_, static_cast<mode_t>(mode_)) != 0) fail(cannot + systemMessage(errno));
  } else if (fchmod(fd_, 0666 & ~currentUmask()) != 0) {
    fail(cannot + systemMessage(errno));
  }
  if (fsync(fd_) != 0) fail(cannot + systemMessage(errno));
  const int closed = close(fd_);
  fd_ = -1;
  if (closed != 0) fail(cannot + systemMessage(errno));
  if (rename(temporary_.c_str(), target_.c_str()) != 0)
    fail("cannot put the new file in place: " + systemMessage(errno));
  forgetTemporary(temporary_);
  temporary_.clear();
  // The rename is lasting only once the folder is on disk too.
  if (flush == FolderFlush::now) flushFolder(folderOf(target_));
}

void flushFolder(const std::filesystem::path& path) {
  const int folder = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return;
  const int synced = fsync(folder);
  const int reason = errno;
  close(folder);
  // Some file systems cannot flush a folder (EINVAL); the files are in place all the same.
  if (synced != 0 && reason != EINVAL && reason != EROFS) {
    throw HostError(HostError::kBadInput, pathText(path) +
                                              ": the new files are in place, but "
                                              "flushing the folder failed: " +
                                              systemMessage(reason));
  }
}

#endif
