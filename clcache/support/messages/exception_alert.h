// The engine's alert for an unexpected exception in a request: the text "<host path>:
// Unexpected Exception <code>: exr <record> cxr <context>" (the host program's path, or
// "<program name unknown>"), shown through the core's alert (method 9: standard error)
// and written to the product log at level 4, titled "VCDE Exception Alert".
//
// The processor-fault handler is opt-in: once installed, SIGSEGV, SIGBUS, SIGFPE and
// SIGILL write the alert line with one write(2) and no allocation (the host path is
// prebuilt at installation), restore the default action and raise the signal again, so
// the process dies by it. The faulting code is never resumed.
#pragma once

#include <cstdint>
#include <exception>
#include <new>
#include <string>

#include "clcache/request/status.h"

inline constexpr uint32_t kVcdeAccessViolation = 0xC0000005;
inline constexpr uint32_t kVcdeInPageError = 0xC0000006;
inline constexpr uint32_t kVcdeDivideByZero = 0xC0000094;
inline constexpr uint32_t kVcdeIllegalInstruction = 0xC000001D;
inline constexpr uint32_t kVcdeCppException = 0xE0564345;  // a C++ exception at a barrier

// "%ls: Unexpected Exception %08x: exr %p cxr %p" for the host program.
std::u16string VcdeExceptionAlertText(uint32_t code, const void* record, const void* context);
// Shows the alert and writes it to the product log.
void VcdeExceptionAlert(uint32_t code, const void* record, const void* context);
// Installs the processor-fault handler (the engine's start-up decides).
void VcdeInstallFaultHandler();

// Runs `body` (answering a status); memory exhaustion answers 101; any other exception
// is alerted with code 0xE0564345 and ends the process through std::terminate.
template <class Body>
uint16_t VcdeExceptionBarrier(Body&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return VcdeStatusValue(VcdeStatus::kOutOfMemory);
  } catch (...) {
    VcdeExceptionAlert(kVcdeCppException, nullptr, nullptr);
    std::terminate();
  }
}
