/*
 * Ends the process with one last line on the host channel when module code crashes, overruns its
 * time or is refused. install() must come first; arm() and disarm() then bracket a call into the
 * module. Whatever fires builds a Message on its own stack, appends what running_code() names and
 * hands it to send(). On win32 a polling thread finds overruns and exception filters find crashes;
 * elsewhere signals do both. The exit code is 1 for a refusal, 4 for a hang and 3 for a win32
 * crash, while a native crash ends by its signal.
 */
#include "bench/runner/fault_report.h"

#include <cstdlib>
#include <cstring>

#include "bench/host/running_code.h"
#include "bench/runner/host_channel.h"
#include "bench/runner/host_protocol.h"
#include "bench/runner/watchdog_deadline.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/time.h>
#include <unistd.h>

#include <csignal>
#endif

namespace bench::fault_report {

namespace {

uint32_t watchdog_ms = static_cast<uint32_t>(protocol::call_time_limit.count());

// Appends without allocating: these run inside a signal handler or an exception filter.
struct Message {
  char text[512] = {};
  // Stays at 511 or less, so text always ends in a zero byte; longer messages are cut.
  size_t length = 0;
  void add(const char* s) {
    while (s && *s && length + 1 < sizeof text) text[length++] = *s++;
  }
  void add_hex(uint32_t v) {
    char digits[11] = "0x00000000";
    // Fills from the right, lowest four bits first: 0xC0000005 puts '5' at index 9 and 'C' at
    // index 2.
    for (int i = 9; i >= 2; --i, v >>= 4) digits[i] = "0123456789ABCDEF"[v & 0xF];
    add(digits);
  }
  void add_running() {
    const RunningCode& code = running_code();
    if (!code.routine) {
      add(" outside module code");
      return;
    }
    add(" in ");
    add(code.routine);
    if (code.element) {
      add(" of element ");
      add(code.element);
    }
    if (code.role) {
      add(" (");
      add(code.role);
      add(")");
    }
  }
};

// Writes "WORD HEX\n" in one write: the channel's form of a text.
void send(const char* word, const Message& m) {
  // 511 text bytes become 1022 digits, leaving 78 for the word, space and newline. Static, because
  // a handler may have little stack left.
  static char line[1100];
  size_t n = 0;
  for (const char* w = word; *w; ++w) line[n++] = *w;
  line[n++] = ' ';
  for (size_t i = 0; i < m.length; ++i) {
    // Unsigned, or a byte above 0x7F could give a negative index below.
    const unsigned char c = static_cast<unsigned char>(m.text[i]);
    line[n++] = "0123456789abcdef"[c >> 4];
    line[n++] = "0123456789abcdef"[c & 0xF];
  }
  // An empty text still needs a second word on the line.
  if (m.length == 0) line[n++] = '-';
  line[n++] = '\n';
  host_channel::write_all(line, n);
}

void report_hang() {
  Message m;
  m.add("module code ran for more than ");
  char ms[16];
  int i = 15;
  ms[i] = 0;
  uint32_t v = watchdog_ms;
  // Digits go in backwards from the end: 250 leaves i at 12. Testing after the first digit makes 0
  // print as "0".
  do {
    ms[--i] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v && i > 0);
  m.add(ms + i);
  m.add(" ms");
  m.add_running();
  send(protocol::word::hang.data(), m);
}

#if defined(_WIN32)

WatchdogDeadline watchdog_deadline;

const char* exception_name(DWORD code) {
  switch (code) {
    case EXCEPTION_ACCESS_VIOLATION: return "access violation";
    case EXCEPTION_STACK_OVERFLOW: return "stack overflow";
    case EXCEPTION_ILLEGAL_INSTRUCTION: return "illegal instruction";
    case EXCEPTION_PRIV_INSTRUCTION: return "privileged instruction";
    case EXCEPTION_INT_DIVIDE_BY_ZERO: return "integer division by zero";
    case EXCEPTION_INT_OVERFLOW: return "integer overflow";
    case EXCEPTION_FLT_DIVIDE_BY_ZERO: return "floating-point division by zero";
    case EXCEPTION_FLT_INVALID_OPERATION: return "invalid floating-point operation";
    case EXCEPTION_FLT_OVERFLOW: return "floating-point overflow";
    case EXCEPTION_FLT_STACK_CHECK: return "floating-point stack fault";
    case EXCEPTION_BREAKPOINT: return "breakpoint";
    case EXCEPTION_DATATYPE_MISALIGNMENT: return "misaligned data";
    case EXCEPTION_IN_PAGE_ERROR: return "page error";
    default: return "exception";
  }
}

LONG WINAPI on_exception(EXCEPTION_POINTERS* info) {
  const DWORD code = info && info->ExceptionRecord ? info->ExceptionRecord->ExceptionCode : 0;
  Message m;
  m.add(exception_name(code));
  m.add(" (exception ");
  m.add_hex(code);
  m.add(")");
  m.add_running();
  send(protocol::word::crash.data(), m);
  // Ends the process without running DLL detach routines, so the module gets no further turn.
  TerminateProcess(GetCurrentProcess(), 3);
  return EXCEPTION_EXECUTE_HANDLER;
}

// A stack overflow leaves too little stack for the unhandled-exception filter: report it first.
LONG WINAPI on_stack_overflow(EXCEPTION_POINTERS* info) {
  if (info->ExceptionRecord->ExceptionCode == EXCEPTION_STACK_OVERFLOW) return on_exception(info);
  // A vectored handler also sees exceptions the module would handle itself, so all others must
  // pass on unreported.
  return EXCEPTION_CONTINUE_SEARCH;
}

DWORD WINAPI watchdog(void* started) {
  SetEvent(static_cast<HANDLE>(started));
  for (;;) {
    // An overrun is noticed at the next poll, so about 20 ms late at worst on an idle machine.
    Sleep(20);
    if (watchdog_deadline.overrun(GetTickCount64())) {
      report_hang();
      TerminateProcess(GetCurrentProcess(), 4);
    }
  }
}

#else

const char* signal_name(int sig) {
  switch (sig) {
    case SIGSEGV: return "SIGSEGV (segmentation fault)";
    case SIGBUS: return "SIGBUS (bus error)";
    case SIGFPE: return "SIGFPE (arithmetic fault)";
    case SIGILL: return "SIGILL (illegal instruction)";
    case SIGABRT: return "SIGABRT (abort)";
    case SIGTRAP: return "SIGTRAP (trap)";
    case SIGSYS: return "SIGSYS (bad system call)";
    case SIGXCPU: return "SIGXCPU (processor time limit)";
    default: return "a signal";
  }
}

// Ending by the signal itself lets the parent process see which one it was.
void on_signal(int sig) {
  Message m;
  m.add(signal_name(sig));
  m.add_running();
  send(protocol::word::crash.data(), m);
  // The handler was reset: returning faults again, or re-raising ends the process by the signal.
  if (sig == SIGABRT || sig == SIGTRAP || sig == SIGXCPU || sig == SIGSYS) ::raise(sig);
}

void on_alarm(int) {
  report_hang();
  ::_exit(4);
}

// After a stack overflow the normal stack has no room for a handler's frame. sigaltstack applies
// only to the thread that calls install().
alignas(16) char alternate_stack[64 * 1024];

#endif

}  // namespace

void refuse(const char* text) {
  Message m;
  m.add(text);
  m.add_running();
  send(protocol::word::fail.data(), m);
#if defined(_WIN32)
  TerminateProcess(GetCurrentProcess(), 1);
#endif
  // Runs no exit handlers or static destructors, and satisfies [[noreturn]] on both platforms.
  std::_Exit(1);
}

void install(uint32_t timeout_ms) {
  watchdog_ms = timeout_ms;
#if defined(_WIN32)
  // Otherwise Windows could show an error box and wait for someone to close it.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  SetUnhandledExceptionFilter(on_exception);
  AddVectoredExceptionHandler(0, on_stack_overflow);
  // The watchdog must be running before any module is loaded: a thread that starts while the
  // loader runs a module's entry waits for the loader to finish, so it could not end an entry
  // that never returns.
  HANDLE started = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (CreateThread(nullptr, 0, watchdog, started, 0, nullptr) && started) WaitForSingleObject(started, INFINITE);
#else
  stack_t stack{};
  stack.ss_sp = alternate_stack;
  stack.ss_size = sizeof alternate_stack;
  ::sigaltstack(&stack, nullptr);
  struct sigaction crash {};
  crash.sa_handler = on_signal;
  // SA_RESETHAND restores the default action first, so a second fault of the same kind while
  // reporting ends the process instead of looping.
  crash.sa_flags = SA_ONSTACK | SA_RESETHAND;
  sigemptyset(&crash.sa_mask);
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS, SIGXCPU})
    ::sigaction(sig, &crash, nullptr);
  struct sigaction alarm {};
  alarm.sa_handler = on_alarm;
  alarm.sa_flags = SA_ONSTACK;
  sigemptyset(&alarm.sa_mask);
  ::sigaction(SIGALRM, &alarm, nullptr);
#endif
}

void arm() {
#if defined(_WIN32)
  watchdog_deadline.arm_until(GetTickCount64() + watchdog_ms);
#else
  // The zero interval makes it fire once. ITIMER_REAL counts elapsed time, so a module that sleeps
  // or blocks is caught too.
  itimerval timer{};
  timer.it_value.tv_sec = watchdog_ms / 1000;
  // Microseconds must stay below a million: 2500 ms becomes 2 s and 500000.
  timer.it_value.tv_usec = static_cast<suseconds_t>(watchdog_ms % 1000) * 1000;
  ::setitimer(ITIMER_REAL, &timer, nullptr);
#endif
}

void disarm() {
#if defined(_WIN32)
  watchdog_deadline.disarm();
#else
  // A zero it_value stops the timer.
  itimerval timer{};
  ::setitimer(ITIMER_REAL, &timer, nullptr);
#endif
}

}  // namespace bench::fault_report
