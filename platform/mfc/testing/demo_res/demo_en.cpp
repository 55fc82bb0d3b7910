// The test resource module in English (bin/Locale/1033/libmfcdemores.so).
#include <iterator>

#include "platform/mfc/testing/demo_res/demo_dialogs.h"

namespace {

constexpr DemoTexts texts = {"Demo Dialog", "Status: ready", "Turn ON", "Turn OFF", "View Logs",
                             "Help", "Stashwell", "Open", "Sans"};
// Defines `dialogs` and its control arrays from the variable given, so it has to follow `texts`
// and come before VQ_RESOURCE_TABLE, which takes `dialogs` by name.
DEMO_DIALOGS(texts)

const VqResString strings[] = {
    {101, "&About Demo..."},
    {123, "Demo Dialog"},
    {124, "Stashwell is ON. Close this window anyway?"},
    {117, "Click to sort by %s"},
};

}  // namespace

VQ_RESOURCE_TABLE(strings, dialogs)
