/*
 * Makes one uniquely named folder under the system's temporary folder and writes numbered module
 * images into it. The constructor either ends with that folder made or throws, so make() has a
 * place to write. make() registers each path as a temporary before the file exists, and remove()
 * deletes the file and drops its entry.
 */
#include "host/loader/PrivateCopy.h"

#include <fstream>
#include <random>
#include <string>
#include <system_error>

#include "host/common/FileError.h"
#include "host/common/HostError.h"
#include "host/common/PathText.h"
#include "host/files/TemporaryCleanup.h"

PrivateModuleCopies::PrivateModuleCopies() {
  std::error_code error;
  const std::filesystem::path temporary = std::filesystem::temp_directory_path(error);
  if (error) {
    throw HostError(HostError::kBadModule,
                    "cannot find the temporary folder for the module's copies: " + error.message());
  }
  // A name of this process's own; one that exists already (planted or left) is never reused.
  std::random_device random;
  for (int attempt = 0; attempt < 16; ++attempt) {
    const std::filesystem::path candidate =
        temporary / ("tallowick-live" + temporaryMark() + std::to_string(random() % 1000000));
    // False means the name is taken or the call failed; either way another number is tried, and
    // the last error words the throw below.
    if (std::filesystem::create_directory(candidate, error)) {
      std::filesystem::permissions(candidate, std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::replace, error);
      folder_ = candidate;
      return;
    }
  }
  throw HostError(HostError::kBadModule,
                  fileError(temporary, "cannot make a folder for the module's copies",
                            error ? error.message() : "every name tried exists"));
}

PrivateModuleCopies::~PrivateModuleCopies() {
  // Taking the error code keeps a failed removal from throwing out of the destructor.
  std::error_code error;
  std::filesystem::remove_all(folder_, error);
}

std::filesystem::path PrivateModuleCopies::make(std::string_view bytes,
                                                const std::filesystem::path& original) {
  // Counted before the write, so numbers start at 1 and a failed copy uses up its number.
  ++made_;
  // The original's name with a number before its extension: Tallowick.3.so, Tallowick.3.dll.
  const std::filesystem::path copy =
      folder_ /
      (pathText(original.stem()) + "." + std::to_string(made_) + pathText(original.extension()));
  reserveTemporaries(1);
  registerTemporary(copy);
  std::ofstream out(copy, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes what is still buffered, so the test below catches a late write failure as well
  // as a failed open.
  out.close();
  if (!out) {
    remove(copy);
    throw HostError(HostError::kBadModule,
                    fileError(copy, "cannot write the module's private copy", "write failed"));
  }
  return copy;
}

void PrivateModuleCopies::remove(const std::filesystem::path& copy) {
  // A file that cannot be deleted raises nothing here; the destructor's sweep of the folder tries
  // it again.
  std::error_code error;
  std::filesystem::remove(copy, error);
  forgetTemporary(copy);
}
