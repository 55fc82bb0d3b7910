// A test resource module of the program (Locale/test/libvlbackupguires.so) with an
// empty About item text and no log viewer dialog.
#include "backup/gui/res/dialogs.h"

namespace {

constexpr VlbackupguiDialogTexts texts = {"Sans", "About", "Notice", "Velqor Stashwell", "Label",
                                          "Help", "Viewer",  "Open",   "Close"};
VLBACKUPGUI_ABOUT_AND_MAIN(texts)

const VqResDialog dialogs[] = {
    VLBACKUPGUI_ABOUT_DIALOG(texts),
    VLBACKUPGUI_MAIN_DIALOG(texts),
};

const VqResString strings[] = {
    {101, ""},
    {105, "Stashwell is OFF."},
    {108, "Unable to open the log viewer."},
    {118, "Stashwell Log Viewer"},
    {123, "Velqor Stashwell"},
};

}  // namespace

VQ_RESOURCE_TABLE(strings, dialogs)
