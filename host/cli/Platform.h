#pragma once

// What the host does differently on Windows, apart from loading modules (host/loader).

#include <filesystem>
#include <string>
#include <vector>

// Standard output and error end their lines with a line feed alone on every platform.
void useBinaryStandardStreams();

// A standard stream that the host was started without (closed, as `>&-` does) stays unusable:
// its number is taken by a read-only /dev/null, so that no file the host opens later becomes its
// output, and every write to it fails, as it would have.
void holdClosedStandardStreams();
// Whether standard stream `stream` (0, 1 or 2) was closed when the host started.
bool standardStreamWasClosed(int stream);

// Ctrl-C and Ctrl-Break end the host at once with STATUS_CONTROL_C_EXIT, as Windows ends a
// console program; Wine's own default ends it with status 0, which would pass a run cut short for
// one that succeeded. A handler installed later (the commit's) is asked first. Elsewhere SIGINT
// does this by itself.
void interruptEndsTheHost();

// Whether standard error is a terminal, where a progress line can be redrawn in place.
bool standardErrorIsTerminal();

// The file of the running program.
std::filesystem::path executablePath();

// The file of the SDK library this process loaded, wherever it was found (beside the host in a
// build, in the install prefix's library folder once installed).
std::filesystem::path sdkLibraryPath();

// The host's program, which each module's worker runs: the running program once main has said
// that it is the host; otherwise (the commands run inside a test program) the host beside it.
void runningProgramIsTheHost();
std::filesystem::path hostProgram();

// The program's arguments after its name, as UTF-8. Windows hands main() its arguments in the
// ANSI code page, which loses every character outside it; they are read wide there instead.
std::vector<std::string> commandLineArguments(int argc, char** argv);
