// vq::bundles::MessageBundle: the bundle class of one message set in one locale,
// described by a BundleClass: a vq::i18n::StringMapBundle over the class's shared
// message map and its locale that adds nothing but its constructor; and
// bundleClassRow, the class's row of its library's class table (instances made in a
// vq::pcom::AggObject, the class object a vq::pcom::CachedObject factory, no
// version-independent program identifier, no object version).
//
// Construction builds the class's map on first use (blocking other first
// constructions meanwhile) and, for a class with a parent, finds the parent bundle
// through the string-bundle look-up, which may load a library. After construction an
// instance only reads: thread-safe as vq::i18n::StringMapBundle.
#pragma once

#include "bundles/common/bundle_class.h"
#include "bundles/common/english_parent.h"
#include "classlib/com_object.h"
#include "classlib/i18n/locale.h"
#include "classlib/i18n/string_map_bundle.h"
#include "classlib/pcom/agg_object.h"
#include "classlib/pcom/cached_object.h"
#include "classlib/pcom/class_data.h"
#include "classlib/reference.h"

namespace vq::bundles {

template <const BundleClass& kDescription>
class MessageBundle : public i18n::StringMapBundle {
 public:
  static constexpr const BundleClass& kClass = kDescription;

  // The map's or the parent look-up's exception when either fails.
  MessageBundle()
      : StringMapBundle(kClass.map.get(), Reference<i18n::Locale>(new i18n::Locale(kClass.locale)).get()) {
    if (kClass.parentSet) setParent(englishParentOf(kClass.parentSet).get());
  }

  static const char16_t* progID() { return kClass.progID; }
  static const char16_t* description() { return kClass.description; }
};

// The row of a MessageBundle class: bundleClassRow<CVQRBVlBackupMsgen_US>().
template <class Bundle>
pcom::ClassData bundleClassRow() {
  return {&Bundle::kClass.clsid,
          &pcom::AggObject<Bundle>::CreateInstance,
          &pcom::CachedObject<>::CreateFactory,
          &Bundle::progID,
          &Bundle::description,
          &ComObject::GetComVersionIndependentProgID,
          &ComObject::GetComObjectVersion};
}

}  // namespace vq::bundles
