#include "host/scenario/ConfigFile.h"

#include <fstream>
#include <sstream>
#include <system_error>

#include "host/HostError.h"
#include "host/MessageText.h"
#include "host/scenario/AtomicFile.h"

namespace {

bool blank(char c) {
  return c == ' ' || c == '\t';
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && blank(text.front()))
    text.remove_prefix(1);
  while (!text.empty() && blank(text.back()))
    text.remove_suffix(1);
  return text;
}

}  // namespace

ConfigFile ConfigFile::parse(std::string_view text, const std::string& sourceName) {
  ConfigFile file;
  std::size_t number = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view raw = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    ++number;
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);

    Line line;
    line.text = std::string(raw);
    const std::string_view body = trimmed(raw);
    if (body.empty() || body.starts_with("//")) {
      file.lines_.push_back(std::move(line));
      continue;
    }
    const auto fail = [&](const std::string& what) {
      throw HostError(HostError::kBadInput, sourceName + ":" + std::to_string(number) + ": " +
                                                what +
                                                ", expected name \"value\": " + excerpt(body));
    };
    const std::size_t nameEnd = body.find_first_of(" \t\"");
    if (nameEnd == 0) fail("no setting name");
    if (nameEnd == std::string_view::npos) fail("no value");
    std::string_view rest = trimmed(body.substr(nameEnd));
    if (rest.empty() || rest.front() != '"') fail("the value is not in double quotes");
    const std::size_t close = rest.find('"', 1);
    if (close == std::string_view::npos) fail("the value's closing quote is missing");
    const std::string_view after = trimmed(rest.substr(close + 1));
    if (!after.empty() && !after.starts_with("//")) fail("text after the value");
    line.isSetting = true;
    line.entry = {std::string(body.substr(0, nameEnd)), std::string(rest.substr(1, close - 1)),
                  number};
    file.lines_.push_back(std::move(line));
  }
  return file;
}

ConfigFile ConfigFile::load(const std::filesystem::path& path) {
  std::error_code error;
  if (!std::filesystem::exists(path, error) && !error) return ConfigFile{};
  std::ifstream in(path, std::ios::binary);
  if (!in || std::filesystem::is_directory(path, error)) {
    throw HostError(HostError::kBadInput, path.string() + ": cannot read the saved settings");
  }
  std::ostringstream content;
  content << in.rdbuf();
  if (in.bad()) {
    throw HostError(HostError::kBadInput, path.string() + ": reading the saved settings failed");
  }
  return parse(content.str(), path.string());
}

std::vector<ConfigFile::Entry> ConfigFile::entries() const {
  std::vector<Entry> result;
  for (const Line& line : lines_) {
    if (line.isSetting) result.push_back(line.entry);
  }
  return result;
}

void ConfigFile::set(const std::string& name, const std::string& value) {
  bool found = false;
  for (Line& line : lines_) {
    if (line.isSetting && line.entry.name == name) {
      line.entry.value = value;
      line.text = name + " \"" + value + "\"";
      found = true;
    }
  }
  if (found) return;
  Line line;
  line.isSetting = true;
  line.entry = {name, value, lines_.size() + 1};
  line.text = name + " \"" + value + "\"";
  lines_.push_back(std::move(line));
}

std::string ConfigFile::text() const {
  std::string out;
  for (const Line& line : lines_) {
    out += line.text;
    out += '\n';
  }
  return out;
}

void ConfigFile::save(const std::filesystem::path& path) const {
  const std::string content = text();
  writeFileAtomically(path, [&](const std::filesystem::path& temporary) {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << content;
    out.close();
    if (!out) {
      throw HostError(HostError::kBadInput, path.string() + ": cannot write the saved settings");
    }
  });
}
