/*
 * Turns an encoding name into a new converter object by trying three sources in turn. A registered
 * class wins, then an outside component, and last the code-page table, which supplies another name
 * for a second round.
 */
#include "classlib/text/charset/codec_lookup.h"

#include "classlib/class.h"
#include "classlib/reference.h"
#include "classlib/string.h"
#include "classlib/text/charset/btc_com.h"
#include "classlib/text/charset/char_codec.h"
#include "classlib/text/charset/code_page_table.h"
#include "classlib/text/charset/codec_registry.h"
#include "classlib/text/charset/ctb_com.h"
#include "classlib/text/charset/encoding_name.h"
#include "core/vq_com.h"
#include "core/vq_environment.h"

namespace vq::text::charset::detail {

namespace {

// The outside component for `name` wrapped in an adapter, or null when none answers.
Object* outsideConverter(const char16_t* name, Direction direction) {
  String progId = String(u"Velqor.CharCodec.") + name;
  CLSID clsid{};
  // A failure here or in creation counts as "no component" and lets the search go on; a failure in
  // the adapter's set-up is thrown instead.
  if (VQComClassIDFromProgID(progId.getData(), &clsid) < 0) return nullptr;
  Reference<IVQCharCodec> codec;
  if (VQComCreateObject(&clsid, nullptr, &IID_IVQCharCodec, codec.putVoid()) < 0 || !codec) return nullptr;
  if (direction == Direction::kEncoder) return new CTBCom(codec.get());
  return new BTCCom(codec.get());
}

}  // namespace

Object* resolveConverter(const char16_t* name, Direction direction) {
  Str1 key = encodingKey(name);
  if (CodecClasses* classes = CodecRegistry::find(key)) {
    Class* cls = direction == Direction::kEncoder ? classes->getEncoderClass() : classes->getDecoderClass();
    return cls->newInstance();
  }
  if (Object* converter = outsideConverter(name, direction)) return converter;
  const CodePageEntry* entry = CodePageTable::find(key);
  // "1250" leads to "CP1250"; if that fails too, its record names the key itself and the search
  // ends. Canonical names must therefore be upper case, or the recursion would not stop.
  if (entry && !key.equals(entry->name)) return resolveConverter(entry->name, direction);
  return nullptr;
}

void defaultEncodingName(char16_t (&buffer)[40]) {
  if (VQGetDefaultCharEncoding(buffer, 40) < 0) buffer[0] = 0;
}

}  // namespace vq::text::charset::detail
