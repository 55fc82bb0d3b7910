// vq::text::charset::CodecRegistry: the process's table from upper-cased encoding
// name to the converter classes of that encoding (CodecClasses).
//
// One per module that contains the library: made on first use under the library's
// global lock, filled at library start-up (registerBuiltinCodecs) and deleted at
// shut-down (destroy, under the global lock). Lookups take no lock and must not race
// start-up or shut-down. Nothing blocks except on the global lock.
#pragma once

#include "classlib/collections/str1_hash_map.h"
#include "classlib/reference.h"
#include "classlib/str1.h"
#include "classlib/text/charset/codec_classes.h"

namespace vq::text::charset {

class CodecRegistry {
 public:
  CodecRegistry() = delete;

  // Registers every built-in encoding name with its converter classes (found by their
  // registered names, vq::ClassRegistry::forName: vq::ClassNotFoundException when one
  // is not registered). A name already present keeps its entry, so a second call
  // changes nothing.
  static void registerBuiltinCodecs();
  // The entry of an upper-cased name, or null (also when there is no registry). The
  // registry keeps it.
  static CodecClasses* find(const Str1& key);
  // Library shut-down. Harmless when there is none.
  static void destroy();
};

}  // namespace vq::text::charset
