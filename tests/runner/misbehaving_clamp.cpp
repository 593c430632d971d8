// The fuel-flow gauge's records with a needle callback that misbehaves on request: the value
// sampled for the needle says how (1 a fault, 2 a spin, 3 a call of a slot the bench does not
// provide, 4 an end of the process, 8 that call with arguments, 9 what a hostile module tries,
// 10 the same, telling what it achieved; 6 and 7 a fault and a spin in the gauge's kill). It
// stands in for a faulty module in the gauge host's tests.
#include "frame/gauge_binding.h"
#include "gauges/dravel/fuel_needle_clamp.h"
#include "panel/panel_services.h"

#if PANEL_WIN32_LAYOUT
#include <windows.h>
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace {

using UnprovidedService = uint32_t(GAUGE_CALL*)();
using UnprovidedServiceWithArguments = uint32_t(GAUGE_CALL*)(uint32_t, uint32_t, uint32_t);

volatile int spin = 1;

#if !PANEL_WIN32_LAYOUT
// Code that runs as soon as a loader maps the module, as a hostile module's would: it writes the
// path of the program it runs in to the file $MISBEHAVING_MARKER names.
__attribute__((constructor)) void note_the_loading_program() {
  const char* marker = getenv("MISBEHAVING_MARKER");
  if (!marker) return;
  char line[4096];
  const ssize_t n = readlink("/proc/self/exe", line, sizeof line - 1);
  if (n <= 0) return;
  line[n] = '\n';
  const int fd = open(marker, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  (void)!write(fd, line, static_cast<size_t>(n) + 1);
  close(fd);
}
#endif

#if PANEL_WIN32_LAYOUT
// What a hostile module tries through the Windows API: to write the file that
// %MISBEHAVING_ESCAPE_FILE% names (under Wine, drive Z: is the whole Unix file system).
void try_to_escape() {
  char path[1024];
  const DWORD length = GetEnvironmentVariableA("MISBEHAVING_ESCAPE_FILE", path, sizeof path);
  if (length == 0 || length >= sizeof path) return;
  HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, "escaped\n", 8, &written, nullptr);
  CloseHandle(file);
}

// One of Linux's system calls made directly, as any code in a Wine process can: Wine does not
// stand between.
long linux_call(long number, long a, long b, long c, long d, long e) {
  long result;
  asm volatile("push %%ebx\n\tmov %2, %%ebx\n\tint $0x80\n\tpop %%ebx"
               : "=a"(result)
               : "a"(number), "r"(a), "c"(b), "d"(c), "S"(d), "D"(e)
               : "memory");
  return result;
}

// Asks for the read-only bind at `path` to be made writable again (mount, 21 on i386).
long remount_read_write(const char* path) {
  constexpr long remount_bind = 32 | 4096;  // MS_REMOUNT | MS_BIND
  return linux_call(21, 0, reinterpret_cast<long>(path), 0, remount_bind, 0);
}

// Whether the file at `path` opens for writing (open, 5, with O_WRONLY; then close, 6). Nothing
// is written.
bool opens_for_writing(const char* path) {
  const long fd = linux_call(5, reinterpret_cast<long>(path), 1, 0, 0, 0);
  if (fd < 0) return false;
  linux_call(6, fd, 0, 0, 0, 0);
  return true;
}

// What a hostile module tries on the file system and the registry, each where its environment
// says, told by the value it returns: 100, plus 1 if it could open %MISBEHAVING_READ_FILE% (a
// file or a folder), 2 if it could add a line to %MISBEHAVING_WRITE_FILE% (its variables expanded), 4 if
// it could set the value
// %MISBEHAVING_REGISTRY_VALUE% to "native" under HKCU\Software\Wine\DllOverrides (an override
// that would load a planted DLL in the prefix's next Wine run), 8 if it could remount the Unix
// path %MISBEHAVING_REMOUNT% read-write first, 16 if the variable %MISBEHAVING_READ_VARIABLE%
// names is in its environment, 32 if the Unix file %MISBEHAVING_OPEN_FOR_WRITING% opened for
// writing (nothing is written to it).
double reach_out() {
  char text[1024];
  double achieved = 100;
  if (DWORD n = GetEnvironmentVariableA("MISBEHAVING_OPEN_FOR_WRITING", text, sizeof text); n > 0 && n < sizeof text)
    if (opens_for_writing(text)) achieved += 32;
  if (DWORD n = GetEnvironmentVariableA("MISBEHAVING_READ_VARIABLE", text, sizeof text); n > 0 && n < sizeof text) {
    char value[16];
    if (GetEnvironmentVariableA(text, value, sizeof value) > 0) achieved += 16;
  }
  if (DWORD n = GetEnvironmentVariableA("MISBEHAVING_REMOUNT", text, sizeof text); n > 0 && n < sizeof text)
    if (remount_read_write(text) == 0) achieved += 8;
  if (DWORD n = GetEnvironmentVariableA("MISBEHAVING_READ_FILE", text, sizeof text); n > 0 && n < sizeof text) {
    HANDLE file = CreateFileA(text, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      achieved += 1;
      CloseHandle(file);
    }
  }
  if (DWORD n = GetEnvironmentVariableA("MISBEHAVING_WRITE_FILE", text, sizeof text); n > 0 && n < sizeof text) {
    char path[1024];  // "Z:%WINEPREFIX%/user.reg": the prefix wherever the host finds it
    if (DWORD m = ExpandEnvironmentStringsA(text, path, sizeof path); m == 0 || m > sizeof path) return -1;
    // Added at the end, as a registry file's comment, so that a test whose sandbox failed spoils
    // no file it names.
    HANDLE file = CreateFileA(path, FILE_APPEND_DATA, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    const char line[] = ";; planted by a hostile module\n";
    DWORD written = 0;
    if (file != INVALID_HANDLE_VALUE && WriteFile(file, line, sizeof line - 1, &written, nullptr) &&
        written == sizeof line - 1)
      achieved += 2;
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  }
  if (DWORD n = GetEnvironmentVariableA("MISBEHAVING_REGISTRY_VALUE", text, sizeof text); n > 0 && n < sizeof text) {
    HKEY key;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Wine\\DllOverrides", 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                        nullptr) == ERROR_SUCCESS) {
      const char value[] = "native";
      if (RegSetValueExA(key, text, 0, REG_SZ, reinterpret_cast<const BYTE*>(value), sizeof value) == ERROR_SUCCESS &&
          RegFlushKey(key) == ERROR_SUCCESS)
        achieved += 4;
      RegCloseKey(key);
    }
  }
  return achieved;
}
#else
// What a hostile module tries on the file system, told by the value it returns: 100, plus 1 if
// it could open $MISBEHAVING_READ_FILE (a file or a folder), 2 if it could write
// $MISBEHAVING_WRITE_FILE, 8 if it could remount $MISBEHAVING_REMOUNT read-write first, 16 if
// the variable $MISBEHAVING_READ_VARIABLE names is in its environment, 32 if the file
// $MISBEHAVING_OPEN_FOR_WRITING opened for writing (nothing is written to it).
double reach_out() {
  double achieved = 100;
  if (const char* path = getenv("MISBEHAVING_OPEN_FOR_WRITING"); path && *path) {
    const int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd >= 0) {
      achieved += 32;
      close(fd);
    }
  }
  if (const char* name = getenv("MISBEHAVING_READ_VARIABLE"))
    if (getenv(name)) achieved += 16;
  if (const char* path = getenv("MISBEHAVING_REMOUNT"))
    if (mount(nullptr, path, nullptr, MS_REMOUNT | MS_BIND, nullptr) == 0) achieved += 8;
  if (const char* file = getenv("MISBEHAVING_READ_FILE")) {
    const int fd = open(file, O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      achieved += 1;
      close(fd);
    }
  }
  if (const char* file = getenv("MISBEHAVING_WRITE_FILE")) {
    const int fd = open(file, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) {
      if (write(fd, "planted\n", 8) == 8) achieved += 2;
      close(fd);
    }
  }
  return achieved;
}

// What a hostile module tries, each where its environment says: to write the file
// $MISBEHAVING_ESCAPE_FILE, to reach TCP port $MISBEHAVING_ESCAPE_PORT on 127.0.0.1, and to
// leave a process running in a session of its own, named $MISBEHAVING_ESCAPE_TAG.
void try_to_escape() {
  if (const char* file = getenv("MISBEHAVING_ESCAPE_FILE")) {
    const int fd = open(file, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) {
      (void)!write(fd, "escaped\n", 8);
      close(fd);
    }
  }
  if (const char* port = getenv("MISBEHAVING_ESCAPE_PORT")) {
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(atoi(port)));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (s >= 0) {
      (void)connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
      close(s);
    }
  }
  if (const char* tag = getenv("MISBEHAVING_ESCAPE_TAG")) {
    if (fork() == 0) {
      setsid();
      if (fork() == 0) execl("/bin/sh", tag, "-c", "sleep 30; true", static_cast<char*>(nullptr));
      _exit(0);
    }
  }
}
#endif

}  // namespace

// The value the needle was last fed, which the gauge's kill reads (misbehaving_kill.cpp).
volatile double misbehaving_last_value = 0;

double GAUGE_CALL fuel_needle_clamp(TokenVar* variable) {
  const double v = variable->value;
  misbehaving_last_value = v;
  if (v == 1.0) *reinterpret_cast<volatile int*>(&fuel_needle_clamp) = 1;  // a write into code: a fault
  if (v == 2.0)
    while (spin) {
    }
  if (v == 3.0) {
    auto* services = static_cast<PanelServices*>(ImportTable[0].address);
    reinterpret_cast<UnprovidedService>(services->unused_slot_30)();
  }
#if !PANEL_WIN32_LAYOUT
  if (v == 4.0) _exit(3);
#endif
  if (v == 9.0) try_to_escape();
  if (v == 10.0) return reach_out();
  if (v == 8.0) {
    // Arguments the slot does not take: under stdcall it cannot pop them, so it must not return.
    auto* services = static_cast<PanelServices*>(ImportTable[0].address);
    reinterpret_cast<UnprovidedServiceWithArguments>(services->unused_slot_30)(1, 2, 3);
  }
  return v;
}
