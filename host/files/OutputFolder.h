#pragma once

#include <filesystem>
#include <string>
#include <vector>

// A folder that outputs go into. Its nearest existing folder is opened once, before the first
// frame; the folders below it that the run needs are made only by make(), at the commit, so that
// a run that fails or is killed before has none to remove. Temporaries are made in the nearest
// existing folder, on the same file system as the folders made below it.
class OutputFolder {
 public:
  // `folder` with its links followed; `named` and `cannot` for messages. A folder that does not
  // exist is refused unless `mayMake`. Throws HostError (kBadInput).
  OutputFolder(const std::filesystem::path& folder, const std::filesystem::path& named,
               std::string cannot, bool mayMake);
  ~OutputFolder();
  OutputFolder(const OutputFolder&) = delete;
  OutputFolder& operator=(const OutputFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Whether the folder is there (nothing, or nothing more, to make).
  bool exists() const { return missing_.empty(); }
  // The folder is still where it was, and what the run makes is still absent. Throws HostError
  // naming the folder that changed during the run.
  void check() const;
  // Makes the folders below the nearest existing one, once. Throws HostError.
  void make();
  // Makes the renames into the folder lasting; a file system that cannot is no failure.
  void flush() const;
  // Removes from the folder where temporaries are made this user's regular files whose names
  // follow the temporaries' pattern and whose lock can be taken (their writer is gone, whatever
  // process space it ran in), each still the file it locked. Returns how many. (On Windows a
  // temporary goes when its writer's handles close, however it ends, once it is marked so: a
  // leftover is one whose writer ended before marking it, and that nobody holds open.)
  std::size_t removeLeftoverTemporaries() const;

  // Where temporaries are made: the nearest existing folder, and on Linux its descriptor.
  const std::filesystem::path& basePath() const { return basePath_; }
  int temporaryFolder() const { return base_; }
  // On Linux, the folder itself, once it exists.
  int placeFolder() const { return made_.empty() ? base_ : made_.back(); }

 private:
  // Opens basePath_ as the nearest existing folder; false when it does not exist. Throws
  // HostError for any other failure, or what is there is no folder.
  bool openBase(const std::string& cannot);

  std::filesystem::path path_;
  std::filesystem::path named_;
  std::filesystem::path basePath_;              // the nearest existing folder
  std::vector<std::filesystem::path> missing_;  // the names below it, outermost first
  // On Linux, the descriptors of the nearest existing folder and of each one made below it.
  int base_ = -1;
  std::vector<int> made_;
};

// The folder a file is in: "." for a bare name.
std::filesystem::path folderOf(const std::filesystem::path& file);
