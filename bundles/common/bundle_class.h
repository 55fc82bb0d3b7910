// vq::bundles::BundleClass: what distinguishes one bundle class of a bundle library:
// its class identifier, program identifier, description, locale, the message map its
// instances share and, for a class that has one, the set whose en_US bundle is its
// parent.
//
// One constant object per class in its library's module source; the texts are
// literals and the map a static object of that source, all living as long as the
// library. Read-only; nothing here blocks.
#pragma once

#include "bundles/common/shared_message_map.h"
#include "platform/win32/win_types.h"

namespace vq::bundles {

struct BundleClass {
  const CLSID& clsid;
  const char16_t* progID;       // "Velqor." + set + ".StringBundle." + locale
  const char16_t* description;  // "Velqor Services " + set + " Resource Bundle - " + locale
  const char16_t* locale;       // "en_US" or "ja_JP"
  SharedMessageMap& map;
  // The set whose en_US bundle answers the keys this class has no text for; null for
  // a class without parent.
  const char16_t* parentSet = nullptr;
};

}  // namespace vq::bundles
