/*
 * Tests the string list through its public calls: sorted adds and look-ups, name=value lines, the
 * Text and CommaText forms, objects, change notices, dispatch to a derived list, and odd input.
 * Most tests build a small list, change it, and compare all its lines through LinesOf, so a
 * misplaced or extra line shows as well as a missing one. The expected orders and indexes follow
 * from the default comparison, which ignores case, unless a test turns CaseSensitive on.
 */
#include "platform/vcl/classes/string_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "platform/vcl/classes/persistent.h"
#include "platform/vcl/rtl/exceptions.h"

namespace vcl {
namespace {

using Lines = std::vector<String>;

Lines LinesOf(const TStrings& list) {
  Lines out;
  for (int32_t i = 0; i < list.Count(); ++i) out.push_back(list.Strings(i));
  return out;
}

// Fills an unsorted list, so the lines stay in the order given until a test sorts them.
Scoped<TStringList> ListOf(const Lines& lines) {
  Scoped<TStringList> list(New<TStringList>());
  for (const String& line : lines) list->Add(line);
  return list;
}

// The same three adds run under each setting. Ignoring case, "ABC" equals the held "abc":
// dupIgnore drops it, and dupAccept inserts it at the lower bound, index 0. When case counts the
// two differ, so dupIgnore keeps both, with "abc" ordered first.
TEST(StringListTest, SortedListsKeepDuplicatesByTheirComparison) {
  struct Case {
    bool case_sensitive;
    TDuplicates duplicates;
    Lines expected;
  };
  const Case cases[] = {
      {false, dupIgnore, {u"abc", u"xyz"}},
      {true, dupIgnore, {u"abc", u"ABC", u"xyz"}},
      {false, dupAccept, {u"ABC", u"abc", u"xyz"}},  // an equal line goes before those it equals
  };
  for (const Case& c : cases) {
    Scoped<TStringList> list(New<TStringList>());
    list->SetSorted(true);
    list->SetCaseSensitive(c.case_sensitive);
    list->SetDuplicates(c.duplicates);
    for (const char16_t* line : {u"xyz", u"abc", u"ABC"}) list->Add(line);
    EXPECT_EQ(LinesOf(*list), c.expected) << c.case_sensitive << " " << int{c.duplicates};
  }
}

// "ABC" counts as a duplicate of "abc" because case is ignored by default. Insert and Put are
// refused for being called on a sorted list at all, whatever the index or text, and the last check
// shows that none of the three refusals left a trace.
TEST(StringListTest, DupErrorRaisesAndSortedRefusesInsert) {
  Scoped<TStringList> list(New<TStringList>());
  list->SetSorted(true);
  list->SetDuplicates(dupError);
  list->Add(u"abc");
  EXPECT_THROW(list->Add(u"ABC"), EListError);
  EXPECT_THROW(list->Insert(0, u"b"), EListError);
  EXPECT_THROW(list->Put(0, u"b"), EListError);
  EXPECT_EQ(LinesOf(*list), Lines{u"abc"});
}

// Sorting gives alpha, charlie, delta. "bravo" belongs before charlie, so its index is 1; "zulu"
// follows every line, so its index is 3, the count, which is a place to insert and not a line to
// read.
TEST(StringListTest, FindAnswersTheInsertionIndexWhenAbsent) {
  Scoped<TStringList> list = ListOf({u"delta", u"alpha", u"charlie"});
  list->SetSorted(true);
  int32_t index = -1;
  EXPECT_FALSE(list->Find(u"bravo", index));
  EXPECT_EQ(index, 1);
  EXPECT_FALSE(list->Find(u"zulu", index));
  EXPECT_EQ(index, 3);
  EXPECT_TRUE(list->Find(u"CHARLIE", index));
  EXPECT_EQ(index, 1);
  EXPECT_EQ(list->IndexOf(u"Delta"), 2);
  EXPECT_EQ(list->IndexOf(u"bravo"), -1);
}

// "plain" has no '=' and so has neither name nor value, while "=alone" is a name=value line whose
// name is empty. The second half changes the list step by step: "X" is replaced in place at index
// 1, "New" is appended at index 4, and an empty value removes the line "X", or does nothing when
// the name is absent.
TEST(StringListTest, NameValueLines) {
  Scoped<TStringList> list = ListOf({u"USER NAME=SYSADM", u"X=1", u"plain", u"=alone"});
  EXPECT_EQ(list->IndexOfName(u"user name"), 0);
  EXPECT_EQ(list->Names(0), u"USER NAME");
  EXPECT_EQ(list->ValueFromIndex(0), u"SYSADM");
  EXPECT_EQ(list->Values(u"user name"), u"SYSADM");
  EXPECT_EQ(list->Values(u"x"), u"1");
  EXPECT_EQ(list->Names(2), u"");
  EXPECT_EQ(list->ValueFromIndex(2), u"");
  EXPECT_EQ(list->Values(u"plain"), u"");
  EXPECT_EQ(list->Names(3), u"");
  EXPECT_EQ(list->ValueFromIndex(3), u"alone");
  list->SetValues(u"X", u"2");
  EXPECT_EQ(list->Strings(1), u"X=2");
  list->SetValues(u"New", u"v");
  EXPECT_EQ(list->Strings(4), u"New=v");
  list->SetValues(u"X", u"");
  EXPECT_EQ(LinesOf(*list), (Lines{u"USER NAME=SYSADM", u"plain", u"=alone", u"New=v"}));
  list->SetValues(u"missing", u"");
  EXPECT_EQ(list->Count(), 4);
}

// CR followed by LF is one line end, but LF followed by CR is two, so "a\n\rb" holds an empty line
// in the middle. A line end closes a line and does not open another: "a\rb\r\n" is two lines and
// "\r\n" alone is one empty line.
TEST(StringListTest, TextSplitsOnEveryLineEndAndWritesCrLf) {
  struct Case {
    std::u16string text;
    Lines lines;
  };
  const Case cases[] = {
      {u"a\r\nb\nc", {u"a", u"b", u"c"}},
      {u"a\rb\r\n", {u"a", u"b"}},
      {u"a\n\nb", {u"a", u"", u"b"}},
      {u"a\n\rb", {u"a", u"", u"b"}},
      {u"", {}},
      {u"\r\n", {u""}},
  };
  for (const Case& c : cases) {
    Scoped<TStringList> list(New<TStringList>());
    list->SetText(c.text);
    EXPECT_EQ(LinesOf(*list), c.lines);
  }
  Scoped<TStringList> list(New<TStringList>());
  list->SetText(u"a\r\nb\nc");
  EXPECT_EQ(list->Text(), u"a\r\nb\r\nc\r\n");
}

// `written` is what CommaText gives back, which need not be the input: blanks that separated lines
// become commas, and quotes that are not needed go. The pair of quotes and the empty text differ,
// one empty line against no line.
TEST(StringListTest, CommaTextQuotesAndSplits) {
  struct Case {
    std::u16string text;
    Lines lines;
    std::u16string written;
  };
  const Case cases[] = {
      {uR"(a,"b c","d""e")", {u"a", u"b c", u"d\"e"}, uR"(a,"b c","d""e")"},
      {u"a b  c", {u"a", u"b", u"c"}, u"a,b,c"},
      {u" a , b ", {u"a", u"b"}, u"a,b"},
      {u"a,", {u"a", u""}, u"a,"},
      {u"a,,b", {u"a", u"", u"b"}, u"a,,b"},
      {uR"("")", {u""}, uR"("")"},
      {uR"("open)", {u"open"}, u"open"},
      {u"", {}, u""},
  };
  for (const Case& c : cases) {
    Scoped<TStringList> list(New<TStringList>());
    list->SetCommaText(c.text);
    EXPECT_EQ(LinesOf(*list), c.lines) << std::string(c.text.begin(), c.text.end());
    EXPECT_EQ(list->CommaText(), c.written) << std::string(c.text.begin(), c.text.end());
  }
}

// The objects are added out of order, so a sort that moved the texts alone would leave the wrong
// pointer at index 0. Assign then replaces "old" and copies the pointers, not the objects they
// point to.
TEST(StringListTest, ObjectsFollowTheirLinesThroughSortingAndAssign) {
  Scoped<TObject> one(New<TObject>()), two(New<TObject>()), three(New<TObject>());
  Scoped<TStringList> list(New<TStringList>());
  list->AddObject(u"c", three.get());
  list->AddObject(u"a", one.get());
  list->AddObject(u"b", two.get());
  list->SetSorted(true);
  EXPECT_EQ(LinesOf(*list), (Lines{u"a", u"b", u"c"}));
  EXPECT_EQ(list->Objects(0), one.get());
  EXPECT_EQ(list->Objects(2), three.get());
  EXPECT_EQ(list->IndexOfObject(two.get()), 1);

  Scoped<TStringList> copy = ListOf({u"old"});
  copy->Assign(list.get());
  EXPECT_EQ(LinesOf(*copy), LinesOf(*list));
  EXPECT_EQ(copy->Objects(1), two.get());
}

// Each change gets a fresh list and must leave it whole. SetText is the case to watch, as it
// clears before it adds: the veto has to come from its BeginUpdate, before the Clear. For the
// sort, the Sorted flag must stay false too.
TEST(StringListTest, AnOnChangingThatRaisesVetoesEachChange) {
  const std::pair<const char*, std::function<void(TStringList&)>> changes[] = {
      {"Add", [](TStringList& l) { l.Add(u"new"); }},
      {"Delete", [](TStringList& l) { l.Delete(0); }},
      {"SetValues", [](TStringList& l) { l.SetValues(u"k", u"changed"); }},
      {"SetValues empty", [](TStringList& l) { l.SetValues(u"k", u""); }},
      {"Clear", [](TStringList& l) { l.Clear(); }},
      {"Text", [](TStringList& l) { l.SetText(u"x\ny"); }},
      {"Sort", [](TStringList& l) { l.SetSorted(true); }},
  };
  for (const auto& [name, change] : changes) {
    Scoped<TStringList> list = ListOf({u"k=v", u"b", u"a"});
    int changed = 0;
    // Set after ListOf has filled the list, since the adds there would raise as well.
    list->OnChanging = [](TObject*) { throw EAbort(u"veto"); };
    list->OnChange = [&](TObject*) { ++changed; };
    EXPECT_THROW(change(*list), EAbort) << name;
    EXPECT_EQ(LinesOf(*list), (Lines{u"k=v", u"b", u"a"})) << name;
    EXPECT_EQ(changed, 0) << name;
    EXPECT_FALSE(list->Sorted()) << name;
  }
}

// The counts in the trace show the timing: the first add is announced at 0 lines and reported at
// 1. Within the nested updates nothing more is recorded until the outer EndUpdate, when "b" and
// "k=v" are left, hence "change 2".
TEST(StringListTest, NoticesRunAroundEachChangeButNotInsideAnUpdate) {
  Scoped<TStringList> list(New<TStringList>());
  std::vector<std::string> trace;
  list->OnChanging = [&](TObject* sender) {
    EXPECT_EQ(sender, list.get());
    trace.push_back("changing " + std::to_string(list->Count()));
  };
  list->OnChange = [&](TObject*) { trace.push_back("change " + std::to_string(list->Count())); };
  list->Add(u"a");
  EXPECT_EQ(trace, (std::vector<std::string>{"changing 0", "change 1"}));
  trace.clear();
  list->BeginUpdate();
  list->BeginUpdate();
  // Taken after both BeginUpdate calls, so it includes the notice the outer one sends.
  const size_t at_begin = trace.size();
  list->Add(u"b");
  list->Delete(0);
  list->SetValues(u"k", u"v");
  list->EndUpdate();
  EXPECT_EQ(trace.size(), at_begin);
  list->EndUpdate();
  EXPECT_EQ(trace.back(), "change 2");
}

// A list that types its objects and owns them, as a derived list does.
class TOwningList : public TStringList {
 public:
  using inherited = TStringList;
  // Counts the calls, to show that Objects on the base reaches this override.
  TObject* GetObject(int32_t index) const override {
    ++get_calls;
    return inherited::GetObject(index);
  }
  // The object is fetched before the line goes, and through the inherited GetObject, so the fetch
  // does not count in `get_calls`.
  void Delete(int32_t index) override {
    Free(inherited::GetObject(index));
    inherited::Delete(index);
  }
  mutable int get_calls = 0;
};

TEST(StringListTest, TheVirtualsOfADerivedListAreReachedThroughTheBase) {
  Scoped<TOwningList> list(New<TOwningList>());
  list->AddObject(u"k=v", New<TObject>());
  list->AddObject(u"other", New<TObject>());
  TStrings& strings = *list;
  EXPECT_NE(strings.Objects(0), nullptr);
  EXPECT_EQ(list->get_calls, 1);
  strings.SetValues(u"k", u"");  // through the derived Delete, which frees the object
  // "other" has moved to index 0 by now, because the line before it was deleted.
  strings.Delete(0);
  EXPECT_EQ(strings.Count(), 0);
}

// Neither a plain TPersistent nor null casts to TStrings, so both go on to the inherited Assign,
// which raises.
TEST(StringListTest, AssignFromAnUnrelatedClassRaises) {
  Scoped<TStringList> list(New<TStringList>());
  Scoped<TPersistent> other(New<TPersistent>());
  try {
    list->Assign(other.get());
    FAIL() << "no raise";
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), u"Cannot assign a TPersistent to a TStringList");
  }
  EXPECT_THROW(list->Assign(nullptr), EConvertError);
}

}  // namespace
}  // namespace vcl

namespace vcl {
namespace {

// Every text goes through both parsers. Either may raise, but a list that comes out must survive a
// trip through CommaText unchanged and then sort. The text with NUL units is given its length, as
// the constructor would otherwise stop at the first of them.
TEST(StringListTest, HostileTextsGiveAListOrAnException) {
  const String huge_line(1 << 20, u'x');
  const struct {
    const char* name;
    String text;
  } cases[] = {
      {"quote never closed", uR"(a,"never closed, b)"},
      {"commas", String(100000, u',')},
      {"1 MiB line", huge_line},
      {"lone surrogates", String(u"\xD800=\xDC00,\xDFFF\r\n\xD800")},
      {"equals alone", u"="},
      {"NUL units", String(u"a\0=b\0,\0\"\0\"", 11)},
  };
  for (const auto& c : cases) {
    for (bool comma : {false, true}) {
      Scoped<TStringList> list(New<TStringList>());
      try {
        if (comma) {
          list->SetCommaText(c.text);
        } else {
          list->SetText(c.text);
        }
        for (int32_t i = 0; i < std::min(list->Count(), 100); ++i) {  // each look-up walks the list
          list->IndexOfName(list->Names(i));
          list->ValueFromIndex(i);
        }
        Scoped<TStringList> again(New<TStringList>());
        again->SetCommaText(list->CommaText());
        EXPECT_EQ(LinesOf(*again), LinesOf(*list)) << c.name << " " << comma;
        list->SetSorted(true);
      } catch (const Exception&) {
        // a refusal is an answer
      }
    }
  }
  Scoped<TStringList> commas(New<TStringList>());
  commas->SetCommaText(String(100000, u','));
  // Each comma closes an empty line and the last one also stands before another, hence one line
  // more than commas.
  EXPECT_EQ(commas->Count(), 100001);
  Scoped<TStringList> alone(New<TStringList>());
  // A lone '=' is a line with an empty name, so looking up the empty name finds it.
  alone->SetText(u"=");
  EXPECT_EQ(alone->Names(0), u"");
  EXPECT_EQ(alone->IndexOfName(u""), 0);
}

}  // namespace
}  // namespace vcl
