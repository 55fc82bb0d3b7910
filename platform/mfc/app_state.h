// The framework's process-wide handles: the program's instance and the resource
// module that strings, dialogs and pictures are loaded from.
//
// Thread-safe (atomic); the resource handle is set once at start-up, as in MFC.
#pragma once

#include "platform/mfc/afx_types.h"

// The program's own module (the main program).
HINSTANCE AfxGetInstanceHandle();
// Where resources come from; the program's own module until AfxSetResourceHandle.
HINSTANCE AfxGetResourceHandle();
void AfxSetResourceHandle(HINSTANCE module);
