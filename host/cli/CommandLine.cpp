#include "host/cli/CommandLine.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <sstream>
#include <stdexcept>

#include "host/common/HostError.h"
#include "host/common/MessageText.h"
#include "host/common/NearestName.h"

namespace {

constexpr std::size_t kUsageWidth = 100;
constexpr std::size_t kHelpIndent = 6;     // a command's text, under its synopsis
constexpr std::size_t kOptionColumn = 32;  // an option's help, beside its name

// A lone - is too short to count, so it becomes an operand.
bool looksLikeOption(std::string_view arg) {
  return arg.size() > 1 && arg[0] == '-';
}

// `text` in lines of at most kUsageWidth columns, each `indent` spaces in; the first goes on
// from `line`, as far as it is already filled.
std::string wrapped(std::string line, std::string_view text, std::size_t indent) {
  std::string out;
  std::istringstream words{std::string(text)};
  for (std::string word; words >> word;) {
    if (line.size() > indent && line.size() + 1 + word.size() > kUsageWidth) {
      out += line + "\n";
      line.clear();
    }
    if (line.size() < indent)
      line.resize(indent, ' ');
    else if (line.size() > indent)
      line += ' ';
    line += word;
  }
  return out + line + "\n";
}

std::vector<const OptionRow*> optionsOf(const CommandRow& command) {
  std::vector<const OptionRow*> rows;
  for (const OptionRow& row : kOptionTable) {
    if (row.commands & command.bit) rows.push_back(&row);
  }
  return rows;
}

std::string commandUsage(const CommandRow& command) {
  const std::vector<const OptionRow*> options = optionsOf(command);
  std::string text = "  tallowick-host " + std::string(command.name) + " " +
                     std::string(command.operands) + (options.empty() ? "" : " [OPTION...]") + "\n";
  text += wrapped("", command.help, kHelpIndent);
  for (const OptionRow* row : options) {
    std::string name = std::string(kHelpIndent, ' ') + std::string(row->name);
    if (!row->value.empty()) name += " " + std::string(row->value);
    // A name too long for its column has its help on the lines below.
    if (name.size() + 2 > kOptionColumn) {
      text += name + "\n";
      name.clear();
    }
    name.resize(kOptionColumn, ' ');
    std::string help(row->help);
    if (!row->defaultValue.empty()) help += " (default " + row->defaultValue + ")";
    text += wrapped(name, help, kOptionColumn);
  }
  return text;
}

// The row of an option that the table has; a name it lacks is a slip in the host's own code.
const OptionRow& rowNamed(std::string_view name) {
  const auto found = std::find_if(kOptionTable.begin(), kOptionTable.end(),
                                  [&](const OptionRow& row) { return row.name == name; });
  if (found == kOptionTable.end())
    throw std::logic_error("no option " + std::string(name) + " in the table");
  return *found;
}

std::string needs(const OptionRow& row) {
  return std::string(row.name) + " needs " + std::string(row.what);
}

// The app's words, for whatever CLI11 refused, in the host's: an unknown command or option with
// the nearest known one, an option without its value.
std::string refusal(const CLI::App* host, const CLI::Error& error) {
  const std::vector<CLI::App*> chosen = host->get_subcommands();
  if (chosen.empty()) {
    const std::vector<std::string> rest = host->remaining();
    if (rest.empty()) return "no command given";
    std::vector<std::string_view> names;
    for (const CommandRow& command : kCommandTable)
      names.push_back(command.name);
    return "unknown command " + excerpt(rest[0]) + didYouMean(rest[0], names);
  }
  const CLI::App& command = *chosen.front();
  // A `--` after an operand: CLI11 hands what follows back to the host, which takes no operand.
  if (command.remaining().empty() && !host->remaining().empty())
    return "-- (what follows is an operand, not an option) goes before the first operand";
  std::vector<std::string> names;
  for (const CLI::Option* option : command.get_options()) {
    if (!option->get_lnames().empty()) names.push_back(option->get_name());
  }
  for (const std::string& arg : command.remaining()) {
    if (!looksLikeOption(arg)) continue;
    const std::vector<std::string_view> known(names.begin(), names.end());
    return "unknown option " + excerpt(arg) + didYouMean(arg, known);
  }
  const std::string said = error.what();
  for (const CLI::Option* option : command.get_options()) {
    if (option->get_lnames().empty()) continue;
    const std::string name = option->get_name();
    if (said.starts_with(name + ": ")) return needs(rowNamed(name));
    // CLI11 names a flag without its dashes here.
    if (said.starts_with(option->get_lnames().front() + " was given a disallowed flag override"))
      return name + " takes no value";
  }
  return said;
}

// What the table asks of a value that CLI11 took: present, not an option forgotten its value
// (`--png --quiet`), and right by the option's own measure.
void checkValue(const OptionRow& row, const std::string& value, const CommandRow& command) {
  if (value.empty()) usageError(needs(row) + ", got an empty one");
  if (value.starts_with("--")) {
    const std::vector<const OptionRow*> known = optionsOf(command);
    const bool isOption = std::any_of(known.begin(), known.end(),
                                      [&](const OptionRow* other) { return other->name == value; });
    usageError(needs(row) + "; " + quotedInput(value) +
               (isOption ? " is an option"
                         : " begins with -- as an option does (for a file of that name, ./" +
                               excerpt(value) + ")"));
  }
  if (row.problem) {
    const std::string problem = row.problem(value);
    if (!problem.empty()) usageError(problem);
  }
}

}  // namespace

std::optional<std::string> CommandArguments::value(std::string_view name) const {
  if (const auto given = options.find(name); given != options.end()) return given->second;
  const std::string& fallback = rowNamed(name).defaultValue;
  return fallback.empty() ? std::nullopt : std::optional(fallback);
}

const CommandRow* findCommand(std::string_view name) {
  const auto found = std::find_if(kCommandTable.begin(), kCommandTable.end(),
                                  [&](const CommandRow& command) { return command.name == name; });
  return found == kCommandTable.end() ? nullptr : &*found;
}

std::string usageText(const CommandRow* command) {
  if (command) return "usage:\n" + commandUsage(*command);
  std::string text = "usage:\n";
  for (const CommandRow& each : kCommandTable)
    text += commandUsage(each);
  return text +
         "  tallowick-host --help | --version\n"
         "      this text, or the host's version; COMMAND --help shows one command's part\n";
}

void usageError(const std::string& message) {
  throw HostError(HostError::kBadInput, message + "\n" + usageText());
}

// Position does not matter: in --png -h the -h counts, even though parseArguments would take it as
// the value of --png.
bool asksForHelp(std::span<const std::string_view> args) {
  return std::find_if(args.begin(), args.end(), [](std::string_view arg) {
           return arg == "--help" || arg == "-h";
         }) != args.end();
}

ParsedCommand parseCommandLine(std::span<const std::string_view> args) {
  CLI::App host;
  host.set_help_flag();  // --help is the host's own, wherever it stands
  host.require_subcommand(1);
  // `/path` is a path, on Windows too, never an option; the commands take this from the host.
  host.allow_windows_style_options(false);
  host.failure_message(refusal);
  std::vector<std::pair<const CommandRow*, CLI::App*>> commands;
  std::vector<std::string> operands;
  for (const CommandRow& row : kCommandTable) {
    CLI::App* command = host.add_subcommand(std::string(row.name));
    command->set_help_flag();
    command->add_option("operands", operands);
    for (const OptionRow* option : optionsOf(row)) {
      // Every value is taken as given and checked here, a second one too, so that the messages
      // are the host's.
      CLI::Option* added =
          option->value.empty()
              ? command->add_flag(std::string(option->name))->disable_flag_override()
              : command->add_option(std::string(option->name));
      added->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    }
    commands.emplace_back(&row, command);
  }
  // CLI11 takes the arguments last first.
  std::vector<std::string> reversed(args.rbegin(), args.rend());
  try {
    host.parse(reversed);
  } catch (const CLI::ParseError& error) {
    std::ostringstream said;
    host.exit(error, said, said);
    usageError(said.str());
  }
  ParsedCommand parsed{nullptr, {}};
  for (const auto& [row, command] : commands) {
    if (command->parsed() == 0) continue;
    parsed.command = row;
    for (const OptionRow* option : optionsOf(*row)) {
      const CLI::Option* given = command->get_option(std::string(option->name));
      if (given->count() == 0) continue;
      // A second value would silently replace the first; say so instead.
      if (given->count() > 1) usageError(std::string(option->name) + " is given more than once");
      const std::string value = option->value.empty() ? "" : given->results().front();
      if (!option->value.empty()) checkValue(*option, value, *row);
      parsed.arguments.options.emplace(option->name, value);
    }
  }
  parsed.arguments.operands = std::move(operands);
  return parsed;
}
