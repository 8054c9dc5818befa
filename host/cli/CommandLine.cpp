#include "host/cli/CommandLine.h"

#include <algorithm>

#include "host/common/MessageText.h"
#include "host/common/NearestName.h"

namespace {

bool looksLikeOption(std::string_view arg) {
  return arg.size() > 1 && arg[0] == '-';
}

}  // namespace

CommandArguments parseArguments(std::span<const std::string_view> args,
                                std::span<const OptionSpec> known, UsageError usageError) {
  std::vector<std::string_view> flags;
  for (const OptionSpec& option : known)
    flags.push_back(option.flag);
  const auto find = [&](std::string_view arg) {
    return std::find_if(known.begin(), known.end(),
                        [&](const OptionSpec& option) { return option.flag == arg; });
  };
  CommandArguments result;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    if (!looksLikeOption(arg)) {
      result.operands.push_back(arg);
      continue;
    }
    // `--sandbox=off` is `--sandbox off`.
    std::optional<std::string_view> joined;
    if (const std::size_t equals = arg.find('='); arg.starts_with("--") && equals != arg.npos) {
      joined = arg.substr(equals + 1);
      arg = arg.substr(0, equals);
    }
    const auto option = find(arg);
    if (option == known.end())
      usageError("unknown option " + excerpt(arg) + didYouMean(arg, flags));
    // A second value would silently replace the first; say so instead.
    if (result.has(arg)) usageError(std::string(arg) + " is given more than once");
    std::string_view value;
    if (joined && option->value.empty()) usageError(std::string(arg) + " takes no value");
    if (!option->value.empty()) {
      const std::string needs = std::string(arg) + " needs " + std::string(option->value);
      if (!joined && i + 1 >= args.size()) usageError(needs);
      value = joined ? *joined : args[++i];
      // An empty path names nothing: not the default module, not a file in this folder.
      if (value.empty()) usageError(needs + ", got an empty one");
      // `--png --quiet` is an option forgotten its value, not a folder named --quiet.
      if (value.starts_with("--")) {
        usageError(needs + "; " + quotedInput(value) +
                   (find(value) != known.end()
                        ? " is an option"
                        : " begins with -- as an option does (for a file of that name, ./" +
                              excerpt(value) + ")"));
      }
    }
    result.options.emplace(arg, value);
  }
  return result;
}

bool asksForHelp(std::span<const std::string_view> args) {
  return std::find_if(args.begin(), args.end(), [](std::string_view arg) {
           return arg == "--help" || arg == "-h";
         }) != args.end();
}
