#pragma once

// What the frame benchmarks and the frame allocation test share: a replay of a given number of
// cars, a canvas that only counts, and the module loaded by the simulated host.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "host/PluginHost.h"
#include "host/Scenario.h"
#include "host/SimWorld.h"
#include "pluginsdk/sim/Canvas.h"

// Every player name within std::string's short buffer (no heap), or every one beyond it.
enum class Names { shortNames, longNames };

// A replay with `cars` cars, one player in each, teams alternating, and the camera on the
// player in the last car, so that the scan meets the watched player last.
WorldSpec replayWithCars(std::size_t cars, Names names, Vector2 canvas = {1920, 1080});

// A canvas that only counts the calls made on it.
class CountingCanvas final : public pluginsdk::sim::Canvas {
 public:
  explicit CountingCanvas(Vector2 size) : size_(size) {}

  Vector2 GetSize() override {
    ++calls;
    return size_;
  }
  void SetColor(unsigned char, unsigned char, unsigned char, unsigned char) override { ++calls; }
  void SetPosition(Vector2) override { ++calls; }
  void DrawRect(Vector2, Vector2) override { ++calls; }
  void DrawString(const std::string&, float, float, bool, bool) override { ++calls; }

  std::uint64_t calls = 0;

 private:
  Vector2 size_;
};

// The module loaded and started by the simulated host, shown one replay whose world stays the
// same from frame to frame, as tallowick-host plays a scenario.
class ReplayRig {
 public:
  ReplayRig(const std::filesystem::path& module, const WorldSpec& world);

  // One frame: the host runs every registered draw callback on the canvas.
  void drawFrame(pluginsdk::sim::Canvas& canvas) { host_.drawFrame(canvas); }
  PluginHost& host() { return host_; }

 private:
  PluginHost host_;
  SimWorld simWorld_;
};
