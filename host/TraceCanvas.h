#pragma once

#include <ostream>
#include <string>

#include "pluginsdk/sim/Canvas.h"

// A canvas that writes one line per call, so that a frame's drawing can be read and compared.
class TraceCanvas : public pluginsdk::sim::Canvas {
 public:
  TraceCanvas(std::ostream& out, Vector2 size) : out_(out), size_(size) {}

  Vector2 GetSize() override;
  void SetColor(unsigned char red, unsigned char green, unsigned char blue,
                unsigned char alpha) override;
  void SetPosition(Vector2 position) override;
  void DrawRect(Vector2 start, Vector2 end) override;
  void DrawString(const std::string& text, float xScale, float yScale, bool dropShadow,
                  bool wrapText) override;

 private:
  std::ostream& out_;
  Vector2 size_;
  std::string line_;  // reused, so that tracing a frame does not allocate per call
};

// A text as the trace quotes it: printable ASCII as it is, `"` and `\` escaped, a line feed as
// \n, every other byte as \xHH.
void appendQuoted(std::string& out, const std::string& text);
// The shortest text that reads back as the same float.
void appendFloat(std::string& out, float value);
