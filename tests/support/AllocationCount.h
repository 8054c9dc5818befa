#pragma once

#include <cstdint>

// Heap allocations made through global operator new (every form) by this process so far, the
// module's and the SDK's included: the program that links AllocationCount.cpp replaces the global
// operators, and the module loaded beside it binds to them.
std::uint64_t allocationCount();
