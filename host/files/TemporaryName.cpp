/*
 * Makes the names of temporary files, recognises them, and sweeps a folder for those whose writer
 * is gone. The sweep picks its candidates by the pattern of the name, then goes by the file's
 * lock, kind and owner before it removes anything. On Windows the sweep does nothing.
 */
#include "host/files/TemporaryName.h"

#include "host/files/OutputFolder.h"

#include <random>

#if !defined(_WIN32)
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

constexpr std::string_view kMark = ".tallowick-";
constexpr std::string_view kLetters = "abcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t kRandomLetters = 12;

std::string randomLetters() {
  thread_local std::mt19937_64 random{std::random_device{}()};
  std::string letters;
  for (std::size_t i = 0; i < kRandomLetters; ++i)
    letters += kLetters[random() % kLetters.size()];
  return letters;
}

}  // namespace

std::string temporaryName() {
  return std::string(kMark) + randomLetters();
}

// The `~` makes the name 24 characters long, so isTemporaryName() refuses it and the sweep passes
// it over.
std::string unlockedTemporaryName() {
  return temporaryName() + "~";
}

bool isTemporaryName(std::string_view name) {
  return name.size() == kMark.size() + kRandomLetters && name.starts_with(kMark) &&
         name.substr(kMark.size()).find_first_not_of(kLetters) == std::string_view::npos;
}

#if !defined(_WIN32)

std::size_t removeLeftoverTemporaries(const OutputFolder& opened) {
  const int folder = opened.temporaryFolder();
  // A descriptor of its own for the listing, since closedir() closes it while `folder` has to stay
  // open.
  const int listing = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return 0;
  DIR* entries = fdopendir(listing);
  if (entries == nullptr) {
    close(listing);
    return 0;
  }
  std::size_t removed = 0;
  while (const dirent* entry = readdir(entries)) {
    if (!isTemporaryName(entry->d_name)) continue;
    // O_NONBLOCK keeps a FIFO with a matching name from blocking the open; O_NOFOLLOW refuses a
    // symbolic link.
    const int file = openat(folder, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (file < 0) continue;
    struct stat opened {};
    struct stat named {};
    // A live run holds the lock; the file must be this user's, and the name still that file.
    if (flock(file, LOCK_EX | LOCK_NB) == 0 && fstat(file, &opened) == 0 &&
        S_ISREG(opened.st_mode) && opened.st_uid == geteuid() &&
        fstatat(folder, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        named.st_dev == opened.st_dev && named.st_ino == opened.st_ino &&
        unlinkat(folder, entry->d_name, 0) == 0) {
      ++removed;
    }
    // Closing also drops the lock, if it was taken.
    close(file);
  }
  closedir(entries);
  return removed;
}

#else

std::size_t removeLeftoverTemporaries(const OutputFolder& /*folder*/) {
  return 0;
}

#endif
