#include <iostream>

#include "host/cli/Commands.h"
#include "host/common/HostError.h"
#include "host/common/MessageText.h"
#include "host/worker/Sandbox.h"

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
