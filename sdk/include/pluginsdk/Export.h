#pragma once

// Symbols of the SDK library are hidden unless marked; the host and the module import them.
#if defined(_WIN32)
#if defined(PLUGINSDK_BUILDING)
#define PLUGINSDK_API __declspec(dllexport)
#else
#define PLUGINSDK_API __declspec(dllimport)
#endif
#else
#define PLUGINSDK_API __attribute__((visibility("default")))
#endif

// What a module exports by name: its entry points and record, and the plug-in base's members,
// which the module defines itself, never the SDK (pluginsdk_add_module compiles them in and
// defines PLUGINSDK_BUILDING_MODULE for every unit of the module).
#if defined(_WIN32)
#define PLUGINSDK_MODULE_EXPORT __declspec(dllexport)
#else
#define PLUGINSDK_MODULE_EXPORT __attribute__((visibility("default")))
#endif
#if defined(PLUGINSDK_BUILDING_MODULE)
#define PLUGIN_BASE_API PLUGINSDK_MODULE_EXPORT
#else
#define PLUGIN_BASE_API
#endif
