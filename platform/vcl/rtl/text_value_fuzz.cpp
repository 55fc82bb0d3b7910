// Fuzz entry for the readers of number, date and Boolean texts and for Format: the
// bytes (8-bit text after a first byte that picks the decimal separator) go to every
// StrTo... reader and to the variant conversions from text, and as a format string
// into Format with a fixed argument list. Only the documented exceptions may come out,
// and a text that reads back must read back the same after writing it.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/vcl/rtl/ansi.h"
#include "platform/vcl/rtl/bcd.h"
#include "platform/vcl/rtl/currency.h"
#include "platform/vcl/rtl/date_time.h"
#include "platform/vcl/rtl/exceptions.h"
#include "platform/vcl/rtl/format.h"
#include "platform/vcl/rtl/format_settings.h"
#include "platform/vcl/rtl/numbers.h"
#include "platform/vcl/rtl/variant.h"

namespace vcl {
namespace {

void Check(bool holds) {
  if (!holds) std::abort();
}

template <class Read>
void Try(Read&& read) {
  try {
    read();
  } catch (const EConvertError&) {
  } catch (const EBcdException&) {
  } catch (const EVariantTypeCastError&) {
  }
}

void Readers(const String& text) {
  Try([&] { StrToInt(text); });
  Try([&] { StrToInt64(text); });
  Try([&] { StrToBool(text); });
  Try([&] {
    const double value = StrToFloat(text);
    // What FloatToStr writes reads back to a value that writes the same text.
    const String written = FloatToStr(value);
    if (std::isfinite(value)) Check(FloatToStr(StrToFloat(written)) == written);
  });
  Try([&] {
    const Currency value = StrToCurr(text);
    Check(StrToCurr(CurrToStr(value)) == value);
  });
  Try([&] {
    const TBcd value = StrToBcd(text);
    const String written = BcdToStr(value);
    Check(BcdToStr(StrToBcd(written)) == written);
  });
  Try([&] {
    // The written text drops milliseconds; written again it stays the same.
    const String written = DateTimeToStr(StrToDateTime(text));
    Check(DateTimeToStr(StrToDateTime(written)) == written);
  });
  for (const Variant& v : {Variant(text), Variant(ToAnsi(text))}) {
    Try([&] { VarToInt32(v); });
    Try([&] { VarToInt64(v); });
    Try([&] { VarToDouble(v); });
    Try([&] { VarToCurrency(v); });
    Try([&] { VarToDateTime(v); });
    Try([&] { VarToBool(v); });
    Try([&] { VarCompareValue(v, Variant(1)); });
    Try([&] { v + Variant(1); });
  }
}

}  // namespace
}  // namespace vcl

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vcl;
  if (size == 0) return 0;
  FormatSettings().DecimalSeparator = data[0] % 2 == 0 ? u'.' : u',';
  const String text = FromAnsi(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
  Readers(text);
  Try([&] {
    int marker = 0;
    const String out = Format(text, {u"Session1", 42, AnsiString("\xc3\xa9"), &marker, -7, 3});
    // A width or precision is at most 65535 and the list holds six arguments.
    Check(out.size() <= text.size() + 6 * (65535 + 16));
  });
  return 0;
}
