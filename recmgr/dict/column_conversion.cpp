// CColumnInfo's conversions of one value between the caller's form and the stored
// form, its text defaults and its key extremes.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "platform/win32/oem_text.h"
#include "recmgr/dict/column_info.h"
#include "recmgr/dict/date_time_codec.h"
#include "recmgr/dict/mbf_float.h"
#include "recmgr/dict/table_info.h"
#include "recmgr/multiword_decimal.h"
#include "recmgr/recmgr_database.h"
#include "recmgr/session.h"

namespace {

// FetchValue returns kCut in two situations: a fixed-width form that does not fit, where the
// target is left unwritten, and type 10 text that was shortened, where the target holds the part
// that fitted.
constexpr int32_t kNull = 1004;
constexpr int32_t kCut = 1006;
// Reported after the shortened text has been stored, so the column stays filled, unlike the
// refusals below, which clear it.
constexpr int32_t kCutToColumn = 5203;
constexpr int32_t kBadTimeText = -1065;
constexpr int32_t kTooManyDigits = -1506;
constexpr int32_t kIntegerOutOfRange = -3098;

// Decimals travel as this many digits: more than 16 words can hold.
constexpr uint16_t kDigits = 80;

constexpr char kNumericPositive[] = "0123456789";
// The sign rows are indexed by the last digit: a negative number ending in 3 ends in 'L' for type
// 8 and in 's' for type 18.
constexpr char kNumericNegative[] = "}JKLMNOPQR";
constexpr char kNumericSaNegative[] = "pqrstuvwxy";

int DefaultOemToAnsi(const char* source, char* destination, uint32_t length) {
  return OemToCharBuffA(source, destination, length);
}
int DefaultAnsiToOem(const char* source, char* destination, uint32_t length) {
  return CharToOemBuffA(source, destination, length);
}
// Atomic so that a conversion on another thread reads a whole pointer during a replacement.
// Neither pointer becomes null, because RecmgrSetCodePagePair puts the defaults in place of a
// missing converter.
std::atomic<RecmgrCodePageConvert> g_oemToAnsi{DefaultOemToAnsi};
std::atomic<RecmgrCodePageConvert> g_ansiToOem{DefaultAnsiToOem};

bool AccessCompatible(const CSession* session) { return session != nullptr && session->accessCompatibility(); }

// Builds the value byte by byte, so neither the alignment of the record nor the byte order of the
// machine matters. The width must not exceed 8, or the first bytes shifted in would be lost.
uint64_t LoadLittle(const uint8_t* in, size_t width) {
  uint64_t v = 0;
  for (size_t i = width; i-- > 0;) v = v << 8 | in[i];
  return v;
}

void SaveLittle(uint64_t v, uint8_t* out, size_t width) {
  for (size_t i = 0; i < width; ++i, v >>= 8) out[i] = uint8_t(v);
}

// The decimal of `count` digits given by `digitAt` (values 0 to 9) at `scale`,
// negated when asked, written as 38 bytes. A number too long for the digit strings
// is the overflowed zero.
template <class DigitAt>
void WriteDecimal(void* target, size_t count, DigitAt digitAt, int32_t decimals, bool negative) {
  // Leading zeros are skipped before the length test, so a wide column is judged by its
  // significant digits only. `digitAt` is called more than once for a position and must give the
  // same answer each time.
  size_t first = 0;
  while (first < count && digitAt(first) == 0) ++first;
  RecmgrDecimal d;
  if (count - first > kDigits) {
    DecSetOverflow(&d);
  } else {
    char digits[kDigits];
    for (size_t i = first; i < count; ++i) digits[i - first] = char('0' + digitAt(i));
    // The scale goes in negated as the exponent: digits 12345 with 2 decimals make 123.45.
    DecFromDigits(&d, uint16_t(count - first), int16_t(-decimals), digits);
    if (negative) DecNegate(&d);
  }
  // Copied as bytes because the caller's buffer need not be aligned for a RecmgrDecimal.
  std::memcpy(target, &d, sizeof d);
}

// The caller's decimal as kDigits digits at the column's scale: false when it is not
// a sound decimal.
bool DecimalDigits(const void* value, uint32_t length, int32_t decimals, char* digits, size_t* significant,
                   bool* negative) {
  if (length < kDecimalBytes) return false;
  RecmgrDecimal d;
  std::memcpy(&d, value, sizeof d);
  // Word 2 counts the number words and the sign word follows them. The count is checked first
  // because it is then used as an index; an unchecked one could reach outside the decimal.
  const uint16_t n = d.words[2];
  if (n < 2 || n > kDecimalMaxWords) return false;
  const uint16_t sign = d.words[2 + n];
  if (sign != 0 && sign != 0xFFFF) return false;
  // The digits come out right-aligned with leading zeros, so the last stored digit is at index 79.
  // For 123.45 and 2 decimals the text ends in 12345 and `significant` is 5; the storing functions
  // count from that end.
  DecToDigits(&d, kDigits, int16_t(-decimals), digits);
  size_t zeros = 0;
  while (zeros < kDigits && digits[zeros] == '0') ++zeros;
  *significant = kDigits - zeros;
  *negative = DecIsNegative(&d);
  return true;
}

}  // namespace

void RecmgrSetCodePagePair(RecmgrCodePageConvert oemToAnsi, RecmgrCodePageConvert ansiToOem) {
  // Half a pair is treated as none, so a caller's converter is not combined with a default one for
  // the opposite direction.
  const bool both = oemToAnsi != nullptr && ansiToOem != nullptr;
  g_oemToAnsi.store(both ? oemToAnsi : DefaultOemToAnsi);
  g_ansiToOem.store(both ? ansiToOem : DefaultAnsiToOem);
}

namespace {

// Text columns of a database opened with its OEM flag switch code pages, unless binary.
bool SwitchesCodePage(const CColumnInfo& column) {
  if (column.type() != 0 && column.type() != 10 && column.type() != 11) return false;
  if (column.flags() & kColumnBinary) return false;
  const CTableInfo* owner = column.owner();
  // A column without a table or database has no flag to consult and keeps its bytes as they are.
  const CRecmgrDatabase* database = owner != nullptr ? owner->database() : nullptr;
  return database != nullptr && database->oemFlag();
}

// Source and destination are the same buffer here and in ToOem, so a replacement converter must
// work in place and keep the number of bytes unchanged.
void ToAnsi(const CColumnInfo& column, void* bytes, uint32_t length) {
  if (SwitchesCodePage(column)) g_oemToAnsi.load()(static_cast<char*>(bytes), static_cast<char*>(bytes), length);
}

void ToOem(const CColumnInfo& column, uint8_t* bytes, uint32_t length) {
  if (SwitchesCodePage(column)) {
    g_ansiToOem.load()(reinterpret_cast<char*>(bytes), reinterpret_cast<char*>(bytes), length);
  }
}

// The type whose stored form the column's bytes hold: a date, time, time stamp or bit
// column too short for its stored form is taken as raw bytes, so that no conversion
// reaches past the column.
constexpr uint8_t kRawType = 0xFF;
// Example: a type 20 column of 4 bytes is answered as 0xFF, so FetchValue and StoreValue copy up
// to 4 bytes instead of handling an 8-byte stamp.
uint8_t StoredType(const CColumnInfo& column) {
  const uint8_t type = column.type();
  uint32_t needed = 0;
  switch (type) {
    case 3: case 4: needed = 4; break;
    case 20: case 30: needed = 8; break;
    case 16: needed = 1; break;
    default: break;
  }
  return column.size() < needed ? kRawType : type;
}

// These integers cross to the caller as decimals. A 4-byte column with no decimals crosses as its
// own bytes, while the same column with 2 decimals, or any of 8 bytes, takes the decimal path in
// both directions.
bool ScaledOrWide(const CColumnInfo& column) {
  const uint8_t type = column.type();
  return (type == 1 || type == 14 || type == 19) && (column.size() == 8 || column.decimals() > 0);
}

// The fixed-width forms: their size, or 0 for forms that are cut to the buffer.
uint32_t FixedWidth(const CColumnInfo& column, bool timeText) {
  switch (StoredType(column)) {
    case 0: case 10: case 11: return 0;
    case 1: case 14: case 19: return ScaledOrWide(column) ? kDecimalBytes : column.size();
    case 3: return sizeof(RecmgrDate);
    // The text form needs 9 bytes because of its closing zero, though the length later reported is
    // 8.
    case 4: return timeText ? 9 : sizeof(RecmgrTime);
    case 5: case 6: case 8: case 17: case 18: return kDecimalBytes;
    case 16: return 1;
    case 20: case 30: return sizeof(RecmgrTimeStamp);
    default: return column.size();
  }
}

}  // namespace

// Works from the stored type rather than the declared one, rejects a buffer too small for a
// fixed-width form, then converts by type. `valueLength` is set on each path, also with kNull and
// kCut, so the caller can tell an absent value from one that needs more room.
int32_t CColumnInfo::FetchValue(const CSession* session, const uint8_t* source, void* target, uint32_t bufferLength,
                                uint32_t* valueLength) const {
  const uint8_t type = StoredType(*this);
  const bool timeText = type == 4 && AccessCompatible(session);
  const uint32_t fixed = FixedWidth(*this, timeText);
  // Tested before anything is written, which lets the fixed-width cases below write their full
  // form without looking at the buffer length again. Types 0, 10 and 11 have width 0 and limit
  // their own copies.
  if (fixed != 0 && bufferLength < fixed) {
    switch (type) {
      case 3: case 4: *valueLength = timeText ? 8 : fixed; break;
      case 16: *valueLength = m_size; break;
      default: *valueLength = fixed; break;
    }
    return kCut;
  }
  auto* out = static_cast<uint8_t*>(target);
  const int32_t decimals = m_decimals;
  switch (type) {
    case 0: {
      const uint32_t n = std::min(bufferLength, m_size);
      std::memcpy(out, source, n);
      *valueLength = n;
      ToAnsi(*this, out, n);
      return 0;
    }
    case 1: case 14: case 19: {
      if (!ScaledOrWide(*this)) {
        std::memcpy(out, source, m_size);
        *valueLength = m_size;
        return 0;
      }
      const size_t width = std::min<size_t>(m_size, 8);
      uint64_t raw = LoadLittle(source, width);
      bool negative = false;
      // Sign-extends a narrower signed integer to 64 bits. The 2-byte value 0xFF85 gets six bytes
      // of ones above it and so reads as -123; with 2 decimals the caller receives -1.23. Width 8
      // is excluded because shifting by 64 is undefined.
      if (m_type != 14 && width > 0 && width < 8 && (raw >> (width * 8 - 1) & 1)) raw |= ~uint64_t(0) << (width * 8);
      if (m_type != 14 && width > 0 && (raw >> 63) != 0) {
        negative = true;
        raw = 0 - raw;  // exact for the most negative value too
      }
      // Twenty digits hold the largest unsigned 64-bit value, 18446744073709551615.
      char digits[20];
      for (int i = 19; i >= 0; --i, raw /= 10) digits[i] = char('0' + raw % 10);
      WriteDecimal(out, sizeof digits, [&](size_t i) { return DecDigitValue(digits[i]); }, decimals, negative);
      *valueLength = kDecimalBytes;
      return 0;
    }
    case 3: {
      // Four zero bytes mean null only in a nullable column; elsewhere they are handed over as a
      // date of zeros.
      const uint32_t stored = uint32_t(LoadLittle(source, 4));
      if (stored == 0 && (m_flags & kColumnNullable)) {
        *valueLength = 0;
        return kNull;
      }
      // The stored order is the reverse of the caller's: the 16-bit year sits in bytes 2 and 3 and
      // comes first in RecmgrDate. StoreValue undoes exactly this.
      const RecmgrDate date{int16_t(source[2] | source[3] << 8), source[1], source[0]};
      std::memcpy(out, &date, sizeof date);
      *valueLength = sizeof date;
      return 0;
    }
    case 4:
      if (timeText) {
        // Bytes 3, 2 and 1 become the three pairs and byte 0 is dropped: stored 00 05 1E 09 gives
        // 09:30:05.
        const char text[9] = {char('0' + source[3] / 10 % 10), char('0' + source[3] % 10), ':',
                              char('0' + source[2] / 10 % 10), char('0' + source[2] % 10), ':',
                              char('0' + source[1] / 10 % 10), char('0' + source[1] % 10), '\0'};
        std::memcpy(out, text, sizeof text);
        *valueLength = 8;
      } else {
        const RecmgrTime time{source[3], source[2], source[1]};
        std::memcpy(out, &time, sizeof time);
        *valueLength = sizeof time;
      }
      return 0;
    case 5: case 6: {
      // Each byte holds two digits except the last, whose low half is the sign, so n bytes carry
      // 2n - 1 digits. Bytes 12 3D with 1 decimal give -12.3. A half byte above 9 counts as 9.
      const size_t count = m_size == 0 ? 0 : 2 * size_t(m_size) - 1;
      const bool negative = m_size != 0 && (source[m_size - 1] & 0x0F) == 0x0D;
      WriteDecimal(out, count, [&](size_t i) {
        const uint8_t nibble = (i % 2 == 0) ? source[i / 2] >> 4 : source[i / 2] & 0x0F;
        return nibble > 9 ? uint8_t(9) : nibble;
      }, decimals, negative);
      *valueLength = kDecimalBytes;
      return 0;
    }
    case 8: case 18: {
      // The last byte carries both a digit and the sign. For type 8 the text 12L gives -123,
      // because 'L' has index 3 in the negative row; '{' is a positive zero.
      const char positiveZero = m_type == 8 ? '{' : '0';
      const char* negativeRow = m_type == 8 ? kNumericNegative : kNumericSaNegative;
      bool negative = false;
      uint8_t last = 0;
      if (m_size != 0) {
        const char c = char(source[m_size - 1]);
        last = DecDigitValue(c);
        if (c == positiveZero) {
          last = 0;
        } else if (c < '0' || c > '9') {
          // A zero byte must be kept away from strchr, which would match the end of the row and
          // yield the digit 10.
          if (const char* at = c != '\0' ? std::strchr(negativeRow, c) : nullptr) {
            last = uint8_t(at - negativeRow);
            negative = true;
          }
        }
      }
      WriteDecimal(out, m_size, [&](size_t i) { return i + 1 == m_size ? last : DecDigitValue(char(source[i])); },
                   decimals, negative);
      *valueLength = kDecimalBytes;
      return 0;
    }
    case 17: {
      const size_t count = m_size == 0 ? 0 : m_size - 1;
      // The last byte is the sign alone, and anything other than '-' reads as positive.
      const bool negative = m_size != 0 && source[m_size - 1] == '-';
      WriteDecimal(out, count, [&](size_t i) { return DecDigitValue(char(source[i])); }, decimals, negative);
      *valueLength = kDecimalBytes;
      return 0;
    }
    case 9:
      // Only 4 and 8 bytes have an MBF conversion; a column of another size passes through
      // unconverted.
      if (m_size == 4) {
        const float value = MbfToSingle(source);
        std::memcpy(out, &value, 4);
      } else if (m_size == 8) {
        const double value = MbfToDouble(source);
        std::memcpy(out, &value, 8);
      } else {
        std::memcpy(out, source, m_size);
      }
      *valueLength = m_size;
      return 0;
    case 10: {
      // A length byte past the column is taken as the column's room.
      const uint32_t stored = m_size == 0 ? 0 : std::min<uint32_t>(source[0], m_size - 1);
      // Clears the whole buffer first, so text shorter than the buffer is followed by zeros.
      std::memset(out, 0, bufferLength);
      const uint32_t n = std::min(bufferLength, stored);
      std::memcpy(out, source + 1, n);
      *valueLength = stored;
      ToAnsi(*this, out, n);
      // `valueLength` holds the full stored length even when less was copied: 10 stored characters
      // and a buffer of 4 give 4 bytes, a length of 10 and kCut.
      return stored > bufferLength ? kCut : 0;
    }
    case 11: {
      // The search is bounded by the column size because text that fills the column has no closing
      // zero.
      const uint8_t* end = static_cast<const uint8_t*>(std::memchr(source, 0, m_size));
      const uint32_t count = end != nullptr ? uint32_t(end - source) : m_size;
      std::memset(out, 0, bufferLength);
      const uint32_t n = std::min(bufferLength, count);
      std::memcpy(out, source, n);
      *valueLength = n;
      ToAnsi(*this, out, n);
      return 0;
    }
    case 16:
      // For bit columns m_decimals is the mask of the column's bit within its byte, not a scale.
      out[0] = (source[0] & uint8_t(m_decimals)) != 0 ? 1 : 0;
      *valueLength = m_size;
      return 0;
    case 20: {
      const uint64_t stored = LoadLittle(source, 8);
      if (stored == 0 && (m_flags & kColumnNullable)) {
        *valueLength = 0;
        return kNull;
      }
      // A zero in a column that is not nullable becomes an empty stamp without decoding, so the
      // time zone bias is not applied to it.
      const RecmgrTimeStamp stamp = stored == 0 ? RecmgrTimeStamp{} : TimestampDecode(stored, CurrentTimeZoneBias());
      std::memcpy(out, &stamp, sizeof stamp);
      *valueLength = sizeof stamp;
      return 0;
    }
    case 30: {
      const RecmgrTimeStamp stamp = DateTimeDecode(source);
      std::memcpy(out, &stamp, sizeof stamp);
      *valueLength = sizeof stamp;
      return 0;
    }
    default:
      std::memcpy(out, source, m_size);
      *valueLength = m_size;
      return 0;
  }
}

namespace {

// The integer of a scaled or 8-byte column from the caller's decimal.
int32_t StoreScaled(const CColumnInfo& column, const void* value, uint32_t length, uint8_t* target) {
  char digits[kDigits];
  size_t significant = 0;
  bool negative = false;
  if (!DecimalDigits(value, length, column.decimals(), digits, &significant, &negative)) return kTooManyDigits;
  const bool wide = column.size() == 8;
  const bool isUnsigned = column.type() == 14;
  // Only the last 20 of the 80 digits can matter for a 64-bit integer. The test on `significant`
  // below makes sure that the 60 before them are zeros.
  const char* magnitude = digits + kDigits - 20;
  // Twenty digits compare as texts against the limits.
  const char* limit = isUnsigned ? (negative ? "00000000000000000000" : "18446744073709551615")
                                 : (negative ? "09223372036854775808" : "09223372036854775807");
  uint64_t v = 0;
  // The sum can wrap for 20-digit numbers above the 64-bit range. That does no harm, because the
  // text comparison with the limit refuses those before `v` is used.
  for (int i = 0; i < 20; ++i) v = v * 10 + uint64_t(magnitude[i] - '0');
  const size_t width = std::min<size_t>(column.size(), 8);
  bool fits = significant <= 20 && std::memcmp(magnitude, limit, 20) <= 0;
  if (fits && width < 8) {
    // The width's own range: signed for types 1 and 19, unsigned for 14.
    const unsigned bits = unsigned(width * 8);
    // For 2 signed bytes the largest magnitude is 32767, or 32768 when negative; for 2 unsigned
    // bytes it is 65535. Zero bits are handled apart because the signed shift count would be
    // negative.
    const uint64_t most = isUnsigned ? (bits == 0 ? 0 : (uint64_t(1) << bits) - 1)
                                     : (bits == 0 ? 0 : (uint64_t(1) << (bits - 1)) - (negative ? 0 : 1));
    fits = v <= most;
  }
  if (isUnsigned && negative && v != 0) fits = false;
  if (!fits) return wide ? kIntegerOutOfRange : kTooManyDigits;
  // Subtracting from 0 gives the two's complement, whose low bytes are right for each width: -123
  // in 2 bytes is stored as 85 FF.
  SaveLittle(negative ? 0 - v : v, target, width);
  return 0;
}

// Packed, zoned and trailing-sign decimals.
int32_t StoreDecimal(const CColumnInfo& column, const void* value, uint32_t length, uint8_t* target) {
  char digits[kDigits];
  size_t significant = 0;
  bool negative = false;
  if (!DecimalDigits(value, length, column.decimals(), digits, &significant, &negative)) return kTooManyDigits;
  const size_t size = column.size();
  // Positions before the first of the 80 digits read as 0, so a wider column is padded instead of
  // reading ahead of the array.
  auto digitAt = [&](ptrdiff_t i) { return i >= 0 ? uint8_t(digits[i] - '0') : uint8_t(0); };
  switch (column.type()) {
    case 5: case 6: {
      if (size == 0 || significant > 2 * size - 1) return kTooManyDigits;
      target[size - 1] = uint8_t(digitAt(kDigits - 1) << 4 | (negative ? 0x0D : 0x0F));
      // Fills from the right, two digits a byte. For -12345 in 3 bytes the last byte is 5D, then
      // come 34 and 12. Bytes beyond the 80 digits keep the zeros that StoreValue put there.
      for (size_t k = 1; k < size && 2 * k <= kDigits; ++k) {
        const ptrdiff_t low = ptrdiff_t(kDigits) - ptrdiff_t(2 * k);
        target[size - 1 - k] = uint8_t(digitAt(low - 1) << 4 | digitAt(low));
      }
      return 0;
    }
    case 8: case 18: {
      if (size == 0 || significant > size) return kTooManyDigits;
      for (size_t k = 0; k < size; ++k) target[size - 1 - k] = uint8_t('0' + digitAt(ptrdiff_t(kDigits) - 1 - ptrdiff_t(k)));
      const uint8_t last = digitAt(kDigits - 1);
      const char* row = !negative ? kNumericPositive : (column.type() == 8 ? kNumericNegative : kNumericSaNegative);
      // Replaces the plain last digit written by the loop with its signed form: -123 in 5 bytes of
      // type 8 becomes 0012L.
      target[size - 1] = uint8_t(row[last]);
      return 0;
    }
    default: {  // 17
      // One byte is reserved for the sign, so a column of n bytes takes n - 1 digits.
      if (size == 0 || significant > size - 1) return kTooManyDigits;
      for (size_t k = 0; k + 1 < size; ++k) target[size - 2 - k] = uint8_t('0' + digitAt(ptrdiff_t(kDigits) - 1 - ptrdiff_t(k)));
      target[size - 1] = negative ? '-' : '+';
      return 0;
    }
  }
}

}  // namespace

int32_t CColumnInfo::StoreValue(const CSession* session, const void* value, uint32_t valueLength, uint8_t* target,
                                uint32_t targetLength) const {
  // A bit column shares its byte with other bits, so its target must not be cleared. It follows
  // that a null value empties other columns but leaves a bit as it was.
  if (StoredType(*this) != 16) std::memset(target, 0, targetLength);
  if (value == nullptr) return 0;
  const auto* v = static_cast<const uint8_t*>(value);
  const uint32_t n = valueLength;
  int32_t result = 0;
  switch (StoredType(*this)) {
    case 0: {
      const uint32_t copied = std::min(n, m_size);
      std::memcpy(target, v, copied);
      const bool binary = (m_flags & kColumnBinary) != 0;
      std::memset(target + copied, binary ? 0 : ' ', m_size - copied);
      // In text that is not binary the first zero byte ends the value, and everything from there
      // on becomes blanks.
      if (!binary) {
        if (auto* zero = static_cast<uint8_t*>(std::memchr(target, 0, targetLength))) {
          std::memset(zero, ' ', size_t(target + targetLength - zero));
        }
      }
      ToOem(*this, target, targetLength);
      return 0;
    }
    case 1: case 14: case 19:
      if (ScaledOrWide(*this)) {
        result = StoreScaled(*this, v, n, target);
        break;
      }
      std::memcpy(target, v, std::min(n, m_size));
      return 0;
    case 3:
      if (n < sizeof(RecmgrDate)) return 0;  // no date: the null date
      target[0] = uint8_t(v[4]);
      target[1] = uint8_t(v[2]);
      target[2] = v[0];
      target[3] = v[1];
      return 0;
    case 4:
      if (n == 0) {
        // 0xFF in the top byte keeps the empty time apart from midnight, which is stored as four
        // zero bytes.
        target[3] = 0xFF;
        return 0;
      }
      if (AccessCompatible(session)) {
        // The value need not be terminated, so at most 31 bytes go into a zeroed buffer of 32 and
        // the parser finds an end.
        char text[32] = {};
        std::memcpy(text, v, std::min<size_t>(n, sizeof text - 1));
        if (ParseDateTimeText(text, target, kTextTime, false) != 0) result = kBadTimeText;
        break;
      }
      if (n < sizeof(RecmgrTime)) {
        target[3] = 0xFF;  // too short to be a time: the empty one
        return 0;
      }
      target[3] = v[0];
      target[2] = v[2];
      target[1] = v[4];
      target[0] = 0;
      return 0;
    case 5: case 6: case 8: case 17: case 18:
      result = StoreDecimal(*this, v, n, target);
      break;
    case 9:
      // The value's length tells a single from a double. Any other length, or a column too small
      // for it, leaves the zeros from the start of the method.
      if (n == 4 && m_size >= 4) {
        float f;
        std::memcpy(&f, v, 4);
        if (!MbfFromSingle(f, target)) std::memset(target, 0, 4);
      } else if (n == 8 && m_size >= 8) {
        double d;
        std::memcpy(&d, v, 8);
        if (!MbfFromDouble(d, target)) std::memset(target, 0, 8);
      }
      return 0;
    case 10: {
      if (m_size == 0) return 0;
      const uint32_t room = std::min(m_size - 1, n);
      // A zero byte ends the text early, so the length byte counts only what precedes it.
      const auto* end = static_cast<const uint8_t*>(std::memchr(v, 0, room));
      const uint32_t copied = end != nullptr ? uint32_t(end - v) : room;
      target[0] = uint8_t(copied);
      std::memcpy(target + 1, v, copied);
      ToOem(*this, target, targetLength);
      // Judged by the length offered, not by the text before its zero: in a column of 11 bytes a
      // value of 12 is reported as cut. Returning directly skips the clearing at the end.
      return n > m_size - 1 ? kCutToColumn : 0;
    }
    case 11:
      std::memcpy(target, v, std::min(n, m_size));
      // Clears whatever followed the first zero, so leftovers of the caller's buffer do not end up
      // in the record.
      if (auto* zero = static_cast<uint8_t*>(std::memchr(target, 0, m_size))) {
        std::memset(zero, 0, size_t(target + m_size - zero));
      }
      ToOem(*this, target, targetLength);
      return 0;
    case 16: {
      const uint8_t mask = uint8_t(m_decimals);
      // Only the masked bit changes. With mask 0x04 a byte of 0x03 becomes 0x07 when set and
      // returns to 0x03 when cleared.
      target[0] = (n > 0 && v[0] != 0) ? uint8_t(target[0] | mask) : uint8_t(target[0] & ~mask);
      return 0;
    }
    case 20:
      // Any other length leaves the zero stored at the start, which FetchValue reports as null for
      // a nullable column.
      if (n == sizeof(RecmgrTimeStamp)) {
        RecmgrTimeStamp stamp;
        std::memcpy(&stamp, v, sizeof stamp);
        SaveLittle(TimestampEncode(stamp, CurrentTimeZoneBias()), target, 8);
      }
      return 0;
    case 30:
      if (n == sizeof(RecmgrTimeStamp)) {
        RecmgrTimeStamp stamp;
        std::memcpy(&stamp, v, sizeof stamp);
        // The encoder's own status is returned, without passing through the clearing at the end.
        return DateTimeEncode(stamp, target);
      }
      return 0;
    default:
      std::memcpy(target, v, std::min(n, m_size));
      return 0;
  }
  // A value refused leaves the column cleared.
  if (result != 0) std::memset(target, 0, targetLength);
  return result;
}

int32_t CColumnInfo::StoreText(const CSession* session, const char* text, uint8_t* target) const {
  if (text == nullptr) {
    if (m_nullMode == kNullNone || IsNoteOrLvar()) return 0;
    if (m_nullMode == kNullIndicator) {
      // The indicator byte lies just before the column, so `target` must have a writable byte
      // ahead of it in this mode. The column's own bytes are left alone.
      target[-1] = 1;
    } else {
      std::memset(target, uint8_t(PadChar()), m_size);
    }
    return 0;
  }
  // Done before the type is looked at, so the null mark is removed even for types above 20, which
  // take no text.
  if (m_nullMode == kNullIndicator) target[-1] = 0;
  if (m_type > 20) return 0;
  const size_t length = std::strlen(text);
  switch (StoredType(*this)) {
    case 0: {
      const size_t n = std::min<size_t>(length, m_size);
      std::memcpy(target, text, n);
      // Type 0 is filled up with blanks, while types 11 to 13 below are filled with zeros.
      std::memset(target + n, ' ', m_size - n);
      ToOem(*this, target, m_size);
      return 0;
    }
    case 1: case 7: case 14: case 15:
      if (m_size == 1 || m_size == 2 || m_size == 4 || m_size == 8) {
        // Type 14 is parsed as unsigned so that the upper half of the 64-bit range is reachable.
        // Text that does not start with a number gives 0.
        const uint64_t v = m_type == 14 ? std::strtoull(text, nullptr, 10) : uint64_t(std::strtoll(text, nullptr, 10));
        SaveLittle(v, target, m_size);
      }
      return 0;
    case 2:
      if (m_size == 4) {
        const float f = std::strtof(text, nullptr);
        std::memcpy(target, &f, 4);
      } else if (m_size == 8) {
        const double d = std::strtod(text, nullptr);
        std::memcpy(target, &d, 8);
      }
      return 0;
    case 3: ParseDateTimeText(text, target, kTextDate, false); return 0;
    case 4: ParseDateTimeText(text, target, kTextTime, false); return 0;
    case 20: ParseDateTimeText(text, target, kTextTimeStamp, false); return 0;
    case 9:
      if (m_size == 4) {
        if (!MbfFromSingle(std::strtof(text, nullptr), target)) std::memset(target, 0, 4);
      } else if (m_size == 8) {
        if (!MbfFromDouble(std::strtod(text, nullptr), target)) std::memset(target, 0, 8);
      }
      return 0;
    case 10:
      // StoreValue supplies the length byte, the cut to the column and the code page; its report
      // of a cut is not passed on.
      StoreValue(session, text, uint32_t(std::min<size_t>(length, UINT32_MAX)), target, m_size);
      return 0;
    case 11: case 12: case 13: {
      const size_t n = std::min<size_t>(length, m_size);
      std::memcpy(target, text, n);
      std::memset(target + n, 0, m_size - n);
      ToOem(*this, target, m_size);
      return 0;
    }
    case 16:
      if (std::strtoll(text, nullptr, 10) != 0) {
        target[0] = uint8_t(target[0] | uint8_t(m_decimals));
      } else {
        target[0] = uint8_t(target[0] & ~uint8_t(m_decimals));
      }
      return 0;
    case 5: case 6: case 8: case 17: case 18: case 19: {
      RecmgrDecimal d;
      DecFromText(text, &d, sizeof d, int32_t(2 * m_size), m_decimals);  // a refused text stores zero
      StoreValue(session, &d, sizeof d, target, m_size);
      return 0;
    }
    default:
      return 0;
  }
}

namespace {

// Bytes of `fill` with a last byte of its own.
void FillWithLast(uint8_t* target, uint32_t size, uint8_t fill, uint8_t last) {
  // Without this test a size of 0 would wrap in `size - 1` and write far outside the column.
  if (size == 0) return;
  std::memset(target, fill, size);
  target[size - 1] = last;
}

}  // namespace

// Types without a case, such as 3, 4 and 20, leave the target untouched, so its earlier bytes
// stand. The text types are written only in the two null modes tested here.
void CColumnInfo::FillLowest(uint8_t* target) const {
  switch (m_type) {
    case 0: case 10: case 11:
      if (m_nullMode == kNullLegacy || m_nullMode == kNullNever) std::memset(target, uint8_t(PadChar()), m_size);
      return;
    // The sign bit is in the last byte because integers are little-endian: two bytes 00 80 are
    // -32768.
    case 1: case 15: case 19: FillWithLast(target, m_size, 0x00, 0x80); return;
    case 2:
      // The bit patterns of the most negative finite single and double, not of minus infinity.
      if (m_size == 4) SaveLittle(0xFF7FFFFFu, target, 4);
      if (m_size == 8) SaveLittle(0xFFEFFFFFFFFFFFFFull, target, 8);
      return;
    // FetchValue would read the two bytes FF 0D as -990, since each half byte of F counts as 9 and
    // the final D makes it negative.
    case 5: case 6: FillWithLast(target, m_size, 0xFF, 0x0D); return;
    // 'R' is the negative 9 of type 8, as 'y' is for type 18 below.
    case 8: FillWithLast(target, m_size, 0xFF, 'R'); return;
    case 17: FillWithLast(target, m_size, 0xFF, '-'); return;
    case 18: FillWithLast(target, m_size, 0xFF, 'y'); return;
    // The largest magnitude with the sign bit set: the lowest the engine orders.
    case 9: if (m_size == 4 || m_size == 8) std::memset(target, 0xFF, m_size); return;
    default: return;
  }
}

void CColumnInfo::FillHighest(uint8_t* target) const {
  switch (m_type) {
    // These types get all bits set; for the unsigned integers of type 14 that is exactly the
    // largest value.
    case 0: case 10: case 11: case 3: case 4: case 7: case 14: case 20: case 30:
      std::memset(target, 0xFF, m_size);
      return;
    // The last byte keeps its sign bit clear, so two bytes FF 7F are 32767.
    case 1: case 15: case 19: FillWithLast(target, m_size, 0xFF, 0x7F); return;
    case 2:
      if (m_size == 4) SaveLittle(0x7F7FFFFFu, target, 4);
      if (m_size == 8) SaveLittle(0x7FEFFFFFFFFFFFFFull, target, 8);
      return;
    case 5: case 6: FillWithLast(target, m_size, 0xFF, 0x0F); return;
    case 8: FillWithLast(target, m_size, 0xFF, 'I'); return;
    case 17: FillWithLast(target, m_size, 0xFF, '+'); return;
    case 18: FillWithLast(target, m_size, 0xFF, 'Y'); return;
    // The largest positive magnitude: the sign bit is the top bit of the byte below the exponent.
    case 9:
      if (m_size == 4 || m_size == 8) {
        std::memset(target, 0xFF, m_size);
        target[m_size - 2] = 0x7F;
      }
      return;
    default: return;
  }
}

// Writes the lowest value when exactly one of `nullState` and `direction` is nonzero, and the
// highest when both or neither are. With `nullState` 1 and `direction` 0 the indicator, if the
// column has one, becomes 1 and the lowest value follows.
void CColumnInfo::WriteKeyExtreme(uint8_t* target, uint8_t nullState, uint8_t direction) const {
  if (m_nullMode == kNullIndicator) target[-1] = nullState != 0 ? 1 : 0;
  if ((nullState != 0 && direction == 0) || (nullState == 0 && direction != 0)) {
    FillLowest(target);
  } else {
    FillHighest(target);
  }
}
