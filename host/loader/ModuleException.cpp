#include "host/loader/ModuleException.h"

#include "host/common/MessageText.h"
#include "host/loader/RunPhase.h"

namespace {

// Where the host is in the module's code: "in the draw callback of frame 2".
std::string phaseText() {
  return phaseText(gRunPhase.phase.load(), gRunPhase.frame.load());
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
