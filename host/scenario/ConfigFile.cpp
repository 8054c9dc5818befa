#include "host/scenario/ConfigFile.h"

#include "host/common/HostError.h"
#include "host/common/MessageText.h"
#include "host/common/PathText.h"
#include "host/common/Trimmed.h"
#include "host/files/InputFile.h"

namespace {

// Letters, digits and `_`, as a console's setting names are spelled.
bool looksLikeName(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!letter && !(c >= '0' && c <= '9') && c != '_') return false;
  }
  return true;
}

}  // namespace

ConfigFile ConfigFile::parse(std::string_view text, const std::string& sourceName) {
  ConfigFile file;
  // Editors on Windows may start the file with a byte-order mark; it is no part of the first
  // line's name, and it is written back as it was.
  if (text.starts_with(kByteOrderMark)) {
    file.byteOrderMark_ = kByteOrderMark;
    text.remove_prefix(kByteOrderMark.size());
  }
  std::size_t number = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view raw = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    ++number;
    Line line;
    if (end != std::string_view::npos) line.end = "\n";
    if (!raw.empty() && raw.back() == '\r') {
      raw.remove_suffix(1);
      line.end = "\r" + line.end;
    }
    line.text = std::string(raw);
    const std::string_view body = trimmed(raw);
    if (body.empty() || body.starts_with("//")) {
      file.lines_.push_back(std::move(line));
      continue;
    }
    const std::size_t nameEnd = body.find_first_of(" \t\"");
    // A line that does not parse may be anything (a file put at the settings' path): the message
    // quotes no more than its number and, when it starts as a setting does, the name.
    const std::string_view name =
        nameEnd == std::string_view::npos ? std::string_view() : body.substr(0, nameEnd);
    const auto fail = [&](const std::string& what) {
      const std::string named = looksLikeName(name) ? excerpt(name) + ": " : "";
      throw HostError(HostError::kBadInput, sourceName + ":" + std::to_string(number) + ": " +
                                                named + what + ", expected name \"value\"");
    };
    if (nameEnd == 0) fail("no setting name");
    if (nameEnd == std::string_view::npos) fail("no value");
    std::string_view rest = trimmed(body.substr(nameEnd));
    if (rest.empty() || rest.front() != '"') fail("the value is not in double quotes");
    const std::size_t close = rest.find('"', 1);
    if (close == std::string_view::npos) fail("the value's closing quote is missing");
    const std::string_view after = trimmed(rest.substr(close + 1));
    if (!after.empty() && !after.starts_with("//")) fail("text after the value");
    line.isSetting = true;
    line.valueAt = static_cast<std::size_t>(rest.data() - raw.data()) + 1;
    line.entry = {std::string(body.substr(0, nameEnd)), std::string(rest.substr(1, close - 1)),
                  number};
    file.lines_.push_back(std::move(line));
  }
  return file;
}

std::optional<ConfigFile> ConfigFile::load(const std::filesystem::path& path) {
  const std::optional<std::string> text =
      readInputFileIfPresent(path, {.what = "the saved settings", .maxBytes = kMaxTextInputBytes});
  if (!text) return std::nullopt;
  return loaded(*text, pathInMessage(path));
}

ConfigFile ConfigFile::loaded(std::string_view text, const std::string& sourceName) {
  ConfigFile file = parse(text, sourceName);
  file.original_ = std::string(text);
  return file;
}

std::vector<ConfigFile::Entry> ConfigFile::entries() const {
  std::vector<Entry> result;
  for (const Line& line : lines_) {
    if (line.isSetting) result.push_back(line.entry);
  }
  return result;
}

void ConfigFile::set(const std::string& name, const std::string& value) {
  // The last line of a name is the one that counts, and the only one that changes: the others
  // are as dead as a comment, and rewriting them would change a file whose values did not.
  for (auto line = lines_.rbegin(); line != lines_.rend(); ++line) {
    if (!line->isSetting || line->entry.name != name) continue;
    // Only the text between the quotes changes: spacing and a comment after it stay.
    line->text.replace(line->valueAt, line->entry.value.size(), value);
    line->entry.value = value;
    return;
  }
  // A new line ends as the file's own lines do, and the last line gets an end if it had none.
  std::string end = "\n";
  for (const Line& line : lines_) {
    if (!line.end.empty()) {
      end = line.end;
      break;
    }
  }
  if (!lines_.empty() && lines_.back().end.empty()) lines_.back().end = end;
  Line line;
  line.isSetting = true;
  line.entry = {name, value, lines_.size() + 1};
  line.text = name + " \"" + value + "\"";
  line.valueAt = name.size() + 2;
  line.end = end;
  lines_.push_back(std::move(line));
}

std::string ConfigFile::text() const {
  std::string out = byteOrderMark_;
  for (const Line& line : lines_) {
    out += line.text;
    out += line.end;
  }
  return out;
}

bool ConfigFile::changed() const {
  return !original_ || text() != *original_;
}
