/*
 * Produces the same alert along two paths. Ordinary code composes the text on demand, shows it
 * through the core and then writes it to the engine's messages. For processor faults the installer
 * prepares the constant part in g_head, and the signal handler only appends the code and two
 * pointers as hex digits. The installer must therefore finish g_head and g_headLength before it
 * registers the handler.
 */
#include "clcache/support/messages/exception_alert.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "clcache/support/messages/engine_messages.h"
#include "core/vq_system.h"
#include "platform/win32/library.h"

namespace {

constexpr const char16_t* kTitle = u"VCDE Exception Alert";
constexpr const char kTitleNarrow[] = "VCDE Exception Alert: ";

std::u16string hostPath() {
  char16_t path[1024];
  DWORD length = GetModuleFileNameW(nullptr, path, 1024);
  // A length equal to the buffer size means that the path was cut, so it is treated like the
  // failure value 0.
  if (length == 0 || length >= 1024) return u"<program name unknown>";
  return std::u16string(path, length);
}

// The handler's prebuilt head: "VCDE Exception Alert: <host path>: Unexpected Exception ".
char g_head[1200];
size_t g_headLength = 0;

// Hexadecimal digits of `value` at `out`, `width` digits at least; answers the count.
size_t hex(char* out, uint64_t value, int width) {
  // Sixteen digits hold any 64-bit value; width must not exceed 16 either.
  char digits[16];
  int n = 0;
  // Digits come out lowest first and are reversed at the end: 0x1f with width 4 collects f, 1, 0,
  // 0 and yields "001f". Testing after the first round gives zero its one digit.
  do {
    digits[n++] = "0123456789abcdef"[value & 0xF];
    value >>= 4;
  } while (value);
  while (n < width) digits[n++] = '0';
  for (int i = 0; i < n; ++i) out[i] = digits[n - 1 - i];
  return size_t(n);
}

uint32_t codeOf(int signal) {
  switch (signal) {
    case SIGBUS: return kVcdeInPageError;
    case SIGFPE: return kVcdeDivideByZero;
    case SIGILL: return kVcdeIllegalInstruction;
    default: return kVcdeAccessViolation;
  }
}

void onFault(int signal, siginfo_t* info, void* context) {
  // The tail needs at most 56 of the 80 extra bytes: 8 code digits, labels of 8 and 7 characters,
  // two pointers of up to 16 digits and the line feed.
  char line[sizeof g_head + 80];
  std::memcpy(line, g_head, g_headLength);
  size_t at = g_headLength;
  at += hex(line + at, codeOf(signal), 8);
  std::memcpy(line + at, ": exr 0x", 8);
  at += 8;
  at += hex(line + at, reinterpret_cast<uintptr_t>(info), 1);
  std::memcpy(line + at, " cxr 0x", 7);
  at += 7;
  at += hex(line + at, reinterpret_cast<uintptr_t>(context), 1);
  line[at++] = '\n';
  ssize_t ignored = write(STDERR_FILENO, line, at);
  (void)ignored;
  struct sigaction dflt {};
  dflt.sa_handler = SIG_DFL;
  sigaction(signal, &dflt, nullptr);
  // The signal is blocked while its own handler runs, so this one stays pending and ends the
  // process when the handler returns.
  raise(signal);
}

}  // namespace

std::u16string VcdeExceptionAlertText(uint32_t code, const void* record, const void* context) {
  char tail[96];
  std::snprintf(tail, sizeof tail, ": Unexpected Exception %08x: exr %p cxr %p", code, record, context);
  std::u16string text = hostPath();
  // The tail is plain ASCII, so each char widens to the same UTF-16 unit.
  for (const char* c = tail; *c; ++c) text += char16_t(*c);
  return text;
}

void VcdeExceptionAlert(uint32_t code, const void* record, const void* context) {
  std::u16string text = VcdeExceptionAlertText(code, record, context);
  VQErrorAlert(1, kTitle, text.c_str());
  VcdeMessages().writeLine(4, kTitleNarrow + VcdeUtf8Of(text));
}

void VcdeInstallFaultHandler() {
  std::string head = kTitleNarrow + VcdeUtf8Of(hostPath()) + ": Unexpected Exception ";
  // A longer head is cut to the buffer. The handler copies by this length, so no terminator is
  // stored.
  g_headLength = std::min(head.size(), sizeof g_head);
  std::memcpy(g_head, head.data(), g_headLength);
  struct sigaction action {};
  action.sa_sigaction = onFault;
  action.sa_flags = SA_SIGINFO | SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL}) sigaction(signal, &action, nullptr);
}
