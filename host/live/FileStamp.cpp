#include "host/live/FileStamp.h"

#include <system_error>

#if defined(_WIN32)
#include <windows.h>
#endif

FileStamp stampFile(const std::filesystem::path& path) {
  FileStamp stamp;
  stamp.identity = identifyFile(path);
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  if (!error) stamp.size = size;
#if defined(_WIN32)
  // The C runtime's file times, which std::filesystem reads here, count whole seconds: an edit
  // of the same size within a second would pass unseen. The file system's own count 100 ns.
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) {
    stamp.writtenAt = static_cast<std::int64_t>(
        (static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
        data.ftLastWriteTime.dwLowDateTime);
  }
#else
  const std::filesystem::file_time_type written = std::filesystem::last_write_time(path, error);
  if (!error) stamp.writtenAt = written.time_since_epoch().count();
#endif
  return stamp;
}
