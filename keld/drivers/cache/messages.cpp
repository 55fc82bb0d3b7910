/*
 * Pairs each event identifier with its UTF-16 text in an array private to this file, and publishes
 * the array through KcMessageTable as a count and a pointer.
 */
#include "keld/drivers/cache/messages.h"

#include "keld/drivers/common/keld_tables.h"

namespace {

// The numbers in a text fix the order in which the event's strings must be passed. The three
// coercion texts share one order: parameter, value found, lower and upper limit, value now used.
const KSIM_MESSAGE kMessages[] = {
    {KELD_EVENT_STARTED, u"Velqor KORDB KELD started.\r\n"},
    {KELD_EVENT_MEMORY_CHANGED,
     u"Velqor KORDB KELD detected that the installed memory size changed from %2MB to %3MB.  \r\n"
     u"The maximum cache size parameter (%4MB) may need adjustment.\r\n"},
    {KELD_EVENT_UNCLEAN_STOP, u"Velqor KORDB KELD did not shut down properly.\r\n"},
    {KELD_EVENT_NOT_SERVER_BUILD, u"NT OS Version %2.%3 is not a Server Build.\r\n"},
    {KELD_EVENT_COERCED_MINIMUM,
     u"Velqor KORDB KELD detected the parameter %2 has an invalid value %3.  \r\n"
     u"The legal range is %4 to %5. \r\n"
     u"The current setting has been coerced to the minimum value %6.\r\n"},
    {KELD_EVENT_COERCED_MAXIMUM,
     u"Velqor KORDB KELD detected the parameter %2 has an invalid value %3. \r\n"
     u"The legal range is %4 to %5. \r\n"
     u"The current setting has been coerced to the maximum value %6.\r\n"},
    {KELD_EVENT_ALLOCATION_FAILED,
     u"Velqor KORDB KELD failed to load because a memory allocation of %2 bytes for %3 failed. \r\n"},
    {KELD_EVENT_INSUFFICIENT_RAM, u"Velqor KORDB KELD detected insufficient RAM (%2MB). It requires %3MB to operate.\r\n"},
    {KELD_EVENT_SYSTEM_ERROR, u"Velqor KORDB KELD encountered an unrecoverable system error. %2\r\n"},
    {KELD_EVENT_COERCED_DEFAULT,
     u"Velqor KORDB KELD detected the parameter %2 has an invalid value %3. \r\n"
     u"The legal range is %4 to %5. \r\n"
     u"The current setting has been coerced to the default value %6.\r\n"},
    {KELD_EVENT_CPU_FEATURES,
     u"Velqor KORDB KELD detected that the CPU does not support certain required features.\r\n"},
};

}  // namespace

// The count comes from the array's size, so a new row needs no other change here. The extern
// declaration in messages.h is what makes this const object visible to other files.
const struct KsimMessageTable KcMessageTable = {sizeof kMessages / sizeof kMessages[0], kMessages};
