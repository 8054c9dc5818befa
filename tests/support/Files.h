#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace support {

// The whole file as bytes; throws std::runtime_error naming it when it cannot be read.
std::string readFile(const std::filesystem::path& path);
// Writes the bytes, replacing the file; throws std::runtime_error naming it on failure.
void writeFile(const std::filesystem::path& path, std::string_view content);

// The names in `folder` that start with a dot: a run's temporary files.
std::vector<std::string> hiddenNames(const std::filesystem::path& folder);

// Whether expected traces and pictures are to be rewritten from what the code does now
// (TALLOWICK_UPDATE_EXPECTED=1), to accept a change on purpose.
bool updatingExpectations();

// A folder name with accented and CJK characters, as UTF-8: "Tallowick é 測試". Paths are wide on
// Windows, and every path a test hands over goes through such a folder at least once.
inline constexpr std::string_view kNonAsciiName = "Tallowick \xc3\xa9 \xe6\xb8\xac\xe8\xa9\xa6";
// Makes the folder of that name in `parent` and returns its path.
std::filesystem::path makeNonAsciiFolder(const std::filesystem::path& parent);

// The checked-in expectation at `path` compared with `actual`: equal, or rewritten when
// updating. Returns a message describing the difference, empty when they agree.
std::string compareWithExpected(const std::filesystem::path& path, const std::string& actual);

}  // namespace support
