/*
 * Tells files apart by volume serial number and file index, whether reached by path or by open
 * descriptor; a failed lookup gives nullopt.
 */
#include <io.h>
#include <windows.h>

#include "host/files/FileIdentity.h"

namespace {

std::optional<FileIdentity> identifyHandle(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileInformationByHandle(file, &info) == 0) return std::nullopt;
  // Widened before the shift, as 32 bits cannot be shifted by 32: high 1 and low 2 give
  // 0x100000002.
  return FileIdentity{info.dwVolumeSerialNumber,
                      (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
}

}  // namespace

std::optional<FileIdentity> identifyFile(const std::filesystem::path& path) {
  // Opened for no access at all, which works on folders too and never disturbs the file.
  const HANDLE file =
      CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  const std::optional<FileIdentity> identity = identifyHandle(file);
  CloseHandle(file);
  return identity;
}

std::optional<FileIdentity> identifyOpenFile(int fd) {
  const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  // Pipes and consoles give nullopt. The handle still belongs to the descriptor, so it is not
  // closed here.
  if (handle == INVALID_HANDLE_VALUE || GetFileType(handle) != FILE_TYPE_DISK) return std::nullopt;
  return identifyHandle(handle);
}
