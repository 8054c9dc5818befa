#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Frame numbers, in increasing order, as runs: "3-33, 40, 42-44".
std::string frameRanges(const std::vector<std::size_t>& frames);
