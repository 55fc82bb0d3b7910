// The test resource module (libmfcdemores.so) in one language, loaded for a test and
// made the framework's resource handle while the object lives.
#pragma once

#include <string>

#include "platform/mfc/afx_types.h"

namespace vqmfc::testing {

class DemoModule {
 public:
  // "1033" (English) or "1041" (Japanese). Fails the test when the module is missing.
  explicit DemoModule(const std::string& language);
  ~DemoModule();
  DemoModule(const DemoModule&) = delete;
  DemoModule& operator=(const DemoModule&) = delete;
  HINSTANCE handle() const { return handle_; }

 private:
  HINSTANCE handle_;
  HINSTANCE previous_;
};

}  // namespace vqmfc::testing
