/*
 * Converts text between byte encodings, and between bytes and UTF-16, with the class library's
 * decoders and encoders. The plain calls run through ConvertText, which answers a byte count or
 * -1; the byte-to-byte calls ending in Ex run through convertWithStatus, which answers a status
 * and updates the caller's counts. BytesToWide and WideToBytes need one converter each and write
 * straight into the destination. The default and OEM names are shared state, so TextEncodingSetup
 * has to finish before any wrapper that uses them. Exceptions end inside the conversions, as -1
 * or, through barrier, as a status.
 */
#include "clcache/support/text_encoding.h"

#include <atomic>
#include <cstdarg>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "classlib/reference.h"
#include "classlib/text/charset/byte_to_char_converter.h"
#include "classlib/text/charset/char_to_byte_converter.h"
#include "classlib/text/charset/charset_exceptions.h"
#include "core/core_error.h"
#include "core/vq_environment.h"
#include "platform/win32/text.h"

using vq::Reference;
using vq::text::charset::ByteToCharConverter;
using vq::text::charset::CharToByteConverter;
using vq::text::charset::InvalidCharacterException;
using vq::text::charset::UnknownEncodingException;
using vq::text::charset::UnmappableCharacterException;

namespace {

constexpr uint32_t kNameRoom = 40;
constexpr int32_t kStageBytes = 512;
constexpr int32_t kStageUnits = 512;

// Written by setup while a library attaches, read afterwards.
char16_t defaultName[kNameRoom];
char16_t oemName[kNameRoom];
std::atomic<bool> initialised{false};

// Cuts a long name instead of overrunning the array: copying stops at i = 39, and the terminator
// takes the last of the 40 places.
void copyName(char16_t* to, const char16_t* from) {
  uint32_t i = 0;
  for (; from[i] && i + 1 < kNameRoom; ++i) to[i] = from[i];
  to[i] = 0;
}

// Null for an empty name, so that the factory uses its own default.
const char16_t* orDefault(const char16_t* name) { return name && name[0] ? name : nullptr; }

// Passes the terminator as one more source byte, so the output gets its terminator from the
// conversion itself. A five-byte text gives 6 source bytes and 18 bytes of room. That room is
// assumed, not checked, so the caller's buffer must really have it.
int32_t convertTerminated(char* destination, const char* source, const char16_t* from, const char16_t* to) {
  int32_t n = int32_t(std::strlen(source));
  return ConvertText(reinterpret_cast<const uint8_t*>(source), n + 1, from, reinterpret_cast<uint8_t*>(destination),
                     int32_t(TextEncodingRoom(uint32_t(n))), to);
}

// The cast makes the value negative, so tests for a status below zero count it as a failure.
constexpr int32_t kTooSmall = static_cast<int32_t>(0x80004009);

// The status of the exception being handled.
int32_t failureStatus() noexcept {
  try {
    // Rethrows the exception in flight so that the handlers below can sort it by type. This works
    // only while a catch block is running; with no exception in flight, a bare throw ends the
    // process. Handlers are tried from the top, so a derived type has to stay above its base.
    throw;
  } catch (const InvalidCharacterException&) {
    return E_FAIL;
  } catch (const UnmappableCharacterException&) {
    return E_FAIL;
  } catch (const UnknownEncodingException&) {
    return E_FAIL;
  } catch (const vq::Exception& e) {
    return e.getResult();
  } catch (const vq::core::EVQCoreException& e) {
    return e.code();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}

// Runs a body that answers a status; what escapes it becomes its status.
template <class Body>
int32_t barrier(Body&& body) noexcept {
  try {
    return body();
  } catch (...) {
    // Has to be called from inside this handler, because failureStatus rethrows the current
    // exception.
    return failureStatus();
  }
}

// Null makes the encoder refuse characters it cannot map. The length comes from strlen, so a
// substitution cannot contain a zero byte.
void useSubstitution(CharToByteConverter& encoder, const char* substitution) {
  if (substitution) {
    encoder.setSubstitutionBytes(reinterpret_cast<const uint8_t*>(substitution), int32_t(std::strlen(substitution)));
    encoder.setSubstitutionMode(true);
  } else {
    encoder.setSubstitutionMode(false);
  }
}

// Exact, case-sensitive comparison. The loop stops at the first difference or at the end of a, and
// the last test holds only if both names end together: "CP125" and "CP1252" differ.
bool sameName(const char16_t* a, const char16_t* b) {
  for (; *a && *a == *b; ++a, ++b) {
  }
  return *a == *b;
}

// Decodes up to 512 units at a time, encodes them and repeats until the source ends or a step
// fails. The counts are inputs first and are overwritten on the way out, even after a conversion
// error. If a converter cannot be created, the exception leaves earlier and the counts keep their
// input values.
int32_t convertWithStatus(const uint8_t* source, int32_t* sourceCount, const char16_t* sourceEncoding,
                          uint8_t* destination, int32_t* destinationCount, const char16_t* destinationEncoding,
                          const char* substitution) {
  int32_t sourceEnd = *sourceCount;
  int32_t destinationEnd = *destinationCount;
  Reference<ByteToCharConverter> decoder(ByteToCharConverter::getConverter(orDefault(sourceEncoding)));
  Reference<CharToByteConverter> encoder(CharToByteConverter::getConverter(orDefault(destinationEncoding)));
  // Compares the names the converters report, not the arguments, so a null or empty name is judged
  // by the encoding the factory chose for it.
  if (sameName(decoder->getCharacterEncoding(), encoder->getCharacterEncoding())) {
    // With 10 source bytes and room for 6, 6 are copied, both counts become 6 and the status is
    // kTooSmall. The bytes are not decoded on this path.
    int32_t copied = sourceEnd < destinationEnd ? sourceEnd : destinationEnd;
    if (source != destination) std::memmove(destination, source, size_t(copied));
    *sourceCount = copied;
    *destinationCount = copied;
    return destinationEnd < sourceEnd ? kTooSmall : 0;
  }
  std::vector<uint8_t> privateCopy;
  // In-place conversion needs a copy of the source: when characters grow, the output of one round
  // would overwrite bytes that the next round has yet to read.
  if (source == destination) {
    privateCopy.assign(source, source + sourceEnd);
    source = privateCopy.data();
  }
  // A substitution for the encoder lets the decoder substitute too (U+FFFD).
  decoder->setSubstitutionMode(substitution != nullptr);
  useSubstitution(*encoder, substitution);

  int32_t read = 0;
  int32_t written = 0;
  int32_t result = 0;
  char16_t units[kStageUnits];
  for (;;) {
    int32_t unitCount = 0;
    int32_t decoded = 0;
    try {
      decoder->convert(source, read, sourceEnd, units, unitCount, kStageUnits);
      if (read == sourceEnd) decoder->flush(units, unitCount, kStageUnits);
    } catch (...) {
      // Held back instead of returned, so that units decoded before the failure are still encoded
      // below.
      decoded = failureStatus();
    }
    if (unitCount == 0) {
      result = decoded;
      break;
    }
    int32_t taken = 0;
    try {
      encoder->convert(units, taken, unitCount, destination, written, destinationEnd);
      // Pending state is owed only at the end of the text, not between pieces.
      if (taken == unitCount && read == sourceEnd && decoded >= 0) encoder->flush(destination, written, destinationEnd);
    } catch (...) {
      // An encoder failure replaces a decoder failure held from the same round, since it concerns
      // earlier text.
      result = failureStatus();
      break;
    }
    // The encoder came back without throwing but left units over, which is taken as a full
    // destination.
    if (taken < unitCount) {
      result = kTooSmall;
      break;
    }
    if (decoded < 0) {
      result = decoded;
      break;
    }
    if (read == sourceEnd) break;
  }
  *sourceCount = read;
  *destinationCount = written;
  return result;
}

}  // namespace

int32_t TextEncodingSetup() {
  // LC_CTYPE only: the other categories would change how the whole host formats numbers.
  std::setlocale(LC_CTYPE, "");
  char16_t name[kNameRoom] = {};
  if (VQGetDefaultCharEncoding(name, kNameRoom) >= 0) {
    copyName(defaultName, name);
  } else {
    // An empty name reaches the factory as null through orDefault, which selects the factory's own
    // default.
    defaultName[0] = 0;
  }
  // Large enough for any 32-bit number: "CP", ten digits and the terminator take 13 bytes. Code
  // page 850 gives "CP850".
  char oem[16];
  std::snprintf(oem, sizeof oem, "CP%u", GetOEMCP());
  uint32_t i = 0;
  for (; oem[i]; ++i) oemName[i] = char16_t(oem[i]);
  oemName[i] = 0;
  try {
    // Created only to see whether it throws; the converter itself is not used.
    Reference<CharToByteConverter> probe(CharToByteConverter::getConverter(orDefault(defaultName)));
  } catch (...) {
    copyName(defaultName, u"ISO-8859-1");
    copyName(oemName, u"ISO-8859-1");
  }
  return 0;
}

// The mark is stored after setup, so a thread that reads true also sees the finished names.
int32_t TextEncodingInit(const char16_t*) {
  TextEncodingSetup();
  initialised.store(true);
  return 0;
}

// Clears only the mark. The names stay as setup left them, so conversions still work.
int32_t TextEncodingReset() {
  initialised.store(false);
  return 0;
}

bool TextEncodingInitialised() { return initialised.load(); }

// Moves the text through three fixed buffers: source bytes into stage, decoded units into units,
// encoded bytes into piece, and from there into the destination. Only append writes to the
// destination, which keeps the capacity limit in one place.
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
      // One round of units can need several pieces: 512 units of three bytes each make 1536 bytes,
      // at least three fills of the 512-byte piece.
      while (at < unitCount && written < capacity) {
        int32_t out = 0;
        encoder->convert(units, at, unitCount, piece, out, kStageBytes);
        append(out);
      }
    };

    while (written < capacity) {
      // Tops up the stage behind the bytes left from the last round. With 2 left over and 1000
      // unread, 510 are added.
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
        // A failure after some progress is put off: the units decoded so far are written, and the
        // refused bytes move to the front of the stage. If they are refused again, nothing is
        // consumed and the call fails here.
        if (consumed == 0) return -1;
      }
      // No new input and no progress means the remaining bytes can never be decoded; without this
      // exit the loop would not end.
      if (added <= 0 && consumed == 0) break;
      decoder->flush(units, unitCount, kStageUnits);
      // The ranges can overlap, hence memmove. If 510 of 512 bytes were consumed, the last 2 move
      // to the front.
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

char* Utf8ToDefaultN(char* destination, int32_t capacity, const char* source, int32_t sourceCount) {
  if (!source || !destination || capacity <= 0) return destination;
  // With a count of 0 the source must be terminated; any other count is used as given.
  if (sourceCount == 0) sourceCount = int32_t(std::strlen(source));
  int32_t written = ConvertText(reinterpret_cast<const uint8_t*>(source), sourceCount, u"UTF-8",
                                reinterpret_cast<uint8_t*>(destination), capacity, defaultName);
  // With a capacity of 4, a 3-byte result is terminated and a 4-byte result is not. After a
  // failure nothing is terminated here.
  if (written >= 0 && written < capacity) destination[written] = 0;
  return destination;
}

int32_t ConvertTextEx(const uint8_t* source, int32_t* sourceCount, const char16_t* sourceEncoding,
                      uint8_t* destination, int32_t* destinationCount, const char16_t* destinationEncoding,
                      const char* substitution) {
  return barrier([&] {
    if (!sourceCount || !destinationCount) return E_INVALIDARG;
    // Tested before the pointers and names, so an empty source succeeds even with null buffers or
    // an unknown encoding.
    if (*sourceCount == 0) {
      *destinationCount = 0;
      return 0;
    }
    if (!source || !destination || *sourceCount < 0 || *destinationCount < 0) return E_INVALIDARG;
    return convertWithStatus(source, sourceCount, sourceEncoding, destination, destinationCount, destinationEncoding,
                             substitution);
  });
}

// The source count is passed by value, so the caller learns the bytes written but not the bytes
// consumed.
int32_t DefaultToUtf8Ex(char* destination, int32_t* destinationCount, const char* source, int32_t sourceCount,
                        const char* substitution) {
  return ConvertTextEx(reinterpret_cast<const uint8_t*>(source), &sourceCount, defaultName,
                       reinterpret_cast<uint8_t*>(destination), destinationCount, u"UTF-8", substitution);
}

int32_t Utf8ToDefaultEx(char* destination, int32_t* destinationCount, const char* source, int32_t sourceCount,
                        const char* substitution) {
  return ConvertTextEx(reinterpret_cast<const uint8_t*>(source), &sourceCount, u"UTF-8",
                       reinterpret_cast<uint8_t*>(destination), destinationCount, defaultName, substitution);
}

int32_t BytesToWide(const uint8_t* source, int32_t* sourceCount, const char16_t* encoding, char16_t* destination,
                    int32_t* destinationCount, const void* substitute) {
  return barrier([&] {
    if (!sourceCount || !destinationCount) return E_INVALIDARG;
    if (*sourceCount == 0) {
      *destinationCount = 0;
      return 0;
    }
    if (!source || !destination || *sourceCount < 0 || *destinationCount < 0) return E_INVALIDARG;
    // Outside the inner try: an unknown name goes straight to barrier and leaves both counts
    // unchanged.
    Reference<ByteToCharConverter> decoder(ByteToCharConverter::getConverter(orDefault(encoding)));
    decoder->setSubstitutionMode(substitute != nullptr);
    int32_t read = 0;
    int32_t written = 0;
    int32_t result = 0;
    try {
      decoder->convert(source, read, *sourceCount, destination, written, *destinationCount);
      if (read == *sourceCount) {
        decoder->flush(destination, written, *destinationCount);
      } else {
        result = kTooSmall;
      }
    } catch (...) {
      // Caught here and not left to barrier, so that the counts below still report the progress
      // made before the failure.
      result = failureStatus();
    }
    *sourceCount = read;
    *destinationCount = written;
    return result;
  });
}

int32_t WideToBytes(const char16_t* source, int32_t* sourceCount, uint8_t* destination, int32_t* destinationCount,
                    const char16_t* encoding, const char* substitution) {
  return barrier([&] {
    if (!sourceCount || !destinationCount) return E_INVALIDARG;
    if (*sourceCount == 0) {
      *destinationCount = 0;
      return 0;
    }
    if (!source || !destination || *sourceCount < 0 || *destinationCount < 0) return E_INVALIDARG;
    Reference<CharToByteConverter> encoder(CharToByteConverter::getConverter(orDefault(encoding)));
    useSubstitution(*encoder, substitution);
    int32_t read = 0;
    int32_t written = 0;
    int32_t result = 0;
    try {
      encoder->convert(source, read, *sourceCount, destination, written, *destinationCount);
      if (read == *sourceCount) {
        encoder->flush(destination, written, *destinationCount);
      } else {
        // Units are left over although nothing was thrown, so the destination ran out of room.
        result = kTooSmall;
      }
    } catch (...) {
      result = failureStatus();
    }
    *sourceCount = read;
    *destinationCount = written;
    return result;
  });
}

int32_t FormatText(char* destination, size_t capacity, const char* format, ...) {
  if (!destination || capacity == 0 || !format) return -1;
  va_list arguments;
  va_start(arguments, format);
  int count = std::vsnprintf(destination, capacity, format, arguments);
  va_end(arguments);
  // vsnprintf answers the length the whole text needs, without the terminator. With a capacity of
  // 8, 7 characters fit, while a count of 8 means the last one was cut.
  if (count < 0 || size_t(count) >= capacity) return -1;
  return count;
}
