// CFileList: its text as entries are added and filtered, its two byte forms with the
// status room, the iterator over the engine's returned lists, and the display form.
#include "backup/eventhook/file_list.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "backup/eventhook/testing/handler_root.h"
#include "classlib/exceptions.h"
#include "classlib/result_exception.h"
#include "classlib/testing/library_environment.h"
#include "classlib/text/charset/charset_exceptions.h"
#include "platform/win32/testing/temp_root.h"

namespace {

// Initialising this constant registers the library environment before main runs, so it is set up
// ahead of the first test; googletest owns the object.
const ::testing::Environment* const kLibrary = ::testing::AddGlobalTestEnvironment(new vq::testing::LibraryEnvironment);

// Naming the encoding keeps the expected texts independent of the default one.
std::string utf8(const vq::String& text) { return text.getBytes(u"UTF-8"); }

std::string textOf(const CFileList& list) { return utf8(list.getText()); }

struct Entry {
  std::string name;
  uint16_t status;
  bool operator==(const Entry&) const = default;
};

// Lets googletest print an entry as name/status when a comparison fails.
std::ostream& operator<<(std::ostream& out, const Entry& e) { return out << e.name << "/" << e.status; }

// Each walk also checks the state before the first step: a null name of length 0.
std::vector<Entry> walk(const std::string& bytes) {
  std::vector<Entry> entries;
  CFileList::CBytesIter it(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int32_t>(bytes.size()));
  EXPECT_EQ(it.getName(), nullptr);
  EXPECT_EQ(it.getNameLength(), 0);
  while (it.next()) entries.push_back({std::string(it.getName(), size_t(it.getNameLength())), it.getStatus()});
  return entries;
}

// Walks a copy of the default-encoding bytes; the temporary string lives until the inner walk has
// returned, as the iterator needs.
std::vector<Entry> walk(CFileList& list) {
  return walk(std::string(reinterpret_cast<const char*>(list.getData()), size_t(list.getDataLength())));
}

TEST(CFileListTest, AnEmptyListHasNoBytesAndNoEntries) {
  CFileList list;
  EXPECT_TRUE(list.isEmpty());
  EXPECT_EQ(list.getDataLength(), 0);
  EXPECT_EQ(list.getUtf8Length(), 0);
  // Room is counted per entry, so 0 entries times 9 adds nothing.
  list.setStatusRoom(9);
  EXPECT_EQ(list.getUtf8Length(), 0);
  EXPECT_TRUE(walk(list).empty());
  // A text of one character still counts as empty.
  list.addList("\"");
  // The text begins with a quote and is therefore kept as it is, one character long.
  EXPECT_EQ(textOf(list), "\"");
  EXPECT_TRUE(list.isEmpty());
}

TEST(CFileListTest, AddListQuotesPlainNamesAndKeepsReturnedLists) {
  struct Case {
    std::vector<std::string> added;
    std::string text;
  };
  // The strings of a case are added in turn to one list. In the fifth, a and c,d are quoted while
  // "b"5 goes in unchanged, with a comma before each later addition.
  const Case cases[] = {
      {{"a,b"}, R"("a","b")"},
      {{"a, b"}, R"("a"," b")"},
      {{"x"}, R"("x")"},
      {{R"("C:\DATA\A.DAT"12,"C:\DATA\B.DAT")"}, R"("C:\DATA\A.DAT"12,"C:\DATA\B.DAT")"},
      {{"a", R"("b"5)", "c,d"}, R"("a","b"5,"c","d")"},
      {{"a,,b"}, R"("a","","b")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    CFileList list;
    for (const std::string& text : c.added) list.addList(text.c_str());
    EXPECT_EQ(textOf(list), c.text);
  }
  // Only `length` bytes are taken.
  CFileList list;
  // The cut falls before the comma, so only one name is seen.
  list.addList("ab,cd", 2);
  EXPECT_EQ(textOf(list), R"("ab")");
}

TEST(CFileListTest, IteratorReadsNamesAndBoundedStatuses) {
  using namespace std::string_literals;
  struct Case {
    // A std::string rather than a C string, because one case contains a zero byte. That byte ends
    // the search for a status, so the 7 behind it is not read and ab gets 0.
    std::string bytes;
    std::vector<Entry> entries;
  };
  const Case cases[] = {
      {R"("C:\DATA\A.DAT"12,"C:\DATA\B.DAT")", {{R"(C:\DATA\A.DAT)", 12}, {R"(C:\DATA\B.DAT)", 0}}},
      // Fewer than two bytes between the quotes: skipped.
      {R"("","a","bc")", {{"bc", 0}}},
      {R"("ab" 7 ,"cd")", {{"ab", 7}, {"cd", 0}}},
      {"\"ab\"\0 7,\"cd\"3"s, {{"ab", 0}, {"cd", 3}}},
      {R"("ab"x"cd")", {{"ab", 0}, {"cd", 0}}},
      {R"("ab","cd)", {{"ab", 0}}},
      {R"(no quotes)", {}},
      {R"(")", {}},
      // A long run of digits is read as its first five, saturated at 65535.
      {R"("ab"12345678901234567890,"cd"99999,"ef"65535,"gh"00042)",
       {{"ab", 12345}, {"cd", 65535}, {"ef", 65535}, {"gh", 42}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(walk(c.bytes), c.entries);
  }
}

TEST(CFileListTest, ReturnedListIteratesWithItsStatuses) {
  CFileList list;
  list.addList(R"("C:\DATA\A.DAT"12,"C:\DATA\B.DAT")");
  EXPECT_EQ(textOf(list), R"("C:\DATA\A.DAT"12,"C:\DATA\B.DAT")");
  // The statuses are part of the text, so they survive encoding and are found again by the
  // iterator.
  EXPECT_EQ(walk(list), (std::vector<Entry>{{R"(C:\DATA\A.DAT)", 12}, {R"(C:\DATA\B.DAT)", 0}}));
}

TEST(CFileListTest, AddFileKeepsOnlyPathsWithADriveLetter) {
  // The path expansion reads this variable, turning the fourth case into C:\SUB\A.DAT. It is
  // process-wide, hence the unsetenv at the end.
  setenv("SWEH_FILE_LIST_TEST", "SUB", 1);
  struct Case {
    const char* path;
    const char* text;  // after adding the path to an empty list
  };
  const Case cases[] = {
      {R"(C:\DATA\A.DAT)", R"("C:\DATA\A.DAT")"},
      {R"("C:\DATA\A.DAT")", R"("C:\DATA\A.DAT")"},
      {R"(C:/DATA/A.DAT)", R"("C:\DATA\A.DAT")"},
      {R"(C:\%SWEH_FILE_LIST_TEST%\A.DAT)", R"("C:\SUB\A.DAT")"},
      {R"(DATA\A.DAT)", ""},
      {R"(\DATA\A.DAT)", ""},
      {R"(\\SERVER\SHARE\A.DAT)", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // A fresh list per case makes a dropped path visible as an empty text.
    CFileList list;
    list.addFile(c.path);
    EXPECT_EQ(textOf(list), c.text);
  }
  CFileList list;
  list.addFile(R"(C:\A)");
  // The dropped path in the middle must not leave a stray comma between its neighbours.
  list.addFile(R"(relative)");
  list.addFile(R"(D:\B)");
  EXPECT_EQ(textOf(list), R"("C:\A","D:\B")");
  unsetenv("SWEH_FILE_LIST_TEST");
}

TEST(CFileListTest, AddFilePassesPathErrorsOnWithTheListUnchanged) {
  CFileList list;
  list.addFile(R"(C:\A)");
  // Two letters before the colon are refused by an exception, unlike a relative path, which is
  // dropped silently.
  EXPECT_THROW(list.addFile(R"(CC:\A)"), vq::InvalidPathException);
  // An expansion that does not fit in 261 characters is never cut to a shorter path.
  setenv("SWEH_FILE_LIST_LONG", std::string(300, 'x').c_str(), 1);
  // Caught by hand instead of with EXPECT_THROW so that the result code can be checked as well.
  try {
    list.addFile(R"(C:\%SWEH_FILE_LIST_LONG%\A.DAT)");
    ADD_FAILURE() << "no exception";
  } catch (const vq::ResultException& e) {
    EXPECT_EQ(uint32_t(e.getResult()), 0x80004009u);
  }
  unsetenv("SWEH_FILE_LIST_LONG");
  // Neither failed call may have added an entry or a comma.
  EXPECT_EQ(textOf(list), R"("C:\A")");
}

TEST(CFileListTest, RemoveDuplicatesKeepsTheFirstUpperCased) {
  CFileList list;
  // addList leaves case alone, so the upper case in the result comes from removeDuplicates.
  list.addList(R"(c:\a,C:\A)");
  list.removeDuplicates();
  EXPECT_EQ(textOf(list), R"("C:\A")");

  CFileList mixed;
  // The third path repeats the first and the fifth repeats the second, apart from case; B, A and C
  // remain in order of first appearance.
  for (const char* path : {R"(c:\b)", R"(C:\A)", R"(c:\B)", R"(c:\c)", R"(C:\a)"}) mixed.addFile(path);
  mixed.removeDuplicates();
  EXPECT_EQ(textOf(mixed), R"("C:\B","C:\A","C:\C")");
}

TEST(CFileListTest, RemoveAllDropsWhatTheOtherHoldsInAnyCase) {
  CFileList list;
  for (const char* path : {R"(c:\a)", R"(c:\b)", R"(c:\c)"}) list.addFile(path);
  CFileList other;
  // The second path is in `other` only and must have no effect on the result.
  for (const char* path : {R"(C:\B)", R"(c:\x)"}) other.addFile(path);
  list.removeAll(&other);
  EXPECT_EQ(textOf(list), R"("C:\A","C:\C")");
  // With itself as the other list, every entry is found in the set and none is kept.
  list.removeAll(&list);
  EXPECT_TRUE(list.isEmpty());
}

TEST(CFileListTest, AssignSharesTheTextButNotLaterChanges) {
  CFileList first;
  first.addFile(R"(C:\A)");
  CFileList second;
  second.addFile(R"(C:\B)");
  // The earlier entry C:\B is replaced, not added to.
  second.assign(&first);
  EXPECT_EQ(textOf(second), R"("C:\A")");
  first.addFile(R"(C:\C)");
  EXPECT_EQ(textOf(second), R"("C:\A")");
  // The walk makes `second` build its own bytes, which shows that they follow the assigned text.
  EXPECT_EQ(walk(second), (std::vector<Entry>{{R"(C:\A)", 0}}));
}

TEST(CFileListTest, StatusRoomAddsZeroBytesPerEntryToTheUtf8FormOnly) {
  CFileList list;
  // The third name holds a letter of two UTF-8 bytes, so byte and character counts differ.
  for (const char* path : {R"(C:\DATA\A.DAT)", R"(C:\DATA\B.DAT)", "C:\\DATA\\\xC3\x84.DAT"}) list.addFile(path);
  const std::string text = textOf(list);
  const int32_t encoded = list.getUtf8Length();
  EXPECT_EQ(encoded, int32_t(text.size()));
  list.setStatusRoom(9);
  // Three entries times 9 bytes. ASSERT stops the test here, since the substr calls below need at
  // least the length of the text.
  ASSERT_EQ(list.getUtf8Length(), encoded + 27);
  const std::string bytes(reinterpret_cast<const char*>(list.getUtf8Data()), size_t(list.getUtf8Length()));
  EXPECT_EQ(bytes.substr(0, text.size()), text);
  EXPECT_EQ(bytes.substr(text.size()), std::string(27, '\0'));
  // The default-encoding form gets no room. The equality also needs the default encoding to take
  // as many bytes for these names as UTF-8 does.
  EXPECT_EQ(list.getDataLength(), encoded);
  list.setStatusRoom(0);
  EXPECT_EQ(list.getUtf8Length(), encoded);
}

TEST(CFileListTest, ByteFormsAreBuiltOncePerChange) {
  CFileList list;
  list.addFile(R"(C:\A)");
  const uint8_t* data = list.getData();
  const uint8_t* utf8 = list.getUtf8Data();
  // Nothing has changed since the getters ran, so this call must keep the same buffers.
  list.build();
  EXPECT_EQ(list.getData(), data);
  EXPECT_EQ(list.getUtf8Data(), utf8);
  list.addFile(R"(C:\B)");
  // The old buffer is still held while build() fills the new one, so the two addresses cannot
  // coincide.
  EXPECT_NE(list.getData(), data);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(list.getData()), size_t(list.getDataLength())),
            R"("C:\A","C:\B")");
}

TEST(CFileListTest, EncodeRaisesForAnUnknownEncoding) {
  CFileList list;
  list.addFile(R"(C:\A)");
  vq::Reference<vq::util::RWByteBuffer> buffer(new vq::util::RWByteBuffer());
  int32_t length = -1;
  EXPECT_THROW(list.encode(buffer.get(), &length, u"NO-SUCH-ENCODING"), vq::text::charset::UnknownEncodingException);
  list.encode(buffer.get(), &length, u"UTF-16LE");
  // The text "C:\A" has 6 characters with its quotes, at two bytes each and without a byte order
  // mark.
  EXPECT_EQ(length, 2 * 6);
}

constexpr char kReturned[] = R"("C:\DATA\A.DAT"12,"C:\DATA\B.DAT")";

TEST(CFileListDisplayTest, ShowsTheStatusWithItsLabel) {
  // Declared before the list, so the root is still in place when the list is destroyed. With it
  // the label resolves to Status.
  sweh::testing::HandlerRoot root;
  CFileList list;
  list.addList(kReturned);
  EXPECT_EQ(utf8(list.toDisplayString()), "\r\n\"C:\\DATA\\A.DAT\" (Status 12),\r\n\"C:\\DATA\\B.DAT\"");
}

TEST(CFileListDisplayTest, ShowsTheBareNumberWithoutTheBundle) {
  // Under this root the label comes back empty, so only the number is shown.
  vqwin::testing::TempRoot root;
  CFileList list;
  list.addList(kReturned);
  EXPECT_EQ(utf8(list.toDisplayString()), "\r\n\"C:\\DATA\\A.DAT\" (12),\r\n\"C:\\DATA\\B.DAT\"");
  // Without entries there is not even a leading line break.
  EXPECT_EQ(utf8(CFileList().toDisplayString()), "");
}

}  // namespace
