// The pure parts of opening a database: the classification of a database text, the
// export's server and database split over recording callables, the credential split
// and the column-sequence name.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "recmgr/column_sequence_name.h"
#include "recmgr/database_location.h"
#include "recmgr/login_split.h"
#include "recmgr/open_database_text.h"
#include "recmgr/server_locations.h"

namespace {

// Checks every field of the classification for one text of each shape. The server passed in is
// "given", so a local path shows by answering this computer's name instead.
TEST(DatabaseTextClass, TextsAreLocalPathsPathsOrNames) {
  struct Case {
    std::string text;
    DatabaseTextKind kind;
    std::string name, server, pathServer, prefix;
  };
  const std::string host = ThisComputerName();
  // 20 characters are still a name and 21 make a path, even without any separator in the text.
  const std::string long21(21, 'x');
  const std::string long20(20, 'x');
  // The prefix column shows its rule: "\\SRV\C$\DB" is cut after the "$", "C:\DB1" after the ":",
  // and "\\SRV\SHARE\DB" has neither, so what stands before its first "\" is empty. The text with
  // forward slashes is a path by its length of 24 alone. A leading "@" is dropped before the kind
  // is decided, as "@.\DB1" shows.
  const Case cases[] = {
      {".\\DB1", DatabaseTextKind::kLocalPath, "", host, "", ""},
      {"\\DB1", DatabaseTextKind::kLocalPath, "", host, "", ""},
      {"\\\\SRV\\C$\\DB", DatabaseTextKind::kPath, "\\\\SRV\\C$\\DB", "given", "SRV", "\\\\SRV\\C$"},
      {"\\\\SRV\\SHARE\\DB", DatabaseTextKind::kPath, "\\\\SRV\\SHARE\\DB", "given", "SRV", ""},
      {"C:\\DB1", DatabaseTextKind::kPath, "C:\\DB1", "given", "", "C:"},
      {long21, DatabaseTextKind::kPath, long21, "given", "", ""},
      {"a/b/c/d/e/f/g/h/i/j/k\\DB", DatabaseTextKind::kPath, "a/b/c/d/e/f/g/h/i/j/k\\DB", "given", "",
       "a/b/c/d/e/f/g/h/i/j/k"},
      {"DB1", DatabaseTextKind::kName, "DB1", "given", "", ""},
      {long20, DatabaseTextKind::kName, long20, "given", "", ""},
      {"@DB1", DatabaseTextKind::kName, "DB1", "given", "", ""},
      {"@.\\DB1", DatabaseTextKind::kLocalPath, "", host, "", ""},
      {"", DatabaseTextKind::kName, "", "given", "", ""},
  };
  for (const Case& c : cases) {
    DatabaseTextClass out = RecmgrClassifyDatabaseText(c.text.c_str(), "given");
    EXPECT_EQ(out.kind, c.kind) << c.text;
    EXPECT_EQ(out.name, c.name) << c.text;
    EXPECT_EQ(out.server, c.server) << c.text;
    EXPECT_EQ(out.pathServer, c.pathServer) << c.text;
    EXPECT_EQ(out.prefix, c.prefix) << c.text;
  }
  // A server text of 70 characters is cut to its first 64.
  EXPECT_EQ(RecmgrClassifyDatabaseText("DB1", std::string(70, 's').c_str()).server.size(), 64u);
}

// Records the calls of RecmgrOpenDatabaseText.
struct Recorder {
  std::vector<std::string> calls;
  // Returned by each resolve call. The area is filled with "HOST" even when this is a failure, so
  // a test can tell whether the code wrongly uses the server of a failed resolve.
  int32_t resolveAnswer = 0;
  // Answers for successive open calls, taken from the front; once they run out, each open succeeds
  // with 0.
  std::vector<int32_t> openAnswers;
  RecmgrResolveCall resolve() {
    // The callable keeps a pointer to this recorder, which must therefore outlive the call it is
    // passed to.
    return [this](const char* location, RecmgrResolvedLocation* result) {
      calls.push_back(std::string("resolve ") + location + " " + std::to_string(result->areaSize));
      std::snprintf(result->area, size_t(result->areaSize), "HOST");
      // The server points into the caller's area, so the name stays valid after the callable
      // returns.
      result->server = result->area;
      return resolveAnswer;
    };
  }
  RecmgrOpenCall open() {
    return [this](const char* server, const char* database) {
      calls.push_back(std::string("open ") + server + "|" + database);
      int32_t answer = openAnswers.empty() ? 0 : openAnswers.front();
      if (!openAnswers.empty()) openAnswers.erase(openAnswers.begin());
      return answer;
    };
  }
};

// A text with a TAB brings its own server and skips resolving. Without one, the name is resolved
// first and then opened on the server found.
TEST(OpenDatabaseText, AServerPartOpensOnceAndANameResolvesFirst) {
  Recorder withServer;
  EXPECT_EQ(RecmgrOpenDatabaseText("SRV1\tDB", withServer.resolve(), withServer.open()), 0);
  EXPECT_EQ(withServer.calls, (std::vector<std::string>{"open SRV1|DB"}));

  Recorder named;
  EXPECT_EQ(RecmgrOpenDatabaseText("DB1", named.resolve(), named.open()), 0);
  EXPECT_EQ(named.calls, (std::vector<std::string>{"resolve DB1 397", "open HOST|DB1"}));

  // A failed resolve leads to a single open with an empty server, and its answer is final: -4987
  // does not cause a second try here.
  Recorder unresolved;
  unresolved.resolveAnswer = -6;
  unresolved.openAnswers = {-4987};
  EXPECT_EQ(RecmgrOpenDatabaseText("DB1", unresolved.resolve(), unresolved.open()), -4987);
  EXPECT_EQ(unresolved.calls, (std::vector<std::string>{"resolve DB1 397", "open |DB1"}));

  // On a resolved server, -4987 leads to one more open with an empty server, and the answer of
  // that second open, -3059, is the one returned.
  Recorder refused;
  refused.openAnswers = {-4987, -3059};
  EXPECT_EQ(RecmgrOpenDatabaseText("DB1", refused.resolve(), refused.open()), -3059);
  EXPECT_EQ(refused.calls, (std::vector<std::string>{"resolve DB1 397", "open HOST|DB1", "open |DB1"}));

  Recorder longText;
  const std::string text(300, 'd');
  // 300 characters reach the open call cut to 255.
  EXPECT_EQ(RecmgrOpenDatabaseText(text.c_str(), longText.resolve(), longText.open()), 0);
  ASSERT_EQ(longText.calls.size(), 2u);
  EXPECT_EQ(longText.calls[1], "open HOST|" + std::string(255, 'd'));
}

TEST(LoginSplit, TheSecondPairFollowsThreeUnderscores) {
  struct Case {
    const char* text;
    const char* first;
    const char* second;
  };
  // The split is at the first "___", so "a___b___c" gives "a" and "b___c". A missing text counts
  // as empty and still terminates both buffers.
  for (const Case& c : {Case{"dbuser___login", "dbuser", "login"}, Case{"dbuser", "dbuser", ""},
                        Case{"___login", "", "login"}, Case{"a___b___c", "a", "b___c"}, Case{nullptr, "", ""}}) {
    char first[256], second[256];
    RecmgrSplitLogin(c.text, first, second);
    EXPECT_STREQ(first, c.first) << (c.text ? c.text : "none");
    EXPECT_STREQ(second, c.second) << (c.text ? c.text : "none");
  }
  // 256 bytes hold 255 characters and the terminator, so 300 characters must be cut rather than
  // run over.
  const std::string longText(300, 'u');
  char first[256], second[256];
  RecmgrSplitLogin(longText.c_str(), first, second);
  EXPECT_EQ(std::string(first), std::string(255, 'u'));
}

TEST(ColumnSequenceName, TableAndColumnOfOneToTwentyCharacters) {
  struct Case {
    const char* text;
    bool ok;
    const char* table;
    const char* column;
  };
  // One character over the 20 a part may have. It is a named variable because the case keeps only
  // a pointer to its text.
  const std::string tooLong = "@" + std::string(21, 't') + "|C";
  // Both parts must be present, with a leading "@" and exactly one "|": a second bar is refused,
  // not taken into the column.
  for (const Case& c : {Case{"@T|C", true, "T", "C"}, Case{"@T|", false, "", ""}, Case{"@T|C|X", false, "", ""},
                        Case{"@|C", false, "", ""}, Case{"@T", false, "", ""}, Case{"T|C", false, "", ""},
                        Case{tooLong.c_str(), false, "", ""}}) {
    char table[21] = {}, column[21] = {};
    EXPECT_EQ(RecmgrParseColumnSequenceName(c.text, table, column), c.ok) << c.text;
    // After a refusal the buffers are not compared, since only the answer counts then.
    if (c.ok) {
      EXPECT_STREQ(table, c.table);
      EXPECT_STREQ(column, c.column);
    }
  }
}

}  // namespace
