// vq::i18n::KeyList: the key list of a bundle, built once on first use and from then
// on only read (vq::sync::BuiltOnce: a build that throws publishes nothing, and the
// next call builds again). Thread-safe; the first calls block on the lock, named by
// the bundle, while one of them builds.
#pragma once

#include "classlib/collections/typed_collections.h"
#include "classlib/string.h"
#include "classlib/sync/built_once.h"

namespace vq::i18n {

using KeyList = sync::BuiltOnce<collections::List<String>>;

}  // namespace vq::i18n
