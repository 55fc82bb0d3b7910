// The native blocks of a parameter: the record formats of the field classes.
#include <cstring>

#include "platform/vcl/db/params.h"
#include "platform/vcl/rtl/ansi.h"
#include "platform/vcl/rtl/bcd.h"
#include "platform/vcl/rtl/date_time.h"

namespace vcl {
namespace {

// The block layouts, several field types sharing one. GetDataSize, GetData and SetData switch on
// the same value and must agree on it: a form added here needs a case in all three, or its size
// falls through to 0 while a block is still expected.
enum class Form : uint8_t { kNone, kInt16, kUInt16, kInt32, kInt64, kBoolean, kDouble, kBcd, kDate, kTime,
                            kDateTime, kAnsiText, kWideText, kBytes, kVarBytes };

// A type without a case becomes kNone: its size is 0, GetData writes nothing, and SetData leaves
// both the value and the bound flag as they were.
Form FormOf(TFieldType type) {
  switch (type) {
    case ftSmallint: return Form::kInt16;
    case ftWord: return Form::kUInt16;
    case ftInteger:
    case ftAutoInc: return Form::kInt32;
    case ftLargeint: return Form::kInt64;
    case ftBoolean: return Form::kBoolean;
    case ftFloat:
    case ftCurrency: return Form::kDouble;
    case ftBCD: return Form::kBcd;
    case ftDate: return Form::kDate;
    case ftTime: return Form::kTime;
    case ftDateTime: return Form::kDateTime;
    case ftString:
    case ftFixedChar:
    case ftMemo:
    case ftFmtMemo: return Form::kAnsiText;
    case ftWideString: return Form::kWideText;
    case ftBytes:
    case ftBlob:
    case ftGraphic:
    case ftTypedBinary: return Form::kBytes;
    case ftVarBytes: return Form::kVarBytes;
    default: return Form::kNone;
  }
}

// Copies bytes rather than storing through a cast pointer, so `buffer` needs no alignment. The
// width written is that of T, which is why callers cast to the exact integer type first.
template <class T>
void Put(void* buffer, T value) {
  std::memcpy(buffer, &value, sizeof value);
}

template <class T>
T Take(const void* buffer) {
  T value;
  std::memcpy(&value, buffer, sizeof value);
  return value;
}

// The bytes of a binary value: an 8-bit string variant holds them as they are.
AnsiString BytesOf(const Variant& value) { return VarToAnsiStr(value); }

}  // namespace

// Texts and binaries are converted anew on each call, so the answer holds only until the value
// changes. A null text still counts its terminator, 1 or 2 bytes, and a null kVarBytes its count,
// although GetData then writes nothing.
int32_t TParam::GetDataSize() const {
  switch (FormOf(data_type_)) {
    case Form::kNone: return 0;
    case Form::kInt16:
    case Form::kUInt16:
    case Form::kBoolean: return 2;
    case Form::kInt32:
    case Form::kDate:
    case Form::kTime: return 4;
    case Form::kInt64:
    case Form::kDouble:
    case Form::kDateTime: return 8;
    case Form::kBcd: return sizeof(TBcd);
    case Form::kAnsiText: return IsNull() ? 1 : static_cast<int32_t>(ToAnsi(VarToStr(value_)).size()) + 1;
    case Form::kWideText:
      // Two bytes per unit, terminator included: u"ab" gives (2 + 1) * 2 = 6.
      return IsNull() ? 2 : (static_cast<int32_t>(VarToStr(value_).size()) + 1) * 2;
    case Form::kBytes: return IsNull() ? 0 : static_cast<int32_t>(BytesOf(value_).size());
    case Form::kVarBytes: return IsNull() ? 2 : static_cast<int32_t>(BytesOf(value_).size()) + 2;
  }
  return 0;
}

// No capacity is passed in, so the caller must provide at least GetDataSize() bytes, asked for
// while the same value and type are set.
void TParam::GetData(void* buffer) const {
  if (IsNull()) return;
  switch (FormOf(data_type_)) {
    case Form::kNone: break;
    case Form::kInt16: Put(buffer, static_cast<int16_t>(VarToInt32(value_))); break;
    case Form::kUInt16: Put(buffer, static_cast<uint16_t>(VarToInt32(value_))); break;
    case Form::kInt32: Put(buffer, VarToInt32(value_)); break;
    case Form::kInt64: Put(buffer, VarToInt64(value_)); break;
    // True is written as -1, which sets all sixteen bits (FF FF); SetData accepts any nonzero
    // value as true.
    case Form::kBoolean: Put(buffer, static_cast<int16_t>(VarToBool(value_) ? -1 : 0)); break;
    case Form::kDouble: Put(buffer, VarToDouble(value_)); break;
    case Form::kBcd: Put(buffer, CurrToBcd(VarToCurrency(value_))); break;
    case Form::kDate: Put(buffer, DateTimeToTimeStamp(VarToDateTime(value_)).Date); break;
    case Form::kTime: Put(buffer, DateTimeToTimeStamp(VarToDateTime(value_)).Time); break;
    // Day number and milliseconds of the day merge into one count: day 738887 with 47107000 ms
    // gives 738887 * 86400000 + 47107000 = 63839883907000.
    case Form::kDateTime: Put(buffer, TimeStampToMSecs(DateTimeToTimeStamp(VarToDateTime(value_)))); break;
    case Form::kAnsiText: {
      const AnsiString text = ToAnsi(VarToStr(value_));
      std::memcpy(buffer, text.c_str(), text.size() + 1);
      break;
    }
    case Form::kWideText: {
      const String text = VarToStr(value_);
      std::memcpy(buffer, text.c_str(), (text.size() + 1) * sizeof(char16_t));
      break;
    }
    case Form::kBytes: {
      const AnsiString bytes = BytesOf(value_);
      std::memcpy(buffer, bytes.data(), bytes.size());
      break;
    }
    case Form::kVarBytes: {
      const AnsiString bytes = BytesOf(value_);
      Put(buffer, static_cast<uint16_t>(bytes.size()));
      std::memcpy(static_cast<uint8_t*>(buffer) + 2, bytes.data(), bytes.size());
      break;
    }
  }
}

// The type must be set beforehand, because it alone decides how the block is read. Values go in
// through SetValue, so a successful read also marks the parameter bound.
void TParam::SetData(const void* buffer) {
  switch (FormOf(data_type_)) {
    case Form::kNone: break;
    case Form::kInt16: SetValue(Variant(Take<int16_t>(buffer))); break;
    case Form::kUInt16: SetValue(Variant(Take<uint16_t>(buffer))); break;
    case Form::kInt32: SetValue(Variant(Take<int32_t>(buffer))); break;
    case Form::kInt64: SetValue(Variant(Take<int64_t>(buffer))); break;
    case Form::kBoolean: SetValue(Variant(Take<int16_t>(buffer) != 0)); break;
    case Form::kDouble: SetValue(Variant(Take<double>(buffer))); break;
    case Form::kBcd: SetValue(Variant(BcdToCurr(Take<TBcd>(buffer)))); break;
    case Form::kDate: SetValue(VarFromDateTime(TimeStampToDateTime(TTimeStamp{0, Take<int32_t>(buffer)}))); break;
    case Form::kTime:
      // DateDelta is the time stamp day on which a date-time counts 0, so the result carries the
      // time of day and no date.
      SetValue(VarFromDateTime(TimeStampToDateTime(TTimeStamp{Take<int32_t>(buffer), DateDelta})));
      break;
    case Form::kDateTime: SetValue(VarFromDateTime(TimeStampToDateTime(MSecsToTimeStamp(Take<double>(buffer))))); break;
    // The text ends at the first NUL, so the block must contain one.
    case Form::kAnsiText: SetValue(Variant(FromAnsi(static_cast<const char*>(buffer)))); break;
    case Form::kWideText: SetValue(Variant(String(static_cast<const char16_t*>(buffer)))); break;
    // A binary block carries no length of its own: the current value's size is the
    // one the caller sized it by.
    case Form::kBytes: {
      const auto* bytes = static_cast<const char*>(buffer);
      SetValue(Variant(AnsiString(bytes, bytes + GetDataSize())));
      break;
    }
    case Form::kVarBytes: {
      // The bytes start after the two-byte count, which is read from `buffer` itself: 02 00 01 02
      // yields the bytes 01 02.
      const auto* bytes = static_cast<const char*>(buffer) + 2;
      SetValue(Variant(AnsiString(bytes, bytes + Take<uint16_t>(buffer))));
      break;
    }
  }
}

}  // namespace vcl
