/*
 * Keeps a map from encoding names to reference-counted class pairs behind an atomic pointer.
 * Registration creates the map on demand, while a lookup just reads the pointer and gives null
 * when it is not set.
 */
#include "classlib/text/charset/codec_registry.h"

#include <atomic>

#include "classlib/class_registry.h"
#include "classlib/global_lock.h"
#include "classlib/text/charset/builtin_encodings.h"
#include "classlib/text/charset/encoding_name.h"

namespace vq::text::charset {

namespace {

using Map = Str1HashMap<Reference<ComObject>>;

std::atomic<Map*> g_registry{nullptr};

Map& obtainRegistry() {
  if (Map* map = g_registry.load(std::memory_order_acquire)) return *map;
  vq::detail::GlobalLockGuard guard;
  // Another thread may have made the map between the first load and taking the lock, so the
  // pointer is read again.
  Map* map = g_registry.load(std::memory_order_acquire);
  if (!map) {
    map = new Map(101, 0.75f);
    g_registry.store(map, std::memory_order_release);
  }
  return *map;
}

}  // namespace

void CodecRegistry::registerBuiltinCodecs() {
  Map& map = obtainRegistry();
  for (const detail::BuiltinEncoding& row : detail::builtinEncodings()) {
    Str1 key = detail::encodingKey(row.name);
    if (map.containsKey(key)) continue;
    Reference<ComObject> entry(
        new CodecClasses(ClassRegistry::forName(row.encoderClass), ClassRegistry::forName(row.decoderClass)));
    map.put(key, &entry, nullptr);
  }
}

CodecClasses* CodecRegistry::find(const Str1& key) {
  Map* map = g_registry.load(std::memory_order_acquire);
  Reference<ComObject> entry;
  if (!map || !map->get(key, &entry)) return nullptr;
  // The local reference ends on return; the pointer stays good because the map holds its own,
  // until destroy.
  return static_cast<CodecClasses*>(entry.get());
}

void CodecRegistry::destroy() {
  vq::detail::GlobalLockGuard guard;
  delete g_registry.exchange(nullptr, std::memory_order_acq_rel);
}

}  // namespace vq::text::charset
