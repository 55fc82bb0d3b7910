#include "clcache/support/text_encoding.h"

#include <atomic>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <new>

#include "classlib/reference.h"
#include "classlib/text/charset/byte_to_char_converter.h"
#include "classlib/text/charset/char_to_byte_converter.h"
#include "classlib/text/charset/charset_exceptions.h"
#include "core/vq_environment.h"
#include "platform/win32/text.h"

using vq::Reference;
using vq::text::charset::ByteToCharConverter;
using vq::text::charset::CharToByteConverter;
using vq::text::charset::UnmappableCharacterException;

namespace {

constexpr uint32_t kNameRoom = 40;
constexpr int32_t kStageBytes = 512;
constexpr int32_t kStageUnits = 512;

// Written by setup while a library attaches, read afterwards.
char16_t defaultName[kNameRoom];
char16_t oemName[kNameRoom];
std::atomic<bool> initialised{false};

void copyName(char16_t* to, const char16_t* from) {
  uint32_t i = 0;
  for (; from[i] && i + 1 < kNameRoom; ++i) to[i] = from[i];
  to[i] = 0;
}

// Null for an empty name, so that the factory uses its own default.
const char16_t* orDefault(const char16_t* name) { return name && name[0] ? name : nullptr; }

int32_t convertTerminated(char* destination, const char* source, const char16_t* from, const char16_t* to) {
  int32_t n = int32_t(std::strlen(source));
  return ConvertText(reinterpret_cast<const uint8_t*>(source), n + 1, from, reinterpret_cast<uint8_t*>(destination),
                     int32_t(TextEncodingRoom(uint32_t(n))), to);
}

}  // namespace

int32_t TextEncodingSetup() {
  std::setlocale(LC_ALL, "");
  char16_t name[kNameRoom] = {};
  if (VQGetDefaultCharEncoding(name, kNameRoom) >= 0) {
    copyName(defaultName, name);
  } else {
    defaultName[0] = 0;
  }
  char oem[16];
  std::snprintf(oem, sizeof oem, "CP%u", GetOEMCP());
  uint32_t i = 0;
  for (; oem[i]; ++i) oemName[i] = char16_t(oem[i]);
  oemName[i] = 0;
  try {
    Reference<CharToByteConverter> probe(CharToByteConverter::getConverter(orDefault(defaultName)));
  } catch (...) {
    copyName(defaultName, u"ISO-8859-1");
    copyName(oemName, u"ISO-8859-1");
  }
  return 0;
}

int32_t TextEncodingInit(const char16_t*) {
  TextEncodingSetup();
  initialised.store(true);
  return 0;
}

int32_t TextEncodingReset() {
  initialised.store(false);
  return 0;
}

bool TextEncodingInitialised() { return initialised.load(); }

int32_t ConvertText(const uint8_t* source, int32_t sourceCount, const char16_t* sourceEncoding,
                    uint8_t* destination, int32_t capacity, const char16_t* destinationEncoding) {
  if (sourceCount < 0 || capacity < 0 || (sourceCount > 0 && !source) || (capacity > 0 && !destination)) return -1;
  try {
    Reference<CharToByteConverter> encoder(CharToByteConverter::getConverter(orDefault(destinationEncoding)));
    Reference<ByteToCharConverter> decoder(ByteToCharConverter::getConverter(orDefault(sourceEncoding)));
    decoder->setSubstitutionMode(false);

    uint8_t stage[kStageBytes];
    char16_t units[kStageUnits];
    uint8_t piece[kStageBytes];
    int32_t staged = 0;
    int32_t read = 0;
    int32_t written = 0;
    // Appends what fits; the rest is dropped, as a full destination drops it.
    auto append = [&](int32_t count) {
      int32_t room = capacity - written;
      int32_t take = count < room ? count : room;
      std::memcpy(destination + written, piece, size_t(take));
      written += take;
    };
    auto encodeUnits = [&](int32_t unitCount) {
      int32_t at = 0;
      while (at < unitCount && written < capacity) {
        int32_t out = 0;
        encoder->convert(units, at, unitCount, piece, out, kStageBytes);
        append(out);
      }
    };

    while (written < capacity) {
      int32_t added = sourceCount - read < kStageBytes - staged ? sourceCount - read : kStageBytes - staged;
      if (added > 0) {
        std::memcpy(stage + staged, source + read, size_t(added));
        staged += added;
        read += added;
      }
      if (staged == 0) break;

      int32_t consumed = 0;
      int32_t unitCount = 0;
      try {
        decoder->convert(stage, consumed, staged, units, unitCount, kStageUnits);
      } catch (const UnmappableCharacterException&) {
        if (consumed == 0) return -1;
      }
      if (added <= 0 && consumed == 0) break;
      decoder->flush(units, unitCount, kStageUnits);
      std::memmove(stage, stage + consumed, size_t(staged - consumed));
      staged -= consumed;
      encodeUnits(unitCount);
    }
    if (read == sourceCount && written < capacity) {
      int32_t out = 0;
      encoder->flush(piece, out, kStageBytes);
      append(out);
    }
    return written;
  } catch (...) {
    return -1;
  }
}

char* DefaultToUtf8(char* destination, const char* source) {
  convertTerminated(destination, source, defaultName, u"UTF-8");
  return destination;
}

char* Utf8ToDefault(char* destination, const char* source) {
  convertTerminated(destination, source, u"UTF-8", defaultName);
  return destination;
}

char* OemToUtf8(char* destination, const char* source) {
  convertTerminated(destination, source, oemName, u"UTF-8");
  return destination;
}

char* Utf8ToOem(char* destination, const char* source) {
  convertTerminated(destination, source, u"UTF-8", oemName);
  return destination;
}
