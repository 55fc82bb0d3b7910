// The grid kit's test resource module (bin/Locale/1033/libugriddemores.so): the log
// viewer's dialog, with the grid's place between the Open and Close buttons.
#include <iterator>

#include "platform/mfc/resource_module_abi.h"

namespace {

const VqResControl controls[] = {
    {1045, VQRES_PUSHBUTTON, 10, 10, 90, 30, "Open", VQRES_TABSTOP},
    {1043, VQRES_PLACEHOLDER, 10, 50, 440, 200, nullptr, VQRES_DISABLED},
    {2, VQRES_PUSHBUTTON, 360, 260, 90, 30, "Close", VQRES_TABSTOP},
};
const VqResDialog dialogs[] = {
    {154, "Log Viewer", 460, 300, "Sans", 9, controls, std::size(controls)},
};
const VqResString strings[] = {
    {117, "Click to sort by %s"},
};

}  // namespace

VQ_RESOURCE_TABLE(strings, dialogs)
