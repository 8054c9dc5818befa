#pragma once

#include <cstdint>

#include "pluginsdk/Export.h"
#include "pluginsdk/ExportRecord.h"

// The three names a host finds a module by, undecorated; the module defines each of them.
// getPlugin returns the address of the module's shared handle to its one plug-in object (made on
// the first call), deleteMe drops the module's share, and exports describes the module.
extern "C" {
PLUGINSDK_MODULE_EXPORT std::uintptr_t getPlugin();
PLUGINSDK_MODULE_EXPORT void deleteMe();
PLUGINSDK_MODULE_EXPORT extern const ExportRecord exports;
}
