// Every command of the host and every option of each, once: the parsing, the usage and the
// defaults the commands read all come from these two tables.

#include "host/cli/CommandLine.h"
#include "host/cli/Commands.h"
#include "host/worker/ModuleWorker.h"
#include "host/worker/Sandbox.h"

// Ties commands to options through bits: a command takes the option rows whose mask contains its
// bit, and the parser registers exactly those with CLI11 and lists the same ones in its usage.
// Each command's bit must therefore stay distinct, or two commands would share options. Row order
// is the order of the usage, and also the order in which given values are checked, whatever their
// order on the command line. A parsed command points at its row here, so the rows must stay put.
// Both tables are built during static initialization, so another source file's static initializers
// must not rely on them.
const std::vector<CommandRow> kCommandTable = {
    {"info", "[MODULE]",
     "load MODULE (default: the one beside this program), print its export record, what its "
     "load hook registers, and whether this machine sandboxes a module",
     kInfo},
    {"run", "SCENARIO.json|-",
     "play a scripted replay (- reads it from standard input) through the module, in a process "
     "of its own; a run ends with two lines on standard error, what it played and what it wrote "
     "where",
     kRun},
    {"live", "SCENARIO.json",
     "serve the frames to a browser on this machine, as run draws them, following edits to the "
     "module, the scenario, the saved settings and the background; prints the page's address "
     "(with its token) first; ends on Ctrl-C or SIGTERM, writing --config back as run does",
     kLive},
    {"diff", "OLD NEW SCENARIO.json...",
     "play each scenario through two builds of the module, OLD and NEW (module files), each in a "
     "process of its own with the same saved settings, and compare their frames' canvas calls; "
     "prints what the two registered differently, then a line a scenario naming the frames that "
     "differ, and the first such frame's calls as diff -u shows them; exits as diff does, not as "
     "run (where 1 is a module that failed): 0 when every frame is the same, 1 when any differs, "
     "2 on trouble (a module that fails, named OLD or NEW, a bad scenario)",
     kDiff},
};

// The mask decides who knows an option: kRun | kLive is 2 | 4 = 6, and 6 & kDiff (8) is 0, so diff
// refuses --module as unknown. Keep names unique across commands, since lookups by name stop at
// the first match. The third text completes a message, as in "--png needs a folder". Defaults skip
// the problem function, which sees only values given, so a default must already be text the
// command can read. The timeout's is cut to whole seconds: 10 s reads "10", but 2500 ms would read
// "2". Help is rewrapped at whitespace, so line breaks inside it are lost.
const std::vector<OptionRow> kOptionTable = {
    {"--module", "PATH", "a module file", "",
     "the module to play (default: the one beside this program)", kRun | kLive},
    {"--trace", "FILE|-", "a file, or - for standard output", "",
     "write every canvas call, frame by frame, to FILE or standard output", kRun},
    {"--png", "DIR", "a folder", "", "write each frame's picture to DIR/frame-0001.png, ...", kRun},
    {"--sheet", "FILE.png", "a file", "",
     "write one picture of every frame, as captioned thumbnails in a grid", kRun},
    {"--report", "FILE.html", "a file", "",
     "write one HTML file that opens from disk: for each frame that differs (the first 50 a "
     "scenario) the part that changed in OLD, in NEW and their difference, and the two frames' "
     "calls side by side",
     kDiff},
    {"--background", "FILE.png", "a picture", "",
     "draw the pictures over FILE.png scaled to the canvas, in place of a dark gradient",
     kRun | kLive | kDiff},
    {"--font", "FILE", "a font file", "",
     "draw text in FILE, a TrueType font, in place of the built-in DejaVu Sans Mono",
     kRun | kLive | kDiff},
    {"--config", "FILE", "a settings file", "",
     "read saved settings (lines of name \"value\") before the scenario's own; run and live "
     "write the plug-in's saved settings back at unload, diff never writes them",
     kRun | kLive | kDiff},
    {"--listen", "127.0.0.1:PORT", "an address, 127.0.0.1:PORT", "",
     "serve the page on this loopback address (or [::1]:PORT); port 0, the default, picks a "
     "free one",
     kLive},
    {"--frame-timeout", "SECONDS", "seconds", std::to_string(kDefaultFrameTimeout.count() / 1000),
     "end the module's process when a frame (or loading, onLoad, unloading) takes longer than "
     "SECONDS; 0: no limit",
     kInfo | kRun | kLive | kDiff, frameTimeoutProblem},
    {"--memory-limit", "MiB", "a size in MiB", std::to_string(kDefaultMemoryLimitMiB),
     "the most memory the module's process may take; 0: no limit (the asan preset's host sets "
     "none)",
     kInfo | kRun | kLive | kDiff, memoryLimitProblem},
    {"--sandbox", "require|off", "require or off", "",
     "the module's process plays in the system's sandbox (on Linux bubblewrap), or, where none "
     "can be made, without one, said in a note; require: refuse to play then (status 2); off: "
     "play without one, saying nothing",
     kInfo | kRun | kLive | kDiff, sandboxProblem},
    {"--quiet", "", "", "", "run: no progress line and no closing lines; diff: nothing but errors",
     kRun | kDiff},
    {"--wrapper", "'COMMAND ...'", "a command", "",
     "start the module's process under COMMAND (a debugger, valgrind --tool=..., perf record), "
     "with the frame time limit and the memory limit off unless given; diff: NEW's process (see "
     "host/worker/DEBUGGING.md)",
     kInfo | kRun | kLive | kDiff},
    {"--wrapper-old", "'COMMAND ...'", "a command", "", "diff: OLD's process under COMMAND", kDiff},
    {"--gdb", "", "", "",
     "start the module's process under gdb, which stops where the module faults; a breakpoint "
     "in the module may be set before it is loaded; diff: NEW's process",
     kInfo | kRun | kLive | kDiff},
    {"--wait-for-debugger", "", "", "",
     "print the module's process id and wait, before the module is loaded, until a debugger "
     "has attached to it; diff: NEW's process",
     kInfo | kRun | kLive | kDiff},
};
