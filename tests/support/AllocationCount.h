#pragma once

#include <cstdint>
#include <filesystem>

// Heap allocations made through global operator new (every form) by this process so far, the
// module's and the SDK's included: the program that links AllocationCount.cpp replaces the global
// operators, and the module loaded beside it binds to them (on Windows, see countAllocationsIn).
std::uint64_t allocationCount();

// Makes a loaded DLL's allocations count too, on Windows: each DLL there carries its own
// operator new (the runtimes are linked statically), which the program's replacement does not
// reach, so its calls to msvcrt's malloc are counted instead, through its import table. A
// module loaded anew must be shown again. Nothing to do elsewhere, where the program's operators
// serve the libraries too. Throws std::runtime_error if the module is not loaded.
void countAllocationsIn(const std::filesystem::path& module);
