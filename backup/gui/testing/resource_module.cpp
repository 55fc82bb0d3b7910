#include "backup/gui/testing/resource_module.h"

#include <stdexcept>

#include "platform/mfc/app_state.h"
#include "platform/win32/library.h"
#include "platform/win32/utf.h"

namespace vlbackupgui::testing {

ResourceModule::ResourceModule(const std::string& folder) : previous_(AfxGetResourceHandle()) {
  // The Windows name, as the locale manager names it: the stand-in finds the .so.
  std::u16string path = vqwin::to_utf16("Z:" VLBACKUPGUI_LOCALE_DIR "/" + folder + "/vlbackupguires.dll");
  handle_ = LoadLibraryW(path.c_str());
  if (!handle_) throw std::runtime_error("no resource module in " + folder + ": " + vqwin::load_failure_reason());
  AfxSetResourceHandle(handle_);
}

// The module stays loaded: its pictures are kept by module handle.
ResourceModule::~ResourceModule() { AfxSetResourceHandle(previous_); }

}  // namespace vlbackupgui::testing
