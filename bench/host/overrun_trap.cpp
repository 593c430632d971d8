#include "bench/host/overrun_trap.h"

#include <algorithm>
#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#else
#include <signal.h>
#include <unistd.h>
#endif

namespace bench {

namespace {

// One trap is armed at a time: the bench calls one callback at a time. The message is kept in
// a fixed array so that the fault handler only reads memory that is already there.
const GuardedBuffer* armed_buffer = nullptr;
char armed_message[512];
size_t armed_length = 0;

#if defined(_WIN32)
PVOID handler_handle = nullptr;

LONG CALLBACK on_fault(EXCEPTION_POINTERS* fault) {
  const EXCEPTION_RECORD* record = fault->ExceptionRecord;
  if (armed_buffer && record->ExceptionCode == EXCEPTION_ACCESS_VIOLATION && record->NumberParameters >= 2 &&
      armed_buffer->guards(record->ExceptionInformation[1])) {
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), armed_message, static_cast<DWORD>(armed_length), &written, nullptr);
    TerminateProcess(GetCurrentProcess(), overrun_exit_status);
  }
  return EXCEPTION_CONTINUE_SEARCH;
}
#else
// The handler stays installed between traps (a text callback runs every frame, and two system
// calls to install and two to remove it cost more than the callback), and gives way to the
// previous handlers at the first fault that is not an armed buffer's.
struct sigaction previous_segv, previous_bus;
volatile sig_atomic_t handler_installed = 0;

// The handler runs on an alternate stack, so that a callback that exhausts its own stack still
// reaches it (and, through it, the previous handlers); one of the trap's own if the process has
// none yet.
alignas(16) char trap_stack[64 * 1024];

void ensure_alternate_stack() {
  stack_t current{};
  if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE)) return;
  stack_t stack{};
  stack.ss_sp = trap_stack;
  stack.ss_size = sizeof trap_stack;
  sigaltstack(&stack, nullptr);
}

void on_fault(int, siginfo_t* info, void*) {
  if (armed_buffer && armed_buffer->guards(reinterpret_cast<uintptr_t>(info->si_addr))) {
    ssize_t ignored = write(STDERR_FILENO, armed_message, armed_length);
    (void)ignored;
    _exit(overrun_exit_status);
  }
  // Not ours: put the previous handlers back; the faulting instruction runs again and reaches them.
  sigaction(SIGSEGV, &previous_segv, nullptr);
  sigaction(SIGBUS, &previous_bus, nullptr);
  handler_installed = 0;
}
#endif

}  // namespace

OverrunTrap::OverrunTrap(const GuardedBuffer& buffer, const std::string& message) {
  armed_length = std::min(message.size(), sizeof armed_message - 1);
  std::memcpy(armed_message, message.data(), armed_length);
  armed_message[armed_length++] = '\n';
  armed_buffer = &buffer;
#if defined(_WIN32)
  handler_handle = AddVectoredExceptionHandler(1, on_fault);
#else
  if (!handler_installed) {
    ensure_alternate_stack();
    struct sigaction action {};
    action.sa_sigaction = on_fault;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    sigaction(SIGSEGV, &action, &previous_segv);
    sigaction(SIGBUS, &action, &previous_bus);
    handler_installed = 1;
  }
#endif
}

OverrunTrap::~OverrunTrap() {
#if defined(_WIN32)
  if (handler_handle) RemoveVectoredExceptionHandler(handler_handle);
  handler_handle = nullptr;
#endif
  armed_buffer = nullptr;
}

}  // namespace bench
