/*
 * Logs an exception under the caller's message key, with its description first and its result code
 * as uppercase hex second.
 */
#include "backup/eventhook/handler_errors.h"

#include <cstdio>

#include "backup/eventhook/handler_message.h"
#include "classlib/string.h"

void logExceptionMessage(int32_t level, const char16_t* key, const vq::Exception& exception) {
  // Room for eight hex digits, the most 32 bits need, and the terminator.
  char hex[9];
  std::snprintf(hex, sizeof hex, "%X", static_cast<uint32_t>(exception.getResult()));
  char16_t code[9] = {};
  for (size_t i = 0; hex[i] != 0; ++i) code[i] = static_cast<char16_t>(hex[i]);
  const vq::String description = exception.getDescription();
  logHandlerMessage(level, key, {description.getData(), code});
}
