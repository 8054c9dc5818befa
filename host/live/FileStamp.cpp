#include "host/live/FileStamp.h"

#include <system_error>

FileStamp stampFile(const std::filesystem::path& path) {
  FileStamp stamp;
  stamp.identity = identifyFile(path);
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  if (!error) stamp.size = size;
  const std::filesystem::file_time_type written = std::filesystem::last_write_time(path, error);
  if (!error) stamp.writtenAt = written.time_since_epoch().count();
  return stamp;
}
