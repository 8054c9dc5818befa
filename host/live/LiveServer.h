#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "host/live/LiveView.h"

// Where the live view listens: a loopback address and a port (0 picks a free one).
struct ListenAddress {
  std::string host = "127.0.0.1";
  std::uint16_t port = 0;
};

// Reads `127.0.0.1:PORT` or `[::1]:PORT`. The view has no login: an address that is not a
// loopback one (127.0.0.0/8 or ::1) is refused. Throws HostError (kBadInput).
ListenAddress parseListenAddress(std::string_view text);

// Serves the view until one of `endingSignals` arrives, after printing
// `live view: http://HOST:PORT/?token=TOKEN` as the first line on `out`; then ends the module's
// session and writes the saved settings back. Throws HostError.
void serveLiveView(LiveView& view, const ListenAddress& at, std::ostream& out,
                   const std::vector<int>& endingSignals);
