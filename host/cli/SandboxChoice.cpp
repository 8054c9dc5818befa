/*
 * Checks the values of --memory-limit and --sandbox and settles whether the module plays in a
 * sandbox. The two problem functions answer with an empty string for a good value, otherwise with
 * the message to show.
 */
#include <charconv>
#include <iostream>

#include "host/cli/Commands.h"
#include "host/common/HostError.h"
#include "host/common/MessageText.h"
#include "host/worker/Sandbox.h"

std::optional<std::uint32_t> memoryLimitFrom(std::string_view text) {
  std::uint32_t mib = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), mib);
  // The whole text must be the number: "12MB" stops early, while "-1" and empty text don't parse
  // at all. 1048576 itself passes.
  if (error != std::errc() || end != text.data() + text.size() || mib > (1u << 20))
    return std::nullopt;
  return mib;
}

std::string memoryLimitProblem(std::string_view text) {
  if (memoryLimitFrom(text)) return "";
  return "--memory-limit takes MiB from 0 (no limit) to 1048576, got " + quotedInput(text);
}

std::string sandboxProblem(std::string_view text) {
  if (text == "require" || text == "off") return "";
  return "--sandbox takes require or off, got " + quotedInput(text);
}

void chooseSandbox(const std::optional<std::string>& choice) {
  if (choice == "off") {
    playInSandbox(false);
    return;
  }
  const std::optional<std::string>& unavailable = sandboxUnavailable();
  // With no choice given this is false, so a machine without a sandbox gets the note below, not an
  // error.
  if (unavailable && choice == "require") {
    throw HostError(
        HostError::kBadInput,
        "--sandbox=require: this machine makes no sandbox for the module: " + *unavailable);
  }
  // Said before the first frame, once: the module then reaches whatever the user can.
  if (unavailable) {
    std::cerr << "tallowick-host: note: the module plays without a sandbox, able to reach "
                 "everything the user can: "
              << *unavailable << "\n";
  }
  playInSandbox(!unavailable);
}
