#include "host/loader/ModuleException.h"

#include "host/common/MessageText.h"
#include "host/common/RunPhase.h"

namespace {

// Where the host is in the module's code, as the crash report says it: "in the draw callback of
// frame 2".
std::string phaseText() {
  const char* phase = gRunPhase.name.load();
  std::string text = phase == nullptr ? "" : phase;
  if (const std::size_t frame = gRunPhase.frame.load(); phase != nullptr && frame > 0)
    text += " " + std::to_string(frame);
  return text;
}

}  // namespace

std::string moduleExceptionMessage(const std::exception_ptr& thrown) {
  if (!thrown) return "the module threw an exception " + phaseText();
  try {
    std::rethrow_exception(thrown);
  } catch (const std::exception& error) {
    return "the module threw an exception " + phaseText() + ": " + excerpt(error.what());
  } catch (...) {
    return "the module threw something that is no exception " + phaseText();
  }
}
