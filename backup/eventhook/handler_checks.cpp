/*
 * Reads the archival logging setting through CSWRegistry, logging an error on each call that finds
 * it on, and sorts engine statuses by a fixed list of tolerated values.
 */
#include "backup/eventhook/handler_checks.h"

#include "backup/eventhook/eh_logger.h"
#include "backup/eventhook/handler_message.h"
#include "backup/eventhook/sw_registry.h"
#include "classlib/result_exception.h"

bool checkArchivalLogging() {
  bool on = false;
  try {
    on = CSWRegistry().isArchivalLogging();
  } catch (vq::ResultException&) {
    // An engine whose setting cannot be read is taken to log nothing.
    return false;
  }
  if (on) logHandlerMessage(CEHLogger::kError, u"STR_ARCHIVAL_LOGGING");
  return on;
}

bool isFileErrorStatus(uint16_t status) {
  switch (status) {
    case 0:
    case 12:
    case 85:
    case 88:
    case 94:
      return false;
    // An unlisted status, 86 for example, counts as an error.
    default:
      return true;
  }
}
