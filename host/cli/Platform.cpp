#include "host/cli/Platform.h"

#include "host/common/HostError.h"
#include "host/worker/WorkerProcess.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>
// Needs windows.h before it.
#include <shellapi.h>

#include <cstdio>
#include <string>
#else
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#endif

#if defined(_WIN32)

void useBinaryStandardStreams() {
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

void holdClosedStandardStreams() {}

namespace {

// At once, as a signal ends a process on Linux: nothing of the program runs after it (no module
// is mistaken for having ended the process); the files room's handler, asked first, has
// removed the run's staging folders.
BOOL WINAPI endAsInterrupted(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  endEveryWorker();
  TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
  return TRUE;
}

}  // namespace

void interruptEndsTheHost() {
  SetConsoleCtrlHandler(endAsInterrupted, TRUE);
}

bool standardStreamWasClosed(int stream) {
  const intptr_t handle = _get_osfhandle(stream);
  return handle == -1 || handle == -2;
}

bool standardErrorIsTerminal() {
  return _isatty(2) != 0;
}

namespace {

// The file of a loaded module (nullptr: the program).
std::filesystem::path loadedFile(HMODULE module) {
  std::wstring buffer(32768, L'\0');
  const DWORD length = GetModuleFileNameW(module, buffer.data(), static_cast<DWORD>(buffer.size()));
  buffer.resize(length);
  return std::filesystem::path(buffer);
}

}  // namespace

std::filesystem::path executablePath() {
  return loadedFile(nullptr);
}

std::filesystem::path sdkLibraryPath() {
  const HMODULE sdk = GetModuleHandleA(TALLOWICK_SDK_FILE);
  if (sdk == nullptr) throw HostError(HostError::kBadInput, "the SDK library is not loaded");
  return loadedFile(sdk);
}

std::vector<std::string> commandLineArguments(int /*argc*/, char** /*argv*/) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) throw HostError(HostError::kBadInput, "cannot read the command line");
  std::vector<std::string> arguments;
  for (int i = 1; i < count; ++i) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
    std::string text(size > 0 ? static_cast<std::size_t>(size) : 1, '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, text.data(), size, nullptr, nullptr);
    text.pop_back();  // the terminating NUL
    arguments.push_back(std::move(text));
  }
  LocalFree(wide);
  return arguments;
}

#else

void useBinaryStandardStreams() {}

void interruptEndsTheHost() {}

namespace {

bool gClosed[3] = {};

}  // namespace

void holdClosedStandardStreams() {
  for (int stream = 0; stream <= 2; ++stream) {
    if (fcntl(stream, F_GETFD) != -1 || errno != EBADF) continue;
    gClosed[stream] = true;
    const int held = open("/dev/null", O_RDONLY | O_NOCTTY);
    // open takes the lowest free number, which is this one; anything else is given back.
    if (held >= 0 && held != stream) close(held);
  }
}

bool standardStreamWasClosed(int stream) {
  return stream >= 0 && stream <= 2 && gClosed[stream];
}

bool standardErrorIsTerminal() {
  return isatty(2) != 0;
}

std::filesystem::path executablePath() {
  std::error_code error;
  return std::filesystem::read_symlink("/proc/self/exe", error);
}

std::filesystem::path sdkLibraryPath() {
  // The loader's own record of the library, found as the host's run path said.
  void* sdk = dlopen(TALLOWICK_SDK_FILE, RTLD_LAZY | RTLD_NOLOAD);
  link_map* map = nullptr;
  if (sdk != nullptr && dlinfo(sdk, RTLD_DI_LINKMAP, &map) != 0) map = nullptr;
  const std::filesystem::path path = map != nullptr ? map->l_name : "";
  if (sdk != nullptr) dlclose(sdk);
  if (path.empty()) throw HostError(HostError::kBadInput, "the SDK library is not loaded");
  return path.lexically_normal();
}

std::vector<std::string> commandLineArguments(int argc, char** argv) {
  return std::vector<std::string>(argv + std::min(argc, 1), argv + argc);
}

#endif

namespace {

std::filesystem::path gHostProgram;

}  // namespace

void runningProgramIsTheHost() {
  gHostProgram = executablePath();
}

std::filesystem::path hostProgram() {
  return gHostProgram.empty() ? executablePath().parent_path() / TALLOWICK_HOST_FILE : gHostProgram;
}
