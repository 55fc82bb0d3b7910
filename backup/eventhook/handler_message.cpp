/*
 * Looks up a message text, fills in its arguments and passes it to the logger; failures are
 * swallowed, except a thread's cancellation, which must go on unwinding.
 */
#include "backup/eventhook/handler_message.h"

#include <cxxabi.h>

#include "backup/eventhook/eh_logger.h"
#include "classlib/string.h"

void logHandlerMessage(int32_t level, const char16_t* key, std::initializer_list<const char16_t*> arguments) {
  try {
    vq::Reference<CEHLogger> logger = CEHLogger::getInstance();
    if (!logger) return;
    vq::String text;
    text.format(logger->getText(vq::String(key)), arguments);
    logger->log(level, text);
  } catch (abi::__forced_unwind&) {
    throw;
  } catch (...) {
  }
}
