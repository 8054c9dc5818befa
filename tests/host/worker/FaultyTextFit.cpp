// The module's text fitting with a fault put in front of it, for a module that is the real one in
// every other part (tests/host/worker/CMakeLists.txt): what the tests and the debugging guide
// look for is a fault in the draw path, in a function of the module's, on a line of its own. It
// faults as TALLOWICK_TEST_FAULT says:
// - "null": writes through a null pointer (a crash);
// - "use-after-free": reads memory it has freed;
// - "uninitialised": decides on memory it never set;
// anything else, or nothing: fits the text as the module does.

#include <cstdlib>
#include <cstring>

// The module's own text fitting, under another name: this file's fitText calls it.
#define fitText fitTextAsBuilt
#include "overlay/TextFit.cpp"
#undef fitText

TextLayout fitText(float sx, std::int32_t bannerWidth, std::string& name);

namespace {

// Values the compiler cannot see through, so that each fault happens as written.
int* volatile gNowhere = nullptr;
volatile int gSeen = 0;

// A fault happens as written, reaching the processor or the memory checker, in a sanitized
// build too: the host's own ASan build reports a use-after-free in it as it happens.
#if defined(__clang__)
#define TALLOWICK_FAULT_AS_WRITTEN __attribute__((noinline, no_sanitize("undefined")))
#else
#define TALLOWICK_FAULT_AS_WRITTEN __attribute__((noinline))
#endif

TALLOWICK_FAULT_AS_WRITTEN void faultAsAsked() {
  const char* fault = std::getenv("TALLOWICK_TEST_FAULT");
  if (fault == nullptr) return;
  if (std::strcmp(fault, "null") == 0) {
    *gNowhere = 1;  // the null pointer written
  } else if (std::strcmp(fault, "use-after-free") == 0) {
    int* volatile freed = new int(1);
    delete freed;
    gSeen = *freed;  // the freed memory read
  } else if (std::strcmp(fault, "uninitialised") == 0) {
    int* volatile unset = new int;
    if (*unset == 12345) gSeen = 1;  // the unset memory decides
    delete unset;
  }
}

}  // namespace

TextLayout fitText(float sx, std::int32_t bannerWidth, std::string& name) {
  faultAsAsked();
  return fitTextAsBuilt(sx, bannerWidth, name);
}
