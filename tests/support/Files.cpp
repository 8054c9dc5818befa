/*
 * Reads and writes whole files as bytes and compares a run's result with a stored expectation. The
 * comparison builds on the other helpers: in updating mode it overwrites the expectation and
 * reports agreement, otherwise it reads the file back and locates the first difference.
 */
#include "support/Files.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "host/common/PathText.h"

namespace support {

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  // An empty file sets the fail bit on `content`, not on `in`, so it reads as an empty string,
  // while a failed open is caught below.
  content << in.rdbuf();
  if (!in) throw std::runtime_error(pathText(path) + ": cannot read");
  return content.str();
}

void writeFile(const std::filesystem::path& path, std::string_view content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  // Closing flushes the buffer, so a write that fails only then is still seen by the check.
  out.close();
  if (!out) throw std::runtime_error(pathText(path) + ": cannot write");
}

std::vector<std::string> hiddenNames(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = pathText(entry.path().filename());
    if (name[0] == '.') names.push_back(name);
  }
  return names;
}

std::filesystem::path makeNonAsciiFolder(const std::filesystem::path& parent) {
  const std::filesystem::path folder = parent / pathFromText(kNonAsciiName);
  std::filesystem::create_directory(folder);
  return folder;
}

bool updatingExpectations() {
  const char* value = std::getenv("TALLOWICK_UPDATE_EXPECTED");
  return value != nullptr && std::string_view(value) == "1";
}

std::string compareWithExpected(const std::filesystem::path& path, const std::string& actual) {
  if (updatingExpectations()) {
    writeFile(path, actual);
    return {};
  }
  std::error_code error;
  if (!std::filesystem::exists(path, error)) {
    return pathText(path) + " is missing (TALLOWICK_UPDATE_EXPECTED=1 writes it)";
  }
  const std::string expected = readFile(path);
  if (expected == actual) return {};
  std::size_t at = 0;
  while (at < expected.size() && at < actual.size() && expected[at] == actual[at])
    ++at;
  const std::size_t line =
      1 + static_cast<std::size_t>(std::count(expected.begin(), expected.begin() + at, '\n'));
  return pathText(path) + " differs from what was drawn, from line " + std::to_string(line) +
         " (TALLOWICK_UPDATE_EXPECTED=1 rewrites it on purpose)";
}

}  // namespace support
