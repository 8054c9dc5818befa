#pragma once

#include <exception>
#include <string>

// What a C++ exception that left the module's code is called, with where the host was in it (see
// RunPhase.h): "the module threw an exception in the draw callback of frame 2: <what>". One
// wording whether the host caught it or it ended the process (an exception out of a static
// constructor or destructor, which the loader cannot pass on).
// A null `thrown`: an exception the host knows of but cannot read ("the module threw an exception
// while loading it").
std::string moduleExceptionMessage(const std::exception_ptr& thrown);
