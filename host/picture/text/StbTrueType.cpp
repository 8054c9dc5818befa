// stb_truetype's implementation, compiled once for the host (Debian's libstb-dev ships the
// source; compiling it here makes the Windows host the same as the Linux one).
#define STB_TRUETYPE_IMPLEMENTATION
#include <stb_truetype.h>
