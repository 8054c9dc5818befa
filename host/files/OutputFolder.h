#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// A folder that outputs go into. Its nearest existing folder is opened before the first frame and
// holds the temporaries; the folders below it that the run needs are made only at the commit.
class OutputFolder {
 public:
  // `folder` with its links followed; `named` and `cannot` for messages. A folder that does not
  // exist is refused unless `mayMake`. Throws HostError.
  OutputFolder(const std::filesystem::path& folder, const std::filesystem::path& named,
               std::string cannot, bool mayMake);
  ~OutputFolder();
  OutputFolder(const OutputFolder&) = delete;
  OutputFolder& operator=(const OutputFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Nothing, or nothing more, to make.
  bool exists() const { return missing_.empty(); }
  // Throws HostError when the folder is no longer where it was, or someone made what the run
  // makes.
  void check() const;
  void make();
  // Makes the renames into the folder lasting; a file system that cannot is no failure.
  void flush() const;
  // Removes dead runs' temporaries: this user's regular files of the pattern whose lock can be
  // taken, each still the file it locked. Returns how many.
  std::size_t removeLeftoverTemporaries() const;

  // Where temporaries are made: the nearest existing folder, and on Linux its descriptor.
  const std::filesystem::path& basePath() const { return basePath_; }
  int temporaryFolder() const { return opened_.front(); }
  // On Linux, the folder itself, once it exists.
  int placeFolder() const { return opened_.back(); }

 private:
  // Opens basePath_; false when it does not exist. Throws HostError for any other failure.
  bool openBase(const std::string& cannot);
  // Makes the folder `path`, below basePath_ or the last one made.
  void makeOne(const std::filesystem::path& path);

  std::filesystem::path path_;
  std::filesystem::path named_;
  std::filesystem::path basePath_;
  std::vector<std::filesystem::path> missing_;  // the names below it, outermost first
  // On Linux, the descriptors of the nearest existing folder and of each one made below it.
  std::vector<int> opened_;
};

// The folder a file is in: "." for a bare name.
std::filesystem::path folderOf(const std::filesystem::path& file);

// The one name a temporary of a run may carry, where it must have one: `.tallowick-` and twelve
// random letters and digits. It is locked for its whole life, so that a later run tells a dead
// writer's leftover by taking the lock, whatever process space the writer ran in, never by a
// process id.
std::string temporaryName();
bool isTemporaryName(std::string_view name);
