#pragma once

#include <cstddef>
#include <cstdint>

// The record a module exports as `exports`; the host reads it by this layout.
struct alignas(8) ExportRecord {
  std::int32_t apiVersion;
  std::uint32_t reserved0;  // zero
  const char* sourcePath;
  const char* classText;
  const char* displayName;
  const char* versionText;
  std::uint32_t typeFlags;
  std::uint32_t reserved1;  // zero
  std::uintptr_t (*getPluginFn)();
  void (*deleteMeFn)();
};

static_assert(sizeof(ExportRecord) == 64 && alignof(ExportRecord) == 8);
static_assert(offsetof(ExportRecord, apiVersion) == 0);
static_assert(offsetof(ExportRecord, sourcePath) == 8);
static_assert(offsetof(ExportRecord, classText) == 16);
static_assert(offsetof(ExportRecord, displayName) == 24);
static_assert(offsetof(ExportRecord, versionText) == 32);
static_assert(offsetof(ExportRecord, typeFlags) == 40);
static_assert(offsetof(ExportRecord, getPluginFn) == 48);
static_assert(offsetof(ExportRecord, deleteMeFn) == 56);

// The plug-in interface version that this host speaks.
inline constexpr std::int32_t kPluginApiVersion = 95;
