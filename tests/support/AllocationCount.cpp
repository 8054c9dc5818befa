/*
 * Counts heap allocations by replacing the global operator new and operator delete, in their
 * plain, array, nothrow and aligned forms, for the whole program. The allocating forms go through
 * allocate or allocateAligned, which add to one shared atomic counter. Releases are not counted,
 * so the number only grows and a caller measures a stretch of code by the difference between two
 * readings. On Windows a module's own calls to malloc are counted only after countAllocationsIn
 * has redirected them, which needs the module to be loaded already.
 */
#include "support/AllocationCount.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <new>
#include <stdexcept>

#if defined(_WIN32)
#include <windows.h>

#include <cstring>

#include "host/common/PathText.h"
#endif

namespace {

// Constant-initialised, so it is ready even for a new that runs during another file's static
// initialisation. Relaxed order is enough: no increment is lost, and no other data is published
// through the counter.
std::atomic<std::uint64_t> allocations{0};

#if defined(_WIN32)
// Windows has no posix_memalign; its aligned blocks need their own free.
int posix_memalign(void** block, std::size_t alignment, std::size_t size) {
  *block = _aligned_malloc(size, alignment);
  // As with the POSIX function, failure is the return value, so allocateAligned needs one check
  // for both platforms.
  return *block == nullptr ? ENOMEM : 0;
}
void freeAligned(void* block) {
  _aligned_free(block);
}

// Stands in for malloc, so it must keep that function's signature and calling convention and
// return null on failure instead of throwing.
void* __cdecl countingMalloc(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(size);
}
#else
void freeAligned(void* block) {
  std::free(block);
}
#endif

// Counts the attempt before it is made, so a failed allocation is counted too.
void* allocate(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  // malloc(0) may return null without having failed, and operator new must not. Asking for one
  // byte leaves null with a single meaning, out of memory.
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}

void* allocateAligned(std::size_t size, std::align_val_t alignment) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  void* block = nullptr;
  const auto align = static_cast<std::size_t>(alignment);
  // posix_memalign refuses an alignment that is not a multiple of the pointer size, so a request
  // for 4 becomes 8 where pointers have 8 bytes.
  if (posix_memalign(&block, align < sizeof(void*) ? sizeof(void*) : align, size == 0 ? 1 : size) !=
      0) {
    throw std::bad_alloc();
  }
  return block;
}

}  // namespace

std::uint64_t allocationCount() {
  return allocations.load(std::memory_order_relaxed);
}

#if defined(_WIN32)

void countAllocationsIn(const std::filesystem::path& module) {
  // Finds the module only if it is already loaded, and takes no reference to it.
  auto* const base = reinterpret_cast<unsigned char*>(GetModuleHandleW(module.c_str()));
  if (base == nullptr) throw std::runtime_error(pathText(module) + " is not loaded");
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* headers = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& imports =
      headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  bool found = false;
  // The offsets in the headers count from the module's base address. An entry whose Name is zero
  // ends the table.
  for (auto* library =
           reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
       library->Name != 0; ++library) {
    if (_stricmp(reinterpret_cast<const char*>(base + library->Name), "msvcrt.dll") != 0) continue;
    // Two parallel arrays: `names` still tells what was imported, while `slots` holds the
    // addresses that the loader filled in. They must advance together, so that the slot patched is
    // the one for malloc.
    const auto* names =
        reinterpret_cast<const IMAGE_THUNK_DATA*>(base + library->OriginalFirstThunk);
    auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + library->FirstThunk);
    for (; names->u1.AddressOfData != 0; ++names, ++slots) {
      // An import by ordinal has no name to read.
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      const auto* name =
          reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
      if (std::strcmp(reinterpret_cast<const char*>(name->Name), "malloc") != 0) continue;
      DWORD protection = 0;
      // Import slots may be read-only once the module is loaded, so the page is made writable for
      // the store and then given back its old protection. The second call also needs somewhere to
      // write the previous protection, hence the reused variable.
      VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE, &protection);
      slots->u1.Function = reinterpret_cast<ULONG_PTR>(&countingMalloc);
      VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, protection, &protection);
      found = true;
    }
  }
  // Without this, a module that was never redirected would look like one that allocates nothing.
  if (!found)
    throw std::runtime_error(pathText(module) + " does not import malloc from msvcrt.dll");
}

#else

void countAllocationsIn(const std::filesystem::path& /*module*/) {}

#endif

// <new> declares these with default visibility, so the executable exports them and a module
// loaded later allocates through them too.
void* operator new(std::size_t size) {
  return allocate(size);
}
void* operator new[](std::size_t size) {
  return allocate(size);
}
// The exception has to be caught here: leaving a noexcept function, it would end the program.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new(std::size_t size, std::align_val_t alignment) {
  return allocateAligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return allocateAligned(size, alignment);
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  try {
    return allocateAligned(size, alignment);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  try {
    return allocateAligned(size, alignment);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// Matches allocate, whose blocks come from malloc.
void operator delete(void* block) noexcept {
  std::free(block);
}
void operator delete[](void* block) noexcept {
  std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
  std::free(block);
}
void operator delete[](void* block, std::size_t) noexcept {
  std::free(block);
}
// Called by the language when a constructor throws after a nothrow new.
void operator delete(void* block, const std::nothrow_t&) noexcept {
  std::free(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
  std::free(block);
}
// Aligned blocks go through freeAligned, because on Windows free must not be given a block from
// _aligned_malloc.
void operator delete(void* block, std::align_val_t) noexcept {
  freeAligned(block);
}
void operator delete[](void* block, std::align_val_t) noexcept {
  freeAligned(block);
}
void operator delete(void* block, std::size_t, std::align_val_t) noexcept {
  freeAligned(block);
}
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept {
  freeAligned(block);
}
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept {
  freeAligned(block);
}
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept {
  freeAligned(block);
}
