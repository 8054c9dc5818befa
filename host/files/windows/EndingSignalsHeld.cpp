/*
 * Holds back Ctrl-C and Ctrl-Break from construction until release(), which ends the process if
 * either came meanwhile.
 */
#include <windows.h>

#include <atomic>

#include "host/files/EndingSignalsHeld.h"

namespace {

std::atomic<DWORD> gRecorded{0};
std::atomic<bool> gAny{false};

BOOL WINAPI record(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  if (!gAny.exchange(true)) gRecorded = event;
  return TRUE;
}

}  // namespace

EndingSignalsHeld::EndingSignalsHeld() {
  // Cleared before the handler is registered, so an event arriving at once is kept.
  gAny = false;
  SetConsoleCtrlHandler(record, TRUE);
}

void EndingSignalsHeld::release() {
  if (!held_) return;
  held_ = false;
  SetConsoleCtrlHandler(record, FALSE);
  // As Ctrl-C ends a console program.
  if (gAny) ExitProcess(STATUS_CONTROL_C_EXIT);
}
