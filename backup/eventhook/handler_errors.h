// The handler's ways with errors that ON, OFF, the callback and the handling of opened
// files share: a singleton that could not be made, steps whose failures must not
// spread, and the STR_EXCEPTION... lines that report a class-library exception.
//
// Thread-safe; logExceptionMessage blocks until its entry is on the disk.
#pragma once

#include <cxxabi.h>

#include <cstdint>

#include "classlib/exception.h"
#include "classlib/reference.h"
#include "classlib/result_exception.h"
#include "platform/win32/win_types.h"

// `instance`, or vq::ResultException E_OUTOFMEMORY when the singleton could not be made.
template <class T>
vq::Reference<T> requireInstance(vq::Reference<T> instance) {
  if (!instance) throw vq::ResultException(E_OUTOFMEMORY);
  return instance;
}

// Runs `step` and drops whatever it raises, but a thread's cancellation: for a clean-up
// step that must not keep the next one from running, and for a log line that must not
// fail what was already done.
template <class Step>
void ignoringFailures(Step step) {
  try {
    step();
  } catch (abi::__forced_unwind&) {
    throw;
  } catch (...) {
  }
}

// Logs `key` with the exception's description as {0} and its result code in
// upper-case hexadecimal without prefix as {1}. Never raises.
void logExceptionMessage(int32_t level, const char16_t* key, const vq::Exception& exception);
