#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace support {

// The whole file as bytes; throws std::runtime_error naming it when it cannot be read.
std::string readFile(const std::filesystem::path& path);
// Writes the bytes, replacing the file; throws std::runtime_error naming it on failure.
void writeFile(const std::filesystem::path& path, std::string_view content);

// Whether expected traces and pictures are to be rewritten from what the code does now
// (TALLOWICK_UPDATE_EXPECTED=1), to accept a change on purpose.
bool updatingExpectations();

// The checked-in expectation at `path` compared with `actual`: equal, or rewritten when
// updating. Returns a message describing the difference, empty when they agree.
std::string compareWithExpected(const std::filesystem::path& path, const std::string& actual);

}  // namespace support
