#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// One option of a command: its flag and what its value is, as a message names it ("a folder");
// empty for an option that takes no value.
struct OptionSpec {
  std::string_view flag;
  std::string_view value;
};

// A command's arguments sorted into options and operands.
struct CommandArguments {
  std::map<std::string_view, std::string_view> options;  // flag to value ("" for none)
  std::vector<std::string_view> operands;

  bool has(std::string_view flag) const { return options.contains(flag); }
  std::optional<std::string_view> value(std::string_view flag) const {
    const auto found = options.find(flag);
    return found == options.end() ? std::nullopt : std::optional(found->second);
  }
};

// Ends a command with a message and the usage text; throws, never returns.
using UsageError = void (*)(const std::string& message);

// Sorts `args` by `known`: each option at most once, each value present, not empty and not an
// option (`--png needs a folder; "--quiet" is an option`); an unknown option is refused with the
// nearest known one. Anything else, "-" included, is an operand.
CommandArguments parseArguments(std::span<const std::string_view> args,
                                std::span<const OptionSpec> known, UsageError usageError);

// Whether the arguments ask for the command's help (`--help` or `-h` anywhere).
bool asksForHelp(std::span<const std::string_view> args);
