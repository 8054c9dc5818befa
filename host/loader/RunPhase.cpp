/*
 * Words a phase for a message from a table, adding the frame number for a draw.
 */
#include "host/loader/RunPhase.h"

std::string phaseText(RunPhase phase, std::size_t frame, bool returned) {
  struct Words {
    const char* during;
    const char* what;
  };
  // Indexed by the enum's value, so rows must keep RunPhase's order: draw is 3, the fourth row.
  static constexpr Words kWords[] = {
      {"while", "loading it"},   {"in", "getPlugin"},
      {"in", "onLoad"},          {"in", "the draw callback of frame"},
      {"in", "onUnload"},        {"in", "deleteMe"},
      {"while", "unloading it"},
  };
  const Words& words = kWords[static_cast<std::size_t>(phase)];
  std::string text = std::string(returned ? "after" : words.during) + " " + words.what;
  if (phase == RunPhase::draw) text += " " + std::to_string(frame);
  return text;
}
