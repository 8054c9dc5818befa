/*
 * Prints a recorded call through the trace writer, minus the line feed that ends it.
 */
#include "support/DrawCallPrinting.h"

#include <string>

#include "host/trace/Trace.h"

namespace pluginsdk::sim {

void PrintTo(const DrawCall& call, std::ostream* out) {
  std::string line;
  appendTraceLine(line, call);
  line.pop_back();  // the line feed
  *out << line;
}

}  // namespace pluginsdk::sim
