// Keeps the process-wide FormatSettings of a test: saved when made, put back when it
// goes, so that a test that changes a separator or a format leaves none behind.
#pragma once

#include "platform/vcl/rtl/format_settings.h"

namespace vcl::testing {

class ScopedFormatSettings {
 public:
  ScopedFormatSettings() : saved_(FormatSettings()) {}
  ~ScopedFormatSettings() { FormatSettings() = saved_; }
  ScopedFormatSettings(const ScopedFormatSettings&) = delete;
  ScopedFormatSettings& operator=(const ScopedFormatSettings&) = delete;

 private:
  TFormatSettings saved_;
};

}  // namespace vcl::testing
