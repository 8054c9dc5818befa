#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The host's commands, as bits of OptionRow::commands.
enum CommandBit : unsigned { kInfo = 1, kRun = 2, kLive = 4, kDiff = 8 };

// One command: its name, its operands as the usage shows them, and what it does.
struct CommandRow {
  std::string_view name;
  std::string_view operands;
  std::string_view help;
  CommandBit bit;
};

// One option, for every command that takes it: its name; its value as the usage shows it ("DIR")
// and as a message names it ("a folder"), both empty for an option that takes no value; the
// value a command reads when the option is not given; what it does; and the commands that take
// it. Adding an option is adding a row to the table (CommandTable.cpp).
struct OptionRow {
  std::string_view name;
  std::string_view value;
  std::string_view what;
  std::string defaultValue;
  std::string_view help;
  unsigned commands;
  // What is wrong with a value given ("" when nothing is), said as the message refusing it.
  std::string (*problem)(std::string_view value) = nullptr;
};

extern const std::vector<CommandRow> kCommandTable;
extern const std::vector<OptionRow> kOptionTable;

// A command's arguments sorted into options and operands.
struct CommandArguments {
  std::map<std::string, std::string, std::less<>> options;  // as given ("" for a flag)
  std::vector<std::string> operands;

  bool has(std::string_view name) const { return options.contains(name); }
  // The value given, or else the option's default; none when neither is there.
  std::optional<std::string> value(std::string_view name) const;
};

struct ParsedCommand {
  const CommandRow* command;
  CommandArguments arguments;
};

// Sorts the host's arguments (after the program's name) by the tables, through CLI11: a known
// command, each of its options at most once, each value present, not empty and not an option
// (`--png needs a folder; "--quiet" is an option`); an unknown command or option is refused with
// the nearest known one. Anything else, "-" included, is an operand. A wrong call throws
// HostError (kBadInput) with the message and the usage.
ParsedCommand parseCommandLine(std::span<const std::string_view> args);

// Ends a command with a message and the usage text; throws, never returns.
[[noreturn]] void usageError(const std::string& message);

// The usage of one command, or of every command and the host's own options, made from the tables.
std::string usageText(const CommandRow* command = nullptr);

// The command of that name, or none.
const CommandRow* findCommand(std::string_view name);

// Whether the arguments ask for the command's help (`--help` or `-h` anywhere).
bool asksForHelp(std::span<const std::string_view> args);
