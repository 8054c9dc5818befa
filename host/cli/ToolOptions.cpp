// The tools that the commands start the module's process under, read from the command line.

#include <string>

#include "host/cli/CommandLine.h"
#include "host/cli/Commands.h"

// diff calls this once per build, with "--wrapper" for NEW and "--wrapper-old" for OLD.
WorkerTools workerToolsOption(const CommandArguments& parsed, std::string_view wrapperFlag) {
  WorkerTools tools;
  tools.wrapper = parsed.value(wrapperFlag).value_or("");
  if (parsed.has("--gdb")) {
    if (parsed.has("--wrapper"))
      usageError("--gdb and --wrapper both name what the module's process starts under: give one");
    // Under "--wrapper-old" gdb is not applied, so OLD keeps its own wrapper while NEW gets the
    // debugger.
    if (wrapperFlag == "--wrapper") tools.wrapper = kGdbWrapper;
  }
  tools.waitForDebugger = parsed.has("--wait-for-debugger");
  return tools;
}

bool underTool(const CommandArguments& parsed) {
  return parsed.has("--wrapper") || parsed.has("--wrapper-old") || parsed.has("--gdb") ||
         parsed.has("--wait-for-debugger");
}

std::chrono::milliseconds frameTimeoutOption(const CommandArguments& parsed) {
  // An explicit --frame-timeout wins even under a tool. Otherwise the flag must yield a value that
  // frameTimeoutFrom() accepts, since both results are dereferenced unchecked.
  if (underTool(parsed) && !parsed.has("--frame-timeout")) return std::chrono::milliseconds{0};
  return *frameTimeoutFrom(*parsed.value("--frame-timeout"));
}
