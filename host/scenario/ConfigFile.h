#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The host's saved settings: a text file of `name "value"` lines, as a host console keeps them.
// Rewriting it changes only what changed: every other byte stays, with blank lines, `//`
// comments, other plug-ins' settings, spacing, tabs, line ends (LF or CRLF) and a leading UTF-8
// byte-order mark. A changed value is replaced between its quotes; a new setting is appended
// with the file's own line end.
class ConfigFile {
 public:
  struct Entry {
    std::string name;
    std::string value;
    std::size_t line = 0;  // counting from 1
  };

  // Throws HostError (kBadInput) "SOURCE:LINE: ..." at the first malformed line.
  static ConfigFile parse(std::string_view text, const std::string& sourceName);
  // The file, read as an input (a regular file within the size limit); nullopt when it does not
  // exist yet, to be made by the first save. Throws HostError (kBadInput).
  static std::optional<ConfigFile> load(const std::filesystem::path& path);
  // The file's bytes as read from `sourceName`, as load() takes them.
  static ConfigFile loaded(std::string_view text, const std::string& sourceName);

  // Every setting line in file order (a name may appear more than once; the last one counts).
  std::vector<Entry> entries() const;
  // Gives the last line of that name (the one that counts) the value, or adds a line at the end.
  void set(const std::string& name, const std::string& value);
  std::string text() const;
  // Whether text() differs from the file as it was loaded (a file never loaded always differs).
  bool changed() const;

 private:
  static constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

  struct Line {
    std::string text;  // the line as read, without its end
    std::string end;   // "\n", "\r\n", or nothing on a last line without an end
    bool isSetting = false;
    Entry entry;
    std::size_t valueAt = 0;  // where the value starts in `text`, after its opening quote
  };
  std::string byteOrderMark_;
  std::vector<Line> lines_;
  std::optional<std::string> original_;  // the file's bytes as loaded
};
