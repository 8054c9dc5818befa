// stb_image_resize's implementation, compiled once for the host (Debian's libstb-dev ships the
// source; compiling it here makes the Windows host scale as the Linux one does).
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#include <stb_image_resize.h>
