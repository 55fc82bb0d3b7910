/*
 * Expands a format text in one left-to-right pass. Run copies plain text to the output and hands
 * each '%' to Specifier, which reads flag, width, precision and type letter, builds the field
 * apart and appends it once it is complete. The cursor pos_ and the argument pointer next_ are
 * shared state that moves forward only, so the order of the reads decides which argument goes
 * where. Faults travel back as FormatFault values; Format, the outer layer, turns them into
 * EConvertError.
 */
#include "platform/vcl/rtl/format.h"

#include <algorithm>
#include <cstdint>

#include "platform/vcl/rtl/ansi.h"
#include "platform/vcl/rtl/exceptions.h"
#include "platform/vcl/rtl/format_core.h"
#include "platform/vcl/rtl/rtl_consts.h"

namespace vcl {
namespace {

// Widths and precisions above this are refused: a translated format text must not be
// able to ask for a gigabyte of blanks.
constexpr int64_t kMaxWidth = 65535;
// Lies outside the accepted range 0..65535, so an absent precision differs from an explicit 0:
// "%s" keeps the whole text, "%.0s" keeps nothing.
constexpr int64_t kNone = -1;

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

class Formatter {
 public:
  Formatter(String& out, std::u16string_view format, std::initializer_list<FormatArg> args)
      : out_(out), format_(format), next_(args.begin()), end_(args.end()) {}

  FormatFault Run(std::u16string_view& spec) {
    size_t i = 0;
    while (i < format_.size()) {
      size_t percent = format_.find(u'%', i);
      if (percent == std::u16string_view::npos) percent = format_.size();
      out_.append(format_.substr(i, percent - i));
      if (percent == format_.size()) break;
      start_ = percent;
      pos_ = percent + 1;
      FormatFault fault = Specifier();
      if (fault != FormatFault::kNone) {
        // Specifier leaves pos_ on the character that stopped it, so the reported text ends there:
        // "%x" for an unknown letter. For a '%' at the very end pos_ equals the size, and the min
        // keeps the length at 1.
        spec = format_.substr(start_, std::min(pos_ + 1, format_.size()) - start_);
        return fault;
      }
      i = pos_ + 1;
    }
    return FormatFault::kNone;
  }

 private:
  // The specifier at start_ ('%'), with pos_ on the character after it; on return
  // pos_ is on its type letter.
  FormatFault Specifier() {
    if (pos_ >= format_.size()) return FormatFault::kInvalid;
    // Tested before any flag is read, so only a bare "%%" gives a percent sign; "%5%" reaches the
    // default case below and is invalid.
    if (format_[pos_] == u'%') {
      out_ += u'%';
      return FormatFault::kNone;
    }
    bool left = false;
    if (format_[pos_] == u'-') {
      left = true;
      ++pos_;
    }
    int64_t width = kNone;
    int64_t precision = kNone;
    // Width is read before precision and both before the value, so "%*.*d" with 6, 3, 7 takes them
    // in that order and gives "   007".
    if (FormatFault f = Number(width); f != FormatFault::kNone) return f;
    if (pos_ < format_.size() && format_[pos_] == u'.') {
      ++pos_;
      if (FormatFault f = Number(precision); f != FormatFault::kNone) return f;
      // A '.' without digits counts as precision 0.
      if (precision == kNone) precision = 0;
    }
    if (pos_ >= format_.size()) return FormatFault::kInvalid;
    String field;
    switch (format_[pos_]) {
      case u'd':
      case u'D': {
        const FormatArg* arg = nullptr;
        if (FormatFault f = Take(arg); f != FormatFault::kNone) return f;
        if (!arg->IsInteger()) return FormatFault::kInvalid;
        field = Decimal(arg->Integer(), precision);
        break;
      }
      case u's':
      case u'S': {
        const FormatArg* arg = nullptr;
        if (FormatFault f = Take(arg); f != FormatFault::kNone) return f;
        if (arg->IsString()) {
          field = arg->Text();
        } else if (arg->IsAnsiString()) {
          // Converted before the cut below, so the precision counts UTF-16 units of the result,
          // not bytes.
          field = FromAnsi(arg->AnsiText());
        } else {
          return FormatFault::kInvalid;
        }
        if (precision != kNone && field.size() > static_cast<size_t>(precision)) Cut(field, precision);
        break;
      }
      case u'p':
      case u'P': {
        const FormatArg* arg = nullptr;
        if (FormatFault f = Take(arg); f != FormatFault::kNone) return f;
        if (!arg->IsPointer()) return FormatFault::kInvalid;
        field = Hex(reinterpret_cast<uintptr_t>(arg->Pointer()));
        break;
      }
      default:
        return FormatFault::kInvalid;
    }
    // Padding comes after the precision has been applied: "%4.2s" of "abc" is cut to "ab", then
    // padded to "  ab". A longer field is never shortened to the width.
    if (width != kNone && field.size() < static_cast<size_t>(width)) {
      String pad(static_cast<size_t>(width) - field.size(), u' ');
      field = left ? field + pad : pad + field;
    }
    out_ += field;
    return FormatFault::kNone;
  }

  // Digits or '*' at pos_ into `value` (kNone when neither is there).
  FormatFault Number(int64_t& value) {
    if (pos_ < format_.size() && format_[pos_] == u'*') {
      ++pos_;
      const FormatArg* arg = nullptr;
      if (FormatFault f = Take(arg); f != FormatFault::kNone) return f;
      if (!arg->IsInteger() || arg->Integer() < 0 || arg->Integer() > kMaxWidth) return FormatFault::kInvalid;
      value = arg->Integer();
      return FormatFault::kNone;
    }
    if (pos_ >= format_.size() || !IsDigit(format_[pos_])) return FormatFault::kNone;
    value = 0;
    while (pos_ < format_.size() && IsDigit(format_[pos_])) {
      value = value * 10 + (format_[pos_] - u'0');
      // Checked after each digit, so value stays below 655360 and cannot overflow however many
      // digits follow.
      if (value > kMaxWidth) return FormatFault::kInvalid;
      ++pos_;
    }
    return FormatFault::kNone;
  }

  FormatFault Take(const FormatArg*& arg) {
    if (next_ == end_) return FormatFault::kMissingArgument;
    arg = next_++;
    return FormatFault::kNone;
  }

  static String Decimal(int64_t value, int64_t precision) {
    // Negates in unsigned arithmetic, since the lowest int64 has no positive counterpart:
    // -9223372036854775808 gives 9223372036854775808.
    uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    char16_t digits[20];
    size_t n = 0;
    do {
      digits[n++] = static_cast<char16_t>(u'0' + magnitude % 10);
      magnitude /= 10;
    } while (magnitude != 0);
    String field;
    if (value < 0) field += u'-';
    // The sign is already written and does not count: -5 with precision 3 has n = 1, gets two
    // zeros and becomes "-005".
    if (precision != kNone && static_cast<size_t>(precision) > n) field.append(static_cast<size_t>(precision) - n, u'0');
    while (n > 0) field += digits[--n];
    return field;
  }

  static String Hex(uintptr_t value) {
    String field(16, u'0');
    for (size_t i = 16; i-- > 0; value >>= 4) field[i] = u"0123456789ABCDEF"[value & 0xF];
    return field;
  }

  // Keeps the first `units` units, never half of a surrogate pair.
  static void Cut(String& text, int64_t units) {
    auto n = static_cast<size_t>(units);
    // Callers pass fewer units than the text has, so text[n - 1] exists. When the last unit kept
    // is a high surrogate it is dropped too: 'a' plus one pair, cut to 2, leaves "a".
    if (n > 0 && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF) --n;
    text.resize(n);
  }

  String& out_;
  std::u16string_view format_;
  // Points into the caller's initializer list, so a Formatter must not outlive the call that
  // supplied it.
  const FormatArg* next_;
  const FormatArg* end_;
  size_t start_ = 0;
  size_t pos_ = 0;
};

}  // namespace

// `spec` is set only on a fault and is a view into `format`, so it is valid only as long as that
// text.
FormatFault FormatInto(String& out, std::u16string_view format, std::initializer_list<FormatArg> args,
                       std::u16string_view& spec) {
  return Formatter(out, format, args).Run(spec);
}

String Format(std::u16string_view format, std::initializer_list<FormatArg> args) {
  String out;
  out.reserve(format.size());
  std::u16string_view spec;
  switch (FormatInto(out, format, args, spec)) {
    case FormatFault::kNone:
      return out;
    case FormatFault::kMissingArgument:
      throw EConvertError(SArgumentMissing, {String(spec)});
    case FormatFault::kInvalid:
      break;
  }
  throw EConvertError(SInvalidFormat, {String(spec)});
}

}  // namespace vcl
