// Fuzzes the string lists' text forms: Text, CommaText and name=value lines, then the
// look-ups over what they made and the round trips back.
//
// The first byte picks the form and whether the rest is UTF-8 or raw UTF-16 units
// (so that lone surrogates and NUL units come through).
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/vcl/classes/string_list.h"
#include "platform/vcl/rtl/ansi.h"
#include "platform/vcl/rtl/exception.h"

namespace {

using vcl::New;
using vcl::Scoped;
using vcl::String;
using vcl::TStringList;

void Check(bool ok) {
  if (!ok) std::abort();
}

bool SameLines(const TStringList& a, const TStringList& b) {
  if (a.Count() != b.Count()) return false;
  for (int32_t i = 0; i < a.Count(); ++i) {
    if (a.Strings(i) != b.Strings(i)) return false;
  }
  return true;
}

String Decode(const uint8_t* data, size_t size, bool raw_units) {
  if (!raw_units) return vcl::FromAnsi(std::string_view(reinterpret_cast<const char*>(data), size));
  String text(size / 2, u'\0');
  std::memcpy(text.data(), data, text.size() * 2);
  return text;
}

void LookUps(TStringList& list) {
  for (int32_t i = 0; i < list.Count(); ++i) {
    const String line = list.Strings(i);
    const String name = list.Names(i);
    const String value = list.ValueFromIndex(i);
    if (line.find(u'=') == String::npos) {
      Check(name.empty() && value.empty());
      continue;
    }
    Check(name + u"=" + value == line);
    const int32_t found = list.IndexOfName(name);
    Check(found >= 0 && found <= i);
    Check(list.Values(name) == list.ValueFromIndex(found));
  }
}

void RoundTrips(TStringList& list, bool from_text) {
  Scoped<TStringList> again(New<TStringList>());
  again->SetCommaText(list.CommaText());
  Check(SameLines(list, *again));
  if (from_text) {
    again->SetText(list.Text());
    Check(SameLines(list, *again));
  }
  Scoped<TStringList> sorted(New<TStringList>());
  sorted->SetSorted(true);
  sorted->SetDuplicates(vcl::dupAccept);
  sorted->Assign(&list);
  Check(sorted->Count() == list.Count());
  for (int32_t i = 0; i < list.Count(); ++i) {
    int32_t index = -1;
    Check(sorted->Find(list.Strings(i), index));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t mode = data[0];
  const String text = Decode(data + 1, size - 1, (mode & 4) != 0);
  try {
    Scoped<TStringList> list(New<TStringList>());
    switch (mode & 3) {
      case 0:
        list->SetText(text);
        break;
      case 1:
        list->SetCommaText(text);
        break;
      default: {
        // name=value lines set one by one, as a parameter list is filled
        Scoped<TStringList> lines(New<TStringList>());
        lines->SetText(text);
        for (int32_t i = 0; i < lines->Count(); ++i) {
          const String line = lines->Strings(i);
          const size_t eq = line.find(u'=');
          if (eq == String::npos) continue;
          list->SetValues(std::u16string_view(line).substr(0, eq), std::u16string_view(line).substr(eq + 1));
        }
        break;
      }
    }
    LookUps(*list);
    RoundTrips(*list, (mode & 3) == 0);
  } catch (const vcl::Exception&) {
    // A refusal is a fine answer to hostile text.
  }
  return 0;
}
