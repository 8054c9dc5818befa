#pragma once

#include <cstddef>
#include <ostream>
#include <string>

#include "pluginsdk/sim/DrawList.h"

// The trace: one line per canvas call, so that a frame's drawing can be read and compared.

// Writes "frame N", then the frame's calls, one line each.
void writeFrameTrace(std::ostream& out, std::size_t number, const pluginsdk::sim::DrawList& frame);

// Appends the call's line, ended by a line feed.
void appendTraceLine(std::string& out, const pluginsdk::sim::DrawCall& call);

// A text as the trace quotes it: printable ASCII as it is, `"` and `\` escaped, a line feed as
// \n, every other byte as \xHH.
void appendQuoted(std::string& out, const std::string& text);
// The shortest text that reads back as the same float.
void appendFloat(std::string& out, float value);
