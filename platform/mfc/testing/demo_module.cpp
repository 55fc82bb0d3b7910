#include "platform/mfc/testing/demo_module.h"

#include <stdexcept>

#include "platform/mfc/app_state.h"
#include "platform/win32/library.h"
#include "platform/win32/utf.h"

namespace vqmfc::testing {

DemoModule::DemoModule(const std::string& language) : previous_(AfxGetResourceHandle()) {
  std::string folder = vqwin::main_program_path();
  folder.erase(folder.rfind('/') + 1);
  // The Windows name, as a program names it: the stand-in finds libmfcdemores.so.
  std::u16string path = vqwin::to_utf16("Z:" + folder + "Locale/" + language + "/mfcdemores.dll");
  handle_ = LoadLibraryW(path.c_str());
  if (!handle_) throw std::runtime_error("no test resource module for " + language + ": " + vqwin::load_failure_reason());
  AfxSetResourceHandle(handle_);
}

// The module stays loaded: the pictures decoded from it are kept by module handle, and
// another module must never come to the same address.
DemoModule::~DemoModule() { AfxSetResourceHandle(previous_); }

}  // namespace vqmfc::testing
