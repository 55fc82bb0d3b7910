#include "platform/vcl/rtl/format_settings.h"

namespace vcl {

TFormatSettings& FormatSettings() {
  static TFormatSettings* settings = new TFormatSettings;  // never destroyed: read until the end
  return *settings;
}

}  // namespace vcl
