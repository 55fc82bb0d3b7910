// The lookup of a converter by encoding name, shared by the getConverter operations of
// both converter bases: the codec registry, then an outside codec component
// ("Velqor.CharCodec." and the name as given), then the code-page table, which sends
// an alias or a code-page number on to its canonical name. Names are upper-cased in
// ASCII only. Internal to the library; stateless and thread-safe once the library is
// started; creating an outside component may load its library and block.
#pragma once

#include "classlib/object.h"
#include "classlib/reference.h"

namespace vq::text::charset::detail {

enum class Direction { kEncoder, kDecoder };

// A new converter object (count 0) for `name` (zero-terminated, not null), or null
// when nothing resolves it. vq::ResultException when a component fails its set-up.
Object* resolveConverter(const char16_t* name, Direction direction);

// `made` as a `Converter`; an object of another type is freed and gives null.
template <class Converter>
Converter* asConverter(Object* made) {
  auto* converter = dynamic_cast<Converter*>(made);
  if (!converter) Reference<Object> drop(made);
  return converter;
}

// The default encoding's name ("" when it has none) into `buffer` of 40 units.
void defaultEncodingName(char16_t (&buffer)[40]);

}  // namespace vq::text::charset::detail
