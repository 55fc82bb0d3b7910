/*
 * Builds the list operations on a few virtuals: reading goes through Get, GetCount and GetObject,
 * changing through Put, Insert, Delete, Clear and the adds. The bulk changes, such as Assign,
 * SetText and SetCommaText, wrap their steps in BeginUpdate and EndUpdate and close the update on
 * a raise as well, so the count stays balanced. Those pairs nest, so Assign, which calls
 * AddStrings, still makes one update.
 */
#include "platform/vcl/classes/strings.h"

#include "platform/vcl/classes/list.h"
#include "platform/vcl/rtl/exceptions.h"
#include "platform/vcl/rtl/text.h"

namespace vcl {
namespace {

constexpr char16_t kSeparator = u'=';
constexpr char16_t kQuote = u'"';
constexpr char16_t kDelimiter = u',';

// Takes in the control characters and NUL as well as the space.
bool IsBlank(char16_t c) { return c <= u' '; }

// The line's name, or npos when it is not a name=value line.
size_t SeparatorOf(std::u16string_view line) { return line.find(kSeparator); }

// False for an empty line, which CommaText can write as nothing between two commas.
bool NeedsQuotes(std::u16string_view line) {
  for (char16_t c : line) {
    if (IsBlank(c) || c == kQuote || c == kDelimiter) return true;
  }
  return false;
}

String Quoted(std::u16string_view line) {
  String out(1, kQuote);
  for (char16_t c : line) {
    out += c;
    if (c == kQuote) out += kQuote;
  }
  out += kQuote;
  return out;
}

// The text after the opening quote at `pos` up to its closing quote, inner quotes
// undoubled; `pos` ends past the closing quote (or at the end when there is none).
String ExtractQuoted(std::u16string_view text, size_t& pos) {
  String out;
  ++pos;
  while (pos < text.size()) {
    // `pos` is already past `c`, so the tests below look at the unit after it: in "d""e" the first
    // inner quote sees the second and the two give one.
    const char16_t c = text[pos++];
    if (c != kQuote) {
      out += c;
    } else if (pos < text.size() && text[pos] == kQuote) {
      out += kQuote;
      ++pos;
    } else {
      break;
    }
  }
  return out;
}

}  // namespace

// An abstract list: the concrete lists override what they hold.
String TStrings::Get(int32_t) const { AbstractError(); }
int32_t TStrings::GetCount() const { AbstractError(); }
// With PutObject below, lets a list that keeps no objects leave both alone.
TObject* TStrings::GetObject(int32_t) const { return nullptr; }
// Replaces by deleting and inserting, for a list without a Put of its own. The object is read
// first because Delete takes it away with the line.
void TStrings::Put(int32_t index, const String& text) {
  TObject* object = GetObject(index);
  BeginUpdate();
  try {
    Delete(index);
    InsertObject(index, text, object);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}
void TStrings::PutObject(int32_t, TObject*) {}
void TStrings::Insert(int32_t, const String&) { AbstractError(); }
void TStrings::Delete(int32_t) { AbstractError(); }
void TStrings::Clear() { AbstractError(); }

int32_t TStrings::Add(const String& text) {
  const int32_t index = GetCount();
  Insert(index, text);
  return index;
}

// Uses the index Add answers, since an overriding Add may place the line elsewhere than at the
// end.
int32_t TStrings::AddObject(const String& text, TObject* object) {
  const int32_t index = Add(text);
  PutObject(index, object);
  return index;
}

void TStrings::InsertObject(int32_t index, const String& text, TObject* object) {
  Insert(index, text);
  PutObject(index, object);
}

int32_t TStrings::IndexOf(std::u16string_view text) const {
  const int32_t count = GetCount();
  for (int32_t i = 0; i < count; ++i) {
    if (CompareStrings(Get(i), text) == 0) return i;
  }
  return -1;
}

int32_t TStrings::IndexOfName(std::u16string_view name) const {
  const int32_t count = GetCount();
  for (int32_t i = 0; i < count; ++i) {
    const String line = Get(i);
    const size_t sep = SeparatorOf(line);
    // Without the npos test a line with no '=' would be compared whole, and "plain" would match
    // the name "plain".
    if (sep != String::npos && AnsiCompareText(std::u16string_view(line).substr(0, sep), name) == 0) return i;
  }
  return -1;
}

// Compares pointers; null finds the first line that has no object.
int32_t TStrings::IndexOfObject(const TObject* object) const {
  const int32_t count = GetCount();
  for (int32_t i = 0; i < count; ++i) {
    if (GetObject(i) == object) return i;
  }
  return -1;
}

void TStrings::AddStrings(TStrings* strings) {
  BeginUpdate();
  try {
    // Read once, so a list added to itself ends: an unsorted "a", "b" becomes "a", "b", "a", "b".
    const int32_t count = strings->GetCount();
    for (int32_t i = 0; i < count; ++i) AddObject(strings->Get(i), strings->GetObject(i));
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TStrings::Assign(TPersistent* source) {
  auto* strings = dynamic_cast<TStrings*>(source);
  if (strings == nullptr) {
    inherited::Assign(source);
    return;
  }
  // Clear would empty the source before it was copied.
  if (strings == this) return;
  BeginUpdate();
  try {
    Clear();
    AddStrings(strings);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

String TStrings::Names(int32_t index) const {
  const String line = Get(index);
  const size_t sep = SeparatorOf(line);
  return sep == String::npos ? String() : line.substr(0, sep);
}

String TStrings::Values(std::u16string_view name) const {
  const int32_t index = IndexOfName(name);
  return index < 0 ? String() : ValueFromIndex(index);
}

// The line is rebuilt from the name given here, so setting "x" to "2" turns "X=1" into "x=2". On a
// sorted TStringList the replacing Put raises, while adding and deleting work.
void TStrings::SetValues(std::u16string_view name, std::u16string_view value) {
  const int32_t index = IndexOfName(name);
  if (value.empty()) {
    if (index >= 0) Delete(index);
    return;
  }
  String line(name);
  line += kSeparator;
  line += value;
  if (index < 0) {
    Add(line);
  } else {
    Put(index, line);
  }
}

// Splits at the first '=', so "a=b=c" has the value "b=c".
String TStrings::ValueFromIndex(int32_t index) const {
  const String line = Get(index);
  const size_t sep = SeparatorOf(line);
  return sep == String::npos ? String() : line.substr(sep + 1);
}

String TStrings::Text() const {
  String out;
  const int32_t count = GetCount();
  for (int32_t i = 0; i < count; ++i) {
    out += Get(i);
    out += u"\r\n";
  }
  return out;
}

void TStrings::SetText(std::u16string_view text) {
  BeginUpdate();
  try {
    Clear();
    size_t pos = 0;
    while (pos < text.size()) {
      size_t end = text.find_first_of(u"\r\n", pos);
      if (end == std::u16string_view::npos) end = text.size();
      Add(String(text.substr(pos, end - pos)));
      pos = end;
      // The last line had no line end; stopping here keeps the read below inside the text.
      if (pos == text.size()) break;
      // Steps over the line end, taking CR LF as one; otherwise "a\r\nb" would gain an empty line.
      if (text[pos++] == u'\r' && pos < text.size() && text[pos] == u'\n') ++pos;
    }
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

String TStrings::CommaText() const {
  const int32_t count = GetCount();
  // Written plainly, one empty line would give an empty text, which reads back as no lines.
  if (count == 1 && Get(0).empty()) return String(2, kQuote);
  String out;
  for (int32_t i = 0; i < count; ++i) {
    if (i > 0) out += kDelimiter;
    const String line = Get(i);
    out += NeedsQuotes(line) ? Quoted(line) : line;
  }
  return out;
}

// Blanks separate lines by themselves or around a comma: "a b  c" gives three lines and " a , b "
// two. At the top of each turn `pos` is on a line's first unit or on a comma, and a comma there
// yields an empty line, as in "a,,b".
void TStrings::SetCommaText(std::u16string_view text) {
  BeginUpdate();
  try {
    Clear();
    size_t pos = 0;
    while (pos < text.size() && IsBlank(text[pos])) ++pos;
    while (pos < text.size()) {
      if (text[pos] == kQuote) {
        Add(ExtractQuoted(text, pos));
      } else {
        const size_t start = pos;
        while (pos < text.size() && !IsBlank(text[pos]) && text[pos] != kDelimiter) ++pos;
        Add(String(text.substr(start, pos - start)));
      }
      while (pos < text.size() && IsBlank(text[pos])) ++pos;
      if (pos < text.size() && text[pos] == kDelimiter) {
        // A delimiter that ends the text stands before one more, empty line.
        if (pos + 1 == text.size()) Add(String());
        // Passes one comma and the blanks after it; a second comma is left for the next turn.
        do {
          ++pos;
        } while (pos < text.size() && IsBlank(text[pos]));
      }
    }
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

// SetUpdateState runs before the count goes up, so if it raises no update is open and no EndUpdate
// is due. The callers here therefore call this outside their try blocks.
void TStrings::BeginUpdate() {
  if (update_count_ == 0) SetUpdateState(true);
  ++update_count_;
}

// A call with no update open is ignored. The count drops before SetUpdateState, so a list that
// holds back notices by the count can send its final one.
void TStrings::EndUpdate() {
  if (update_count_ == 0) return;
  --update_count_;
  if (update_count_ == 0) SetUpdateState(false);
}

void TStrings::SetUpdateState(bool) {}

int TStrings::CompareStrings(std::u16string_view a, std::u16string_view b) const { return AnsiCompareText(a, b); }

}  // namespace vcl
