#include "host/worker/FaultReport.h"

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "host/loader/ModuleException.h"
#include "host/loader/RunPhase.h"
#include "host/loader/ThrownInModule.h"
#include "host/worker/WorkerMain.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <execinfo.h>
#include <link.h>
#include <ucontext.h>
#include <unistd.h>
#endif

using worker::FrameObject;
using worker::StackFrameView;

namespace {

// The stack of a fault, gathered in the reporter: raw frames only, as nothing that reads symbols
// or debug information is safe there. The host names them (FaultPlace.h).
struct Stack {
  StackFrameView frames[worker::kMostStackFrames];
  std::size_t count = 0;
  bool inModule = false;  // a frame of the module's was added

  // Adds the frame, unless the stack has left the module's frames for the host's own; false once
  // no more are wanted.
  bool add(const StackFrameView& frame) {
    const bool module = frame.object == FrameObject::module;
    if (inModule && !module) return false;
    inModule = inModule || module;
    frames[count++] = frame;
    return count < worker::kMostStackFrames;
  }
};

#if defined(_WIN32)
// The object an address is in, by the module handle that the system's loader finds for it; the
// paths are kept in UTF-8 here, a frame's each.
char gPaths[worker::kMostStackFrames][1024];

StackFrameView frameAt(std::uintptr_t address, std::size_t index) {
  HMODULE object = nullptr;
  if (!GetModuleHandleExW(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          reinterpret_cast<LPCWSTR>(address), &object)) {
    return {FrameObject::none, {}, address};
  }
  const std::uint64_t offset = address - reinterpret_cast<std::uintptr_t>(object);
  if (object == GetModuleHandleW(nullptr)) return {FrameObject::program, {}, offset};
  static wchar_t wide[1024];
  const DWORD length = GetModuleFileNameW(object, wide, 1024);
  const wchar_t* module = gRunPhase.moduleFile.load();
  const bool isModule =
      module != nullptr && length > 0 && length < 1024 &&
      CompareStringOrdinal(wide, static_cast<int>(length), module, -1, TRUE) == CSTR_EQUAL;
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(length), gPaths[index],
                                        sizeof gPaths[index], nullptr, nullptr);
  return {isModule ? FrameObject::module : FrameObject::library,
          {gPaths[index], static_cast<std::size_t>(bytes > 0 ? bytes : 0)},
          offset};
}

// The faulting thread's stack, unwound from the fault's context by the unwinding tables that
// every x64 image carries (a function with none is a leaf, its return address on top of the
// stack).
// Its buffers are off the stack, which may have run out (what SetThreadStackGuarantee keeps is
// not much under Wine).
void gatherStack(const CONTEXT& fault, Stack& stack) {
  static CONTEXT context;
  context = fault;
  for (;;) {
    if (!stack.add(frameAt(context.Rip, stack.count))) return;
    DWORD64 base = 0;
    RUNTIME_FUNCTION* entry = RtlLookupFunctionEntry(context.Rip, &base, nullptr);
    if (entry == nullptr) {
      context.Rip = *reinterpret_cast<DWORD64*>(context.Rsp);
      context.Rsp += 8;
    } else {
      void* handlerData = nullptr;
      DWORD64 establisher = 0;
      RtlVirtualUnwind(UNW_FLAG_NHANDLER, base, context.Rip, entry, &context, &handlerData,
                       &establisher, nullptr);
    }
    if (context.Rip == 0) return;
  }
}
#else
// The object an address is in, among those the loader holds, by their loaded segments.
struct ObjectSearch {
  std::uintptr_t address;
  StackFrameView frame;
};

int searchObject(dl_phdr_info* object, std::size_t, void* data) {
  ObjectSearch& search = *static_cast<ObjectSearch*>(data);
  for (int i = 0; i < object->dlpi_phnum; ++i) {
    const ElfW(Phdr)& segment = object->dlpi_phdr[i];
    const std::uintptr_t start = object->dlpi_addr + segment.p_vaddr;
    if (segment.p_type != PT_LOAD || search.address < start ||
        search.address - start >= segment.p_memsz) {
      continue;
    }
    const char* module = gRunPhase.moduleFile.load();
    const char* path = object->dlpi_name == nullptr ? "" : object->dlpi_name;
    // The program is the one the loader names with no path.
    FrameObject kind = path[0] == '\0' ? FrameObject::program : FrameObject::library;
    if (module != nullptr && std::strcmp(path, module) == 0) kind = FrameObject::module;
    search.frame = {kind, path, search.address - object->dlpi_addr};
    return 1;
  }
  return 0;
}

StackFrameView frameAt(std::uintptr_t address) {
  ObjectSearch search{address, {FrameObject::none, {}, address}};
  dl_iterate_phdr(searchObject, &search);
  return search.frame;
}

// The faulting thread's stack from the faulting instruction outwards: the unwinder walks it from
// the reporter through the signal's frame, which holds the instruction the fault stopped at.
void gatherStack(const ucontext_t& context, Stack& stack) {
#if defined(__x86_64__)
  const auto pc = static_cast<std::uintptr_t>(context.uc_mcontext.gregs[REG_RIP]);
  const auto sp = static_cast<std::uintptr_t>(context.uc_mcontext.gregs[REG_RSP]);
#elif defined(__aarch64__)
  const auto pc = static_cast<std::uintptr_t>(context.uc_mcontext.pc);
  const auto sp = std::uintptr_t{0};
#else
  const auto pc = std::uintptr_t{0};
  const auto sp = std::uintptr_t{0};
#endif
  const StackFrameView first = frameAt(pc);
  if (!stack.add(first)) return;
  // No unwinding from an address in no object (a call through a null pointer, code unloaded
  // under a thread): the unwinder would read the instructions there. After a call through a null
  // pointer the caller is the return address that the call left on top of the stack.
  if (first.object == FrameObject::none) {
    if (pc < 4096 && sp != 0) stack.add(frameAt(*reinterpret_cast<const std::uintptr_t*>(sp)));
    return;
  }
  void* returns[64];
  const int count = backtrace(returns, 64);
  int at = 0;
  while (at < count && reinterpret_cast<std::uintptr_t>(returns[at]) != pc)
    ++at;
  if (at == count) return;
  for (++at; at < count; ++at) {
    if (!stack.add(frameAt(reinterpret_cast<std::uintptr_t>(returns[at])))) return;
  }
}
#endif

const char* signalName(int signalNumber) {
  switch (signalNumber) {
    case SIGSEGV:
      return "SIGSEGV, an invalid memory access";
    case SIGILL:
      return "SIGILL, an illegal instruction";
    case SIGFPE:
      return "SIGFPE, an arithmetic error";
    case SIGABRT:
      return "SIGABRT, an abort";
#if defined(SIGBUS)
    case SIGBUS:
      return "SIGBUS, a bus error";
#endif
    default:
      return "a signal";
  }
}

// The module's exception, named as the worker names one it caught, and the process ends.
[[noreturn]] void reportException(const std::exception_ptr& thrown) {
  worker::tellHostOfFailure(moduleExceptionMessage(thrown));
  std::_Exit(1);
}

// Names the signal and where it came, then ends the process as the signal would have.
void reportSignal(int signalNumber, const Stack& stack) {
  // On Windows the module's own C++ runtime aborts on an exception that nothing may catch (see
  // ThrownInModule.h): named as the exception it is.
  if (signalNumber == SIGABRT) {
    if (const std::optional<std::string> thrown = lastThrownInModule()) {
      worker::tellHostOfFailure(*thrown);
      std::_Exit(1);
    }
  }
  worker::flushAsProcessEnds();
  worker::tellHostOfFault(signalName(signalNumber), stack.frames, stack.count);
  std::signal(signalNumber, SIG_DFL);
  std::raise(signalNumber);
}

std::terminate_handler gPreviousTerminate = nullptr;

[[noreturn]] void reportUncaught() {
  if (const std::exception_ptr thrown = std::current_exception()) reportException(thrown);
  gPreviousTerminate();
  std::abort();
}

#if defined(_WIN32)
// A signal of the C runtime's: raise() and abort(), with no processor state to say where.
extern "C" void reportRaised(int signalNumber) {
  reportSignal(signalNumber, Stack{});
}

// Seen before any handler of the system's: the loader catches a fault while it loads or unloads
// a library and would turn it into a bare number or nothing at all. A C++ exception passes on,
// noted for the cases where the module's own runtime ends it.
LONG CALLBACK reportFault(EXCEPTION_POINTERS* fault) {
  const DWORD code = fault->ExceptionRecord->ExceptionCode;
  if (gRunPhase.inModule.load()) noteThrownInModule(*fault->ExceptionRecord);
  const char* name = windowsExceptionName(code);
  if (name == nullptr) return EXCEPTION_CONTINUE_SEARCH;
  worker::flushAsProcessEnds();
  static Stack stack;  // off the stack that may have run out
  stack = Stack{};
  gatherStack(*fault->ContextRecord, stack);
  worker::tellHostOfFault(name, stack.frames, stack.count);
  TerminateProcess(GetCurrentProcess(), code);
  return EXCEPTION_CONTINUE_SEARCH;
}
#else
extern "C" void reportCaught(int signalNumber, siginfo_t*, void* context) {
  // The fault's name goes first: unwinding a damaged stack may fault again, which ends the
  // process.
  if (signalNumber != SIGABRT) worker::tellHostOfFault(signalName(signalNumber), nullptr, 0);
  static Stack stack;  // off the alternate stack, which is small
  stack = Stack{};
  gatherStack(*static_cast<const ucontext_t*>(context), stack);
  reportSignal(signalNumber, stack);
}
#endif

}  // namespace

#if defined(_WIN32)
const char* windowsExceptionName(unsigned long code) {
  switch (code) {
    case EXCEPTION_ACCESS_VIOLATION:
      return "EXCEPTION_ACCESS_VIOLATION, an invalid memory access";
    case EXCEPTION_IN_PAGE_ERROR:
      return "EXCEPTION_IN_PAGE_ERROR, a page of a mapped file could not be read";
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
      return "EXCEPTION_INT_DIVIDE_BY_ZERO, an integer division by zero";
    case EXCEPTION_INT_OVERFLOW:
      return "EXCEPTION_INT_OVERFLOW, an integer division that overflowed";
    case EXCEPTION_ILLEGAL_INSTRUCTION:
      return "EXCEPTION_ILLEGAL_INSTRUCTION, an illegal instruction";
    case EXCEPTION_PRIV_INSTRUCTION:
      return "EXCEPTION_PRIV_INSTRUCTION, a privileged instruction";
    case EXCEPTION_STACK_OVERFLOW:
      return "EXCEPTION_STACK_OVERFLOW, the stack ran out";
    case 0xC0000374:
      return "STATUS_HEAP_CORRUPTION, a damaged heap";
    // Endings that no handler sees, named when a process ends so.
    case STATUS_CONTROL_C_EXIT:
      return "STATUS_CONTROL_C_EXIT, ended by Ctrl-C";
    case 0xC0000409:
      return "STATUS_STACK_BUFFER_OVERRUN, a check of the program's own failed";
    default:
      return nullptr;
  }
}
#endif

void installFaultReport() {
  gPreviousTerminate = std::set_terminate(reportUncaught);
#if defined(_WIN32)
  AddVectoredExceptionHandler(1, reportFault);
  // Room for the report when the stack has run out.
  ULONG reserve = 64 * 1024;
  SetThreadStackGuarantee(&reserve);
  for (const int signalNumber : {SIGSEGV, SIGILL, SIGFPE, SIGABRT})
    std::signal(signalNumber, reportRaised);
#else
  // The unwinder loads what it needs now, not first in a reporter.
  void* warm[1];
  backtrace(warm, 1);
  // A crash from running out of stack still reports.
  static char alternate[1 << 16];
  stack_t stack{};
  stack.ss_sp = alternate;
  stack.ss_size = sizeof alternate;
  sigaltstack(&stack, nullptr);
  for (const int signalNumber : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) {
    struct sigaction action {};
    action.sa_sigaction = reportCaught;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigaction(signalNumber, &action, nullptr);
  }
#endif
}
