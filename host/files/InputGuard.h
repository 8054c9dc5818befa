#pragma once

#include <filesystem>
#include <span>
#include <string_view>

// An input of a run, by what it is ("the scenario") and where.
struct NamedInput {
  std::string_view what;
  std::filesystem::path path;
};

// Throws HostError (kBadInput) when `output` is the same file as one of `inputs`, however either
// is named: an output never overwrites an input.
void refuseOverwritingInput(const std::filesystem::path& output, std::string_view outputWhat,
                            std::span<const NamedInput> inputs);
