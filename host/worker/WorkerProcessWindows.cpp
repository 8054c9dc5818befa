#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <vector>

#include "host/common/HostError.h"
#include "host/common/MessageText.h"
#include "host/common/PathText.h"
#include "host/common/SystemReason.h"
#include "host/worker/FaultReport.h"
#include "host/worker/Sandbox.h"
#include "host/worker/StandardErrorRelay.h"
#include "host/worker/WorkerProcess.h"

namespace {

// The worker's end of the channel: the two handles its command line names.
HANDLE gFromHost = nullptr;
HANDLE gToHost = nullptr;

using PhaseWord = std::atomic<std::uint64_t>;
static_assert(PhaseWord::is_always_lock_free, "the phase word is shared between two processes");
PhaseWord gOwnWord{0};
PhaseWord* gPhaseWord = &gOwnWord;  // the host's, once the command line names it

// One job for every worker of this host, which the system ends when the host's handle to it
// closes, however the host ends.
HANDLE workersJob() {
  static const HANDLE job = [] {
    const HANDLE made = CreateJobObjectW(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    // Each worker's memory, as --memory-limit sets it.
    if (const std::uint32_t mib = workerMemoryLimit(); mib != 0) {
      limits.BasicLimitInformation.LimitFlags |= JOB_OBJECT_LIMIT_PROCESS_MEMORY;
      limits.ProcessMemoryLimit = static_cast<SIZE_T>(mib) << 20;
    }
    if (made != nullptr)
      SetInformationJobObject(made, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    return made;
  }();
  return job;
}

// The host's own token, stripped of every privilege but the one to traverse folders and lowered to
// the low mandatory level: a process started with it can neither open the host's process nor
// write the user's files (Windows writes no file and opens no process of a higher level from a
// lower one). None where the system refuses any step: the worker then starts with the host's own
// token. Wine takes every step and enforces neither the token nor the level.
HANDLE lowIntegrityToken() {
  static const HANDLE token = [] {
    HANDLE own = nullptr;
    if (!OpenProcessToken(
            GetCurrentProcess(),
            TOKEN_DUPLICATE | TOKEN_QUERY | TOKEN_ASSIGN_PRIMARY | TOKEN_ADJUST_DEFAULT, &own))
      return HANDLE{nullptr};
    HANDLE restricted = nullptr;
    const bool made = CreateRestrictedToken(own, DISABLE_MAX_PRIVILEGE, 0, nullptr, 0, nullptr, 0,
                                            nullptr, &restricted);
    CloseHandle(own);
    if (!made) return HANDLE{nullptr};
    SID_IDENTIFIER_AUTHORITY mandatory = SECURITY_MANDATORY_LABEL_AUTHORITY;
    PSID low = nullptr;
    bool lowered = AllocateAndInitializeSid(&mandatory, 1, SECURITY_MANDATORY_LOW_RID, 0, 0, 0, 0,
                                            0, 0, 0, &low);
    if (lowered) {
      TOKEN_MANDATORY_LABEL label{};
      label.Label.Attributes = SE_GROUP_INTEGRITY;
      label.Label.Sid = low;
      lowered = SetTokenInformation(restricted, TokenIntegrityLevel, &label,
                                    sizeof label + GetLengthSid(low));
      FreeSid(low);
    }
    if (!lowered) {
      CloseHandle(restricted);
      return HANDLE{nullptr};
    }
    return restricted;
  }();
  return token;
}

// Starts the worker with the low-integrity token where the system takes it, else as the host.
// `application`: the program, or none where the command line's first word names it (a wrapper).
BOOL startWorker(const wchar_t* application, std::wstring& command, STARTUPINFOEXW& startup,
                 PROCESS_INFORMATION& started) {
  constexpr DWORD flags = EXTENDED_STARTUPINFO_PRESENT | CREATE_NEW_PROCESS_GROUP;
  if (const HANDLE token = lowIntegrityToken(); token != nullptr) {
    if (CreateProcessAsUserW(token, application, command.data(), nullptr, nullptr, TRUE, flags,
                             nullptr, nullptr, &startup.StartupInfo, &started))
      return TRUE;
    // Wine's loader failing a start is tried again as it is; any other refusal starts as today.
    if (GetLastError() == ERROR_INTERNAL_ERROR) return FALSE;
  }
  return CreateProcessW(application, command.data(), nullptr, nullptr, TRUE, flags, nullptr,
                        nullptr, &startup.StartupInfo, &started);
}

// A named pipe of this host's own that a worker writes into: its read end, overlapped (so that a
// wait on it can end otherwise), and `writeEnd`, inheritable; none when the system makes none.
HANDLE inboundPipe(HANDLE& writeEnd) {
  static std::atomic<unsigned> made{0};
  const std::wstring name = LR"(\\.\pipe\tallowick-worker-)" +
                            std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++made);
  const HANDLE readEnd = CreateNamedPipeW(
      name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
      PIPE_TYPE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0, 64 << 10, 0, nullptr);
  if (readEnd == INVALID_HANDLE_VALUE) return nullptr;
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  writeEnd = CreateFileW(name.c_str(), GENERIC_WRITE, 0, &inheritable, OPEN_EXISTING, 0, nullptr);
  if (writeEnd != INVALID_HANDLE_VALUE) return readEnd;
  writeEnd = nullptr;
  CloseHandle(readEnd);
  return nullptr;
}

constexpr int kStartTries = 3;
// How many of the next tries fail as Wine's loader fails one (failNextWorkerStarts).
std::atomic<int> gFailingStarts{0};
std::atomic<std::uint64_t> gTriesAgain{0};

// The workers that run now, for ending them all at once.
std::mutex gRunningMutex;
std::set<HANDLE> gRunning;

// An ending's name, as Windows names the exceptions that end programs.
std::string endingName(DWORD code) {
  const char* name = windowsExceptionName(code);
  return name == nullptr ? "exit status " + std::to_string(code)
                         : std::string(name, std::strcspn(name, ","));
}

}  // namespace

struct WorkerProcess::Native {
  HANDLE process = nullptr;
  HANDLE toWorker = nullptr;
  HANDLE fromWorker = nullptr;       // overlapped, so that a wait for the worker has a limit
  const PhaseWord* phase = nullptr;  // a view of the worker's phase word, read-only
  // A read begun and not yet ended, into `pending`, signalling `event`.
  OVERLAPPED reading{};
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  bool readPending = false;
  std::vector<char> pending = std::vector<char>(64 << 10);
  bool reaped = false;
  DWORD code = 0;
  // What the worker prints, on its way to the host's standard error; none under a tool.
  std::shared_ptr<StandardErrorRelay> relay;
};

WorkerProcess::WorkerProcess(const std::filesystem::path& program, const std::filesystem::path&,
                             const WorkerTools& tools)
    : native_(std::make_unique<Native>()) {
  const auto refuse = [](const std::string& what) {
    throw HostError(HostError::kUnexpected, "cannot start a process for the module: " + what +
                                                ": " + windowsReason(GetLastError()));
  };
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE fromHost = nullptr, toHost = nullptr;
  if (!CreatePipe(&fromHost, &native_->toWorker, &inheritable, 0)) refuse("CreatePipe");
  SetHandleInformation(native_->toWorker, HANDLE_FLAG_INHERIT, 0);
  native_->fromWorker = inboundPipe(toHost);
  if (native_->fromWorker == nullptr) refuse("the channel's pipe");
  // Standard input empty; what the module prints goes where the host's own words go, never into a
  // trace on standard output: through the relay, or under a tool (a debugger such as winedbg needs
  // the console) straight into the host's standard error.
  HANDLE input = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                             OPEN_EXISTING, 0, nullptr);
  HANDLE errors = nullptr;
  if (tools.wrapper.empty()) {
    if (const HANDLE relayed = inboundPipe(errors); relayed != nullptr)
      native_->relay = StandardErrorRelay::start(relayed);
  }
  if (errors == nullptr &&
      !DuplicateHandle(GetCurrentProcess(), GetStdHandle(STD_ERROR_HANDLE), GetCurrentProcess(),
                       &errors, 0, TRUE, DUPLICATE_SAME_ACCESS)) {
    errors = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                         OPEN_EXISTING, 0, nullptr);
  }
  HANDLE word = CreateFileMappingW(INVALID_HANDLE_VALUE, &inheritable, PAGE_READWRITE, 0,
                                   sizeof(PhaseWord), nullptr);
  const auto closeTheirs = [&] {
    for (HANDLE handle : {fromHost, toHost, input, errors, word}) {
      if (handle != nullptr && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }
  };
  if (word != nullptr)
    native_->phase =
        static_cast<const PhaseWord*>(MapViewOfFile(word, FILE_MAP_READ, 0, 0, sizeof(PhaseWord)));
  if (native_->phase == nullptr) {
    closeTheirs();
    refuse("the phase word");
  }

  // Exactly these handles, and none other of the host's (no output file, temporary or socket).
  HANDLE handles[] = {fromHost, toHost, input, errors, word};
  SIZE_T size = 0;
  InitializeProcThreadAttributeList(nullptr, 2, 0, &size);
  std::vector<char> listBytes(size);
  auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(listBytes.data());
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = input;
  startup.StartupInfo.hStdOutput = errors;
  startup.StartupInfo.hStdError = errors;
  if (!InitializeProcThreadAttributeList(list, 2, 0, &size) ||
      !UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles,
                                 sizeof handles, nullptr, nullptr)) {
    closeTheirs();
    refuse("the handle list");
  }
  // In the job from its first instruction, whenever the host ends: a worker started on a thread
  // of its own while the host is ended (under Wine, halfway through its start) goes with it.
  // Where the system does not take a job list, it is put in the job once started.
  HANDLE job = workersJob();
  const bool inJob =
      job != nullptr && UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_JOB_LIST, &job,
                                                  sizeof job, nullptr, nullptr);
  startup.lpAttributeList = list;

  std::wstring command = L"\"" + program.wstring() + L"\" __worker " +
                         std::to_wstring(reinterpret_cast<std::uintptr_t>(fromHost)) + L" " +
                         std::to_wstring(reinterpret_cast<std::uintptr_t>(toHost)) + L" " +
                         std::to_wstring(reinterpret_cast<std::uintptr_t>(word));
  // Under a tool, its command line first; the system finds its program.
  if (!tools.wrapper.empty()) command = pathFromText(tools.wrapper).wstring() + L" " + command;
  // Under Wine a start now and then dies in Wine's own loader, before the worker runs any of its
  // code (ERROR_INTERNAL_ERROR): the handles it was given are still ours, and it is tried again.
  PROCESS_INFORMATION started{};
  BOOL created = FALSE;
  DWORD createError = ERROR_INTERNAL_ERROR;
  for (int tries = 0; tries < kStartTries && !created && createError == ERROR_INTERNAL_ERROR;
       ++tries) {
    if (tries > 0) ++gTriesAgain;
    if (gFailingStarts > 0) {
      --gFailingStarts;
      continue;
    }
    created =
        startWorker(tools.wrapper.empty() ? program.c_str() : nullptr, command, startup, started);
    createError = created ? ERROR_SUCCESS : GetLastError();
  }
  DeleteProcThreadAttributeList(list);
  closeTheirs();
  if (!created && createError == ERROR_INTERNAL_ERROR) {
    throw HostError(HostError::kUnexpected, "the system could not start the module's process (" +
                                                pathInMessage(program) + ", " +
                                                std::to_string(kStartTries) +
                                                " tries): error 1359, ERROR_INTERNAL_ERROR");
  }
  if (!created) {
    SetLastError(createError);
    refuse(pathInMessage(program));
  }
  // Not started suspended: a worker that the host cannot put in the job before it ends runs, and
  // ends as its channel closes.
  if (!inJob && job != nullptr) AssignProcessToJobObject(job, started.hProcess);
  CloseHandle(started.hThread);
  native_->process = started.hProcess;
  std::lock_guard lock(gRunningMutex);
  gRunning.insert(native_->process);
}

WorkerProcess::~WorkerProcess() {
  kill();
  wait();
  if (native_->readPending) {
    CancelIoEx(native_->fromWorker, &native_->reading);
    DWORD got = 0;
    GetOverlappedResult(native_->fromWorker, &native_->reading, &got, TRUE);
  }
  CloseHandle(native_->event);
  {
    std::lock_guard lock(gRunningMutex);
    gRunning.erase(native_->process);
  }
  for (HANDLE handle : {native_->process, native_->toWorker, native_->fromWorker}) {
    if (handle != nullptr) CloseHandle(handle);
  }
  UnmapViewOfFile(native_->phase);
}

// Blocks until the bytes are in the pipe, in pieces of at most 1 MiB: 2.5 MiB takes at least three
// writes. False means that the pipe failed, perhaps after part of the bytes went.
bool WorkerProcess::send(std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 20));
    if (!WriteFile(native_->toWorker, bytes.data(), chunk, &written, nullptr) || written == 0)
      return false;
    bytes.remove_prefix(written);
  }
  return true;
}

// Gives the number of bytes read, nullopt when the limit passes, or 0 when the pipe has ended or
// failed. A read that outlasts its limit stays pending and the next call takes it up, so no bytes
// are lost. Its size was set when it began, so the resuming call needs a buffer at least as large.
std::optional<std::size_t> WorkerProcess::receive(char* buffer, std::size_t size,
                                                  std::optional<std::chrono::milliseconds> limit) {
  Native& native = *native_;
  if (!native.readPending) {
    native.reading = OVERLAPPED{};
    native.reading.hEvent = native.event;
    ResetEvent(native.event);
    const DWORD most = static_cast<DWORD>(std::min(size, native.pending.size()));
    // The read goes into `pending`, not the caller's buffer, which may be gone by the time a
    // timed-out read completes. A read that completes at once also signals the event and takes the
    // same path below.
    if (!ReadFile(native.fromWorker, native.pending.data(), most, nullptr, &native.reading) &&
        GetLastError() != ERROR_IO_PENDING) {
      return 0;
    }
    native.readPending = true;
  }
  const DWORD wait =
      limit ? static_cast<DWORD>(std::min<long long>(limit->count(), INFINITE - 1)) : INFINITE;
  if (WaitForSingleObject(native.event, wait) == WAIT_TIMEOUT) return std::nullopt;
  native.readPending = false;
  DWORD got = 0;
  if (!GetOverlappedResult(native.fromWorker, &native.reading, &got, FALSE)) return 0;
  std::memcpy(buffer, native.pending.data(), got);
  return got;
}

std::uint64_t WorkerProcess::phaseWord() const {
  return native_->phase->load(std::memory_order_acquire);
}

void WorkerProcess::kill() {
  if (!native_->reaped && native_->process != nullptr) TerminateProcess(native_->process, 1);
}

void failNextWorkerStarts(int tries) {
  gFailingStarts = tries;
}

std::uint64_t workerStartsTriedAgain() {
  return gTriesAgain;
}

unsigned long WorkerProcess::id() const {
  return GetProcessId(native_->process);
}

bool WorkerProcess::debuggerAttached() const {
  BOOL present = FALSE;
  return CheckRemoteDebuggerPresent(native_->process, &present) && present;
}

// Ends them all before waiting for the first, so they shut down side by side. The lock is held
// throughout, so a worker being registered or destroyed meanwhile waits too.
void endEveryWorker() {
  std::lock_guard lock(gRunningMutex);
  for (HANDLE process : gRunning)
    TerminateProcess(process, STATUS_CONTROL_C_EXIT);
  for (HANDLE process : gRunning)
    WaitForSingleObject(process, 2000);
}

bool WorkerProcess::waitedForStandardError() {
  return native_->relay != nullptr && native_->relay->waitedForSlowWrite();
}

bool WorkerProcess::killedFromOutside() {
  return false;
}

bool WorkerProcess::outOfMemoryKillSinceStart() const {
  return false;
}

std::optional<WorkerProcess::Ending> WorkerProcess::waitFor(std::chrono::milliseconds limit) {
  if (!native_->reaped && native_->process != nullptr &&
      WaitForSingleObject(native_->process, static_cast<DWORD>(limit.count())) != WAIT_OBJECT_0)
    return std::nullopt;
  return wait();
}

WorkerProcess::Ending WorkerProcess::wait() {
  if (!native_->reaped && native_->process != nullptr) {
    WaitForSingleObject(native_->process, INFINITE);
    GetExitCodeProcess(native_->process, &native_->code);
    native_->reaped = true;
    // The module's last words before the host's own; a process it started that still holds the
    // pipe holds the relay's thread alone.
    if (native_->relay) native_->relay->awaitEnd(std::chrono::seconds(2));
  }
  return {native_->code == 0, endingName(native_->code)};
}

namespace worker {

bool openHostChannel(int argc, char** argv) {
  if (argc != 5 || std::strcmp(argv[1], "__worker") != 0) return false;
  gFromHost = reinterpret_cast<HANDLE>(std::strtoull(argv[2], nullptr, 10));
  gToHost = reinterpret_cast<HANDLE>(std::strtoull(argv[3], nullptr, 10));
  const HANDLE word = reinterpret_cast<HANDLE>(std::strtoull(argv[4], nullptr, 10));
  DWORD flags = 0;
  if (!GetHandleInformation(gFromHost, &flags) || !GetHandleInformation(gToHost, &flags) ||
      !GetHandleInformation(word, &flags)) {
    return false;
  }
  void* mapped = MapViewOfFile(word, FILE_MAP_WRITE, 0, 0, sizeof(PhaseWord));
  CloseHandle(word);
  if (mapped == nullptr) return false;
  gPhaseWord = static_cast<PhaseWord*>(mapped);
  return true;
}

void limitMemory(std::uint32_t) {}

void postPhase(std::uint64_t word) {
  gPhaseWord->store(word, std::memory_order_release);
}

bool sendToHost(const char* bytes, std::size_t size) {
  while (size > 0) {
    DWORD written = 0;
    if (!WriteFile(gToHost, bytes, static_cast<DWORD>(size), &written, nullptr) || written == 0)
      return false;
    bytes += written;
    size -= written;
  }
  return true;
}

// Blocks until something arrives and may return less than `size`; 0 stands for both a closed pipe
// and a failed read.
std::size_t receiveFromHost(char* buffer, std::size_t size) {
  DWORD got = 0;
  if (!ReadFile(gFromHost, buffer, static_cast<DWORD>(size), &got, nullptr)) return 0;
  return got;
}

}  // namespace worker
