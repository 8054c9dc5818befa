#include <iostream>

#include "host/cli/Commands.h"
#include "host/common/HostError.h"
#include "host/common/MessageText.h"
#include "host/worker/Sandbox.h"

void chooseSandbox(std::optional<std::string_view> choice,
                   void (*usageError)(const std::string& message)) {
  if (choice && *choice != "require" && *choice != "off")
    usageError("--sandbox takes require or off, got " + quotedInput(*choice));
  if (choice == "off") {
    playInSandbox(false);
    return;
  }
  const std::optional<std::string>& unavailable = sandboxUnavailable();
  if (unavailable && choice == "require") {
    throw HostError(HostError::kBadInput,
                    "--sandbox=require: this machine makes no sandbox for the module: " +
                        *unavailable);
  }
  // Said before the first frame, once: the module then reaches whatever the user can.
  if (unavailable) {
    std::cerr << "tallowick-host: note: the module plays without a sandbox, able to reach "
                 "everything the user can: "
              << *unavailable << "\n";
  }
  playInSandbox(!unavailable);
}
