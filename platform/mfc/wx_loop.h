// The toolkit's event loop as the window threads' loop: tasks posted from any thread
// run on the toolkit's thread, in order, in whichever event loop runs there (the main
// one or a modal dialog's).
#pragma once

#include "platform/mfc/ui_loop.h"

namespace vqmfc {

// The loop of the toolkit's thread (the main thread). The toolkit must be started.
UiLoop& toolkit_loop();

}  // namespace vqmfc
