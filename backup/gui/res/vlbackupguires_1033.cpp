// The program's resource module in English (Locale/1033/libvlbackupguires.so).
#include "backup/gui/res/dialogs.h"

namespace {

// The values follow the field order of VlbackupguiDialogTexts: font face, About title, legal
// notice, main title, label, help, viewer title, open, close.
constexpr VlbackupguiDialogTexts texts = {"Sans",
                                          "About Stashwell",
                                          "Copyright (C) Velqor Software. All rights reserved.",
                                          "Velqor Stashwell",
                                          "Continuous operation for Velqor KORDB",
                                          "Help",
                                          "Stashwell Log Viewer",
                                          "Open",
                                          "Close"};
// Both macros must come before `dialogs`, whose entries refer to the control arrays that they
// define.
VLBACKUPGUI_ABOUT_AND_MAIN(texts)
VLBACKUPGUI_VIEWER(texts)

const VqResDialog dialogs[] = {
    VLBACKUPGUI_ABOUT_DIALOG(texts),
    VLBACKUPGUI_MAIN_DIALOG(texts),
    VLBACKUPGUI_VIEWER_DIALOG(texts),
};

// The numbers must agree with resource_ids.h and with the other language's table, since the
// program asks for a string by number. 114 and 115 repeat the dialogs' font face and size as
// texts, here "Sans" and "9".
const VqResString strings[] = {
    {101, "&About Stashwell..."},
    {102, "Turning Stashwell ON..."},
    {103, "Stashwell is ON."},
    {104, "Turning Stashwell OFF..."},
    {105, "Stashwell is OFF."},
    {106, "Stashwell is busy."},
    {107, "Stashwell encountered an error. Check the log files."},
    {108, "Unable to open the log viewer."},
    {109, "File Name"},
    {110, "Last Modified"},
    {111, "Type"},
    {112, "Log File"},
    {114, "Sans"},
    {115, "9"},
    {117, "Click to sort by %s"},
    {118, "Stashwell Log Viewer"},
    {119, "Directory"},
    {120, "Turn ON"},
    {121, "Turn OFF"},
    {122, "View Logs"},
    {123, "Velqor Stashwell"},
    {124, "Stashwell is ON. Close this window anyway?"},
    {125, "Stashwell is busy. Close this window anyway?"},
    {126, "Unable to launch Stashwell. Verify that Velqor KORDB services are started."},
    {127, "Stashwell installation problem. Reinstall your Stashwell software."},
    {1046, "Stashwell is unable to get status."},
};

}  // namespace

// Stands outside the unnamed namespace and takes both tables, so it has to follow their
// definitions.
VQ_RESOURCE_TABLE(strings, dialogs)
