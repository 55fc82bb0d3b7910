// The program's resource module of one folder of the build's Locale (1033, 1041, or
// "test", the stripped module), loaded for a test and made the framework's resource
// handle while the object lives.
#pragma once

#include <string>

#include "platform/mfc/afx_types.h"

namespace vlbackupgui::testing {

class ResourceModule {
 public:
  explicit ResourceModule(const std::string& folder);
  ~ResourceModule();
  ResourceModule(const ResourceModule&) = delete;
  ResourceModule& operator=(const ResourceModule&) = delete;
  HINSTANCE handle() const { return handle_; }

 private:
  HINSTANCE handle_;
  HINSTANCE previous_;
};

}  // namespace vlbackupgui::testing
