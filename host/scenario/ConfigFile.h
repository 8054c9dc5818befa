#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// The host's saved settings: a text file of `name "value"` lines, as a host console keeps them.
// Blank lines and lines starting with `//` are kept as they are; so are settings of other
// plug-ins, which this host only passes through.
class ConfigFile {
 public:
  struct Entry {
    std::string name;
    std::string value;
    std::size_t line = 0;  // counting from 1
  };

  // Throws HostError (kBadInput) "SOURCE:LINE: ..." at the first malformed line.
  static ConfigFile parse(std::string_view text, const std::string& sourceName);
  // A file that does not exist yet reads as empty: the first save makes it.
  static ConfigFile load(const std::filesystem::path& path);

  // Every setting line in file order (a name may appear more than once; the last one counts).
  std::vector<Entry> entries() const;
  // Gives every line of that name the value, or adds a line at the end.
  void set(const std::string& name, const std::string& value);
  std::string text() const;
  // Writes the file atomically. Throws HostError (kBadInput) naming it on failure.
  void save(const std::filesystem::path& path) const;

 private:
  struct Line {
    std::string text;  // the line as read, for lines kept verbatim
    bool isSetting = false;
    Entry entry;
  };
  std::vector<Line> lines_;
};
