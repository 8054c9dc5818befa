#pragma once

// The module's symbols are hidden by default; these are the few that the host finds by name.
#if defined(_WIN32)
#define TALLOWICK_EXPORT __declspec(dllexport)
#else
#define TALLOWICK_EXPORT __attribute__((visibility("default")))
#endif
