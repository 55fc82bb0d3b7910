// vq::bundles::englishParentOf: the parent bundle of a bundle class that has one: the
// en_US bundle of its set, found through the string-bundle look-up
// (vq::i18n::StringBundle::getBundle) as any client would find it.
//
// The look-up may come back into the same library and even, when the en_US class
// is not registered, to the asking class itself (through the default locale), which
// would construct it again without end. A look-up made while another is under way on
// the same thread is therefore refused, so such a construction fails instead.
// Thread-safe (the guard is per thread); blocks while the core loads a library.
#pragma once

#include "classlib/i18n/string_bundle.h"
#include "classlib/reference.h"

namespace vq::bundles {

// The bundle; vq::Exception "Resource not found" when there is none, also for a
// look-up made from inside another one on this thread.
Reference<i18n::StringBundle> englishParentOf(const char16_t* setName);

}  // namespace vq::bundles
