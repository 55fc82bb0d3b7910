/*
 * Converts text fields between their stored, NUL-ended buffers and the value types callers ask
 * for. Reads go through GetValue, which fetches the raw buffer and reports null by returning
 * false; writes go through SetAsString, which cuts the text to Size and hands a zero-filled buffer
 * to SetData. The number, date and boolean accessors of the 8-bit field are layered on its string
 * accessors, so cutting and translation apply to them too.
 */
#include "platform/vcl/db/string_fields.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/vcl/db/data_set.h"
#include "platform/vcl/db/db_errors.h"
#include "platform/vcl/rtl/ansi.h"
#include "platform/vcl/rtl/currency.h"
#include "platform/vcl/rtl/date_time.h"
#include "platform/vcl/rtl/numbers.h"

namespace vcl {
namespace {

// Both ends are allowed: 0 and dsMaxStringSize pass, -1 and 8193 raise the error.
void CheckTextSize(int32_t size, const TDataSet* data_set) {
  if (size < 0 || size > dsMaxStringSize) DatabaseError(SInvalidFieldSize, data_set);
}

// Up to the first NUL within `bytes`.
size_t TextLength(const char* bytes, size_t limit) {
  const void* nul = std::memchr(bytes, 0, limit);
  return nul == nullptr ? limit : static_cast<size_t>(static_cast<const char*>(nul) - bytes);
}

}  // namespace

void TStringField::Create(TComponent* owner) {
  inherited::Create(owner);
  SetDataType(ftString);
  SetSize(20);
}

void TStringField::CheckTypeSize(int32_t size) { CheckTextSize(size, DataSet()); }

bool TStringField::GetValue(AnsiString& value) {
  std::vector<char> buffer(static_cast<size_t>(DataSize()) + 1, '\0');  // one more: always NUL-ended
  if (!GetData(buffer.data())) return false;
  if (transliterate_) {
    // Translate writes to a second buffer of the same size, whose last byte is then forced to NUL
    // whatever the call wrote there.
    std::vector<char> plain(buffer.size(), '\0');
    CheckDataSet().Translate(buffer.data(), plain.data(), false);
    plain.back() = '\0';
    buffer.swap(plain);
  }
  value.assign(buffer.data(), TextLength(buffer.data(), static_cast<size_t>(Size())));
  return true;
}

Variant TStringField::GetAsVariant() {
  AnsiString text;
  if (!GetValue(text)) return Null();
  return Variant(FromAnsi(text));
}

void TStringField::SetAsVariant(const Variant& value) {
  // Null and empty variants clear the field instead of storing their text, so null survives a
  // round trip through GetAsVariant.
  if (VarIsNull(value) || VarIsEmpty(value)) {
    Clear();
  } else {
    SetAsString(VarToStr(value));
  }
}

String TStringField::GetAsString() {
  AnsiString text;
  // Null reads as an empty string here; use GetValue or GetAsVariant to tell the two apart.
  return GetValue(text) ? FromAnsi(text) : String();
}

void TStringField::SetAsString(const String& value) {
  // The cut leaves at most Size bytes and the buffer holds Size + 1, so the copy always leaves a
  // NUL at the end.
  const AnsiString text = CutAnsi(ToAnsi(value), static_cast<size_t>(Size()));
  std::vector<char> buffer(static_cast<size_t>(DataSize()), '\0');
  std::memcpy(buffer.data(), text.data(), text.size());
  if (transliterate_) {
    // The scratch buffer is one byte longer than the field's. Only the field's own length is
    // copied back, and its last byte is reset to NUL in case translated text reached it.
    std::vector<char> stored(buffer.size() + 1, '\0');
    CheckDataSet().Translate(buffer.data(), stored.data(), true);
    std::copy_n(stored.begin(), buffer.size(), buffer.begin());
    buffer.back() = '\0';
  }
  SetData(buffer.data());
}

// The parsers get whatever GetAsString returns, which for a null field is an empty string.
int32_t TStringField::GetAsInteger() { return StrToInt(GetAsString()); }
void TStringField::SetAsInteger(int32_t value) { SetAsString(IntToStr(value)); }
double TStringField::GetAsFloat() { return StrToFloat(GetAsString()); }
void TStringField::SetAsFloat(double value) { SetAsString(FloatToStr(value)); }

bool TStringField::GetAsBoolean() {
  const String text = GetAsString();
  // Only the first character counts, so "Yes" and "1st" are true. Null and empty text are false,
  // and the empty test must come before text[0] is used.
  return !text.empty() && std::u16string_view(u"TtYy1").find(text[0]) != std::u16string_view::npos;
}

void TStringField::SetAsBoolean(bool value) { SetAsString(value ? u"T" : u"F"); }
TDateTime TStringField::GetAsDateTime() { return StrToDateTime(GetAsString()); }
void TStringField::SetAsDateTime(TDateTime value) { SetAsString(DateTimeToStr(value)); }
Currency TStringField::GetAsCurrency() { return StrToCurr(GetAsString()); }
void TStringField::SetAsCurrency(Currency value) { SetAsString(CurrToStr(value)); }

void TWideStringField::Create(TComponent* owner) {
  inherited::Create(owner);
  SetDataType(ftWideString);
  SetSize(20);
}

void TWideStringField::CheckTypeSize(int32_t size) { CheckTextSize(size, DataSet()); }

bool TWideStringField::GetValue(String& value) {
  std::vector<char16_t> buffer(static_cast<size_t>(Size()) + 2, u'\0');  // one more: always NUL-ended
  if (!GetData(buffer.data())) return false;
  value.assign(buffer.data(), std::char_traits<char16_t>::length(buffer.data()));
  // The buffer has room for one unit more than Size plus a NUL, so the text is trimmed back to
  // Size.
  if (value.size() > static_cast<size_t>(Size())) value.resize(static_cast<size_t>(Size()));
  return true;
}

Variant TWideStringField::GetAsVariant() {
  String text;
  if (!GetValue(text)) return Null();
  return Variant(text);
}

void TWideStringField::SetAsVariant(const Variant& value) {
  if (VarIsNull(value) || VarIsEmpty(value)) {
    Clear();
  } else {
    SetAsString(VarToStr(value));
  }
}

String TWideStringField::GetAsString() {
  String text;
  return GetValue(text) ? text : String();
}

void TWideStringField::SetAsString(const String& value) {
  // Lengths are in UTF-16 units. With Size 3, "ab" followed by a surrogate pair has 4 units; the
  // cut at 3 would end on the high half, so only "ab" is stored.
  size_t length = std::min(value.size(), static_cast<size_t>(Size()));
  // A high surrogate whose low half would be cut off goes with it.
  if (length > 0 && length < value.size() && value[length - 1] >= 0xD800 && value[length - 1] <= 0xDBFF) --length;
  std::vector<char16_t> buffer(static_cast<size_t>(Size()) + 1, u'\0');
  std::copy_n(value.begin(), length, buffer.begin());
  SetData(buffer.data());
}

}  // namespace vcl
