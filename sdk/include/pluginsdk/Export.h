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

// The plug-in base class's members are defined and exported by the module, never by the SDK.
#if defined(TALLOWICK_BUILDING_MODULE)
#if defined(_WIN32)
#define PLUGIN_BASE_API __declspec(dllexport)
#else
#define PLUGIN_BASE_API __attribute__((visibility("default")))
#endif
#else
#define PLUGIN_BASE_API
#endif
