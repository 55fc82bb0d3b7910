// The identifier check with its exact texts, the reserved-word test over every word
// in its three spellings, and the type-name table.
#include <gtest/gtest.h>

#include <string>

#include "classlib/testing/library_environment.h"
#include "copybook/testing/parse_fixture.h"
#include "copybook/xml/reserved_words.h"
#include "copybook/xml/sax_xml_content_handler.h"
#include "copybook/xml/type_names.h"

namespace copybook::testing {
namespace {

// Registered while static objects are initialised, thus before the tests run. GoogleTest takes
// ownership of the environment, so nothing here deletes it.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new vq::testing::LibraryEnvironment);

// Calls the identifier check directly on a content handler, so no SAX reader is asked for.
class IdentifierTest : public ParseFixture {
 protected:
  IdentifierTest() : ParseFixture({.installData = true, .messageBundle = true, .saxReader = false}, false) {}

  // "accepted <name>" or "refused <message>", with the log line checked for a refusal.
  std::string check(const std::u16string& input) {
    // The handler writes its refusal into this string after construction, so the string is
    // declared first and outlives the handler.
    vq::String message;
    vq::Reference<CSaxXMLContentHandler> handler(new CSaxXMLContentHandler(message));
    vq::String name(input.c_str(), static_cast<int32_t>(input.size()));
    try {
      // The name is changed in place: a quoted name comes back without its outer quotes, and the
      // verdict is built from the changed text.
      EXPECT_EQ(handler->checkIdentifier(name), 1);
      return "accepted " + utf8(name);
    } catch (const vq::xml::sax::SaxException& e) {
      EXPECT_EQ(utf8(e.getDescription()), utf8(message));
      // Matches from the separator to the end of the line, so a longer message does not count. A
      // message logged twice fails just as one not logged at all.
      EXPECT_EQ(occurrences(log(), " | " + utf8(message) + "\n"), 1) << utf8(message);
      return "refused " + utf8(message);
    }
  }
};

// The cases also fix the order of the checks. END-EXEC is refused as a keyword, although its
// hyphen alone would make it invalid as in A-B. A name with an opening quote but no closing one is
// refused for its characters, not for its first letter.
TEST_F(IdentifierTest, AcceptsAndRefusesWithTheExactTexts) {
  // The two names lie on both sides of the length limit: 128 letters pass and 129 are refused.
  const std::u16string letters128(128, u'A');
  const std::u16string letters129(129, u'B');
  // Quoted names lose the outer quotes and each doubled quote inside becomes one, so "A""B" gives
  // A"B and four quotes in the middle give two. A single quote inside stays as it is. Quoting also
  // lifts the keyword and character rules, as "SELECT" and "a b-c" show.
  const struct {
    std::u16string name;
    std::string verdict;
  } cases[] = {
      {u"\"SELECT\"", "accepted SELECT"},
      {u"\"A\"\"B\"", "accepted A\"B"},
      {u"\"A\"\"\"\"B\"", "accepted A\"\"B"},
      {u"\"A\"B\"", "accepted A\"B"},
      {u"\"A\"\"\"", "accepted A\""},
      {u"\"a b-c\"", "accepted a b-c"},
      {u"SELECTED", "accepted SELECTED"},
      {u"END_EXEC", "accepted END_EXEC"},
      {u"A$B^C~D", "accepted A$B^C~D"},
      {u"x9", "accepted x9"},
      {letters128, "accepted " + std::string(128, 'A')},
      {u"\"\"", "accepted "},
      {u"select", "refused CB029 : Identifier name select cannot be a keyword."},
      {u"Year", "refused CB029 : Identifier name Year cannot be a keyword."},
      {u"Zone", "refused CB029 : Identifier name Zone cannot be a keyword."},
      {u"INDEX", "refused CB029 : Identifier name INDEX cannot be a keyword."},
      {u"END-EXEC", "refused CB029 : Identifier name END-EXEC cannot be a keyword."},
      {u"9LIVES", "refused CB028 : Identifier name 9LIVES should start with an alphabet."},
      {u"_X", "refused CB028 : Identifier name _X should start with an alphabet."},
      {u"\u00C9T\u00C9", "refused CB028 : Identifier name \xC3\x89T\xC3\x89 should start with an alphabet."},
      {u"CUST NAME", "refused CB012 :CUST NAME - contains invalid characters."},
      {u"A-B", "refused CB012 :A-B - contains invalid characters."},
      {u"\"ABC", "refused CB012 :\"ABC - contains invalid characters."},
      {u"\"", "refused CB012 :\" - contains invalid characters."},
      {letters129, "refused CB014 : Identifier length cannot exceed 20 characters. : " + std::string(129, 'B')},
      {u"", "refused CB014 : Identifier length cannot exceed 20 characters. : "},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(check(c.name), c.verdict) << utf8(vq::String(c.name.c_str(), int32_t(c.name.size())));
  }
}

// The list as the relational language reserves it, kept apart from the code's table.
constexpr const char16_t* kReserved[] = {
    u"ABSOLUTE", u"ACTION", u"ADA", u"ADD", u"ALL", u"ALLOCATE", u"ALTER", u"AND", u"ANY", u"ARE", u"AS", u"ASC",
    u"ASSERTION", u"AT", u"AUTHORIZATION", u"AVG", u"BEGIN", u"BETWEEN", u"BIT", u"BIT_LENGTH", u"BOTH", u"BY",
    u"CASCADE", u"CASCADED", u"CASE", u"CAST", u"CATALOG", u"CHAR", u"CHARACTER", u"CHARACTER_LENGTH",
    u"CHAR_LENGTH", u"CHECK", u"CLOSE", u"COALESCE", u"COLLATE", u"COLLATION", u"COLUMN", u"COMMIT", u"CONNECT",
    u"CONNECTION", u"CONSTRAINT", u"CONSTRAINTS", u"CONTINUE", u"CONVERT", u"CORRESPONDING", u"COUNT", u"CREATE",
    u"CROSS", u"CURRENT", u"CURRENT_DATE", u"CURRENT_TIME", u"CURRENT_TIMESTAMP", u"CURRENT_USER", u"CURSOR",
    u"DATE", u"DAY", u"DEALLOCATE", u"DEC", u"DECIMAL", u"DECLARE", u"DEFAULT", u"DEFERRABLE", u"DEFERRED",
    u"DELETE", u"DESC", u"DESCRIBE", u"DESCRIPTOR", u"DIAGNOSTICS", u"DISCONNECT", u"DISTINCT", u"DOMAIN",
    u"DOUBLE", u"DROP", u"ELSE", u"END", u"END-EXEC", u"ESCAPE", u"EXCEPT", u"EXCEPTION", u"EXEC", u"EXECUTE",
    u"EXISTS", u"EXTERNAL", u"EXTRACT", u"FALSE", u"FETCH", u"FIRST", u"FLOAT", u"FOR", u"FOREIGN", u"FORTRAN",
    u"FOUND", u"FROM", u"FULL", u"GET", u"GLOBAL", u"GO", u"GOTO", u"GRANT", u"GROUP", u"HAVING", u"HOUR",
    u"IDENTITY", u"IMMEDIATE", u"IN", u"INCLUDE", u"INDEX", u"INDICATOR", u"INITIALLY", u"INNER", u"INPUT",
    u"INSERT", u"INT", u"INTEGER", u"INTERSECT", u"INTERVAL", u"INTO", u"IS", u"ISOLATION", u"JOIN", u"KEY",
    u"LANGUAGE", u"LAST", u"LEADING", u"LEVEL", u"LIKE", u"LOCAL", u"LOWER", u"MATCH", u"MAX", u"MIN", u"MINUTE",
    u"MODULE", u"MONTH", u"NAMES", u"NATIONAL", u"NATURAL", u"NCHAR", u"NEXT", u"NO", u"NONE", u"NOT", u"NULL",
    u"NULLIF", u"NUMERIC", u"OCTET_LENGTH", u"OF", u"ON", u"ONLY", u"OPEN", u"OPTION", u"OR", u"ORDER", u"OUTER",
    u"OUTPUT", u"OVERLAPS", u"PAD", u"PARTIAL", u"PASCAL", u"PLI", u"POSITION", u"PRECISION", u"PREPARE",
    u"PRESERVE", u"PRIMARY", u"PRIOR", u"PRIVILEGES", u"PROCEDURE", u"PUBLIC", u"READ", u"REAL", u"REFERENCES",
    u"RELATIVE", u"RESTRICT", u"REVOKE", u"RIGHT", u"ROWS", u"SCHEMA", u"SCROLL", u"SECOND", u"SECTION", u"SELECT",
    u"SESSION", u"SESSION_USER", u"SET", u"SIZE", u"SMALLINT", u"SOME", u"SPACE", u"SQL", u"SQLCA", u"SQLCODE",
    u"SQLERROR", u"SQLSTATE", u"SQLWARNING", u"SUBSTRING", u"SUM", u"SYSTEM_USER", u"TABLE", u"TEMPORARY", u"THEN",
    u"TIME", u"TIMESTAMP", u"TIMEZONE_HOUR", u"TIMEZONE_MINUTE", u"TO", u"TRAILING", u"TRANSACTION", u"TRANSLATE",
    u"TRANSLATION", u"TRIM", u"TRUE", u"UNION", u"UNIQUE", u"UNKNOWN", u"UPDATE", u"UPPER", u"USAGE", u"USER",
    u"USING", u"VALUE", u"VALUES", u"VARCHAR", u"VARYING", u"VIEW", u"WHEN", u"WHENEVER", u"WHERE", u"WITH",
    u"WORK", u"WRITE", u"YEAR", u"ZONE"};

TEST_F(IdentifierTest, EveryReservedWordIsRefusedInEachSpellingAndNoneWithALetterAppended) {
  // Catches a word lost from or added to the list above by accident; change the number together
  // with the list.
  EXPECT_EQ(std::size(kReserved), 233u);
  for (const char16_t* word : kReserved) {
    std::u16string upper(word);
    std::u16string lower(upper);
    // Adding 32 turns A to Z into a to z in ASCII. The test of the range leaves underscores and
    // hyphens alone, so END-EXEC becomes end-exec.
    for (char16_t& c : lower) c = (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
    // Only the first letter stays a capital, which gives End-exec and Current_date.
    std::u16string capitalised = upper.substr(0, 1) + lower.substr(1);
    for (const std::u16string& spelling : {upper, lower, capitalised}) {
      EXPECT_EQ(isReservedWord(vq::String(spelling.c_str())), 1) << utf8(vq::String(spelling.c_str()));
      // A new message and handler for each spelling, so that a text left by the previous refusal
      // cannot satisfy the comparison below.
      vq::String message;
      vq::Reference<CSaxXMLContentHandler> handler(new CSaxXMLContentHandler(message));
      vq::String name(spelling.c_str());
      EXPECT_THROW(handler->checkIdentifier(name), vq::xml::sax::SaxException);
      // The message quotes the spelling that was passed in, not the upper-case form of the word.
      EXPECT_EQ(utf8(message), "CB029 : Identifier name " + utf8(vq::String(spelling.c_str())) + " cannot be a keyword.");
    }
    // One letter more at the end or the front, as in SELECTZ and ZSELECT, shows that whole words
    // are compared. A word added to the list must not form another reserved word with a Z.
    EXPECT_EQ(isReservedWord(vq::String((upper + u"Z").c_str())), 0) << utf8(vq::String(word));
    EXPECT_EQ(isReservedWord(vq::String((u"Z" + upper).c_str())), 0) << utf8(vq::String(word));
  }
  // Near misses: the trailing space is not trimmed away, and SEL, the beginning of a reserved
  // word, does not match.
  for (const char16_t* other : {u"", u"_SELECT", u"9", u"SELECT ", u"SEL"}) {
    EXPECT_EQ(isReservedWord(vq::String(other)), 0) << utf8(vq::String(other));
  }
}

// The 35 names share 32 codes: CLOB, LVAR and NOTE all give 7, and ZSTRING and LSTRING both give
// 26.
TEST(TypeNames, TheThirtyFiveNamesGiveTheirCodesAndCaseMatters) {
  const std::pair<const char16_t*, int32_t> names[] = {
      {u"AUTOINC(2)", 1}, {u"AUTOINC(4)", 2}, {u"BFLOAT(4)", 3}, {u"BFLOAT(8)", 4}, {u"BLOB", 5}, {u"STRING", 6},
      {u"CLOB", 7}, {u"CURRENCY", 8}, {u"DATE", 9}, {u"DECIMAL", 10}, {u"FLOAT(4)", 11}, {u"FLOAT(8)", 12},
      {u"INTEGER(1)", 13}, {u"INTEGER(2)", 14}, {u"INTEGER(4)", 15}, {u"INTEGER(8)", 16}, {u"NUMERIC", 17},
      {u"NUMERICSA", 18}, {u"NUMERICSTS", 19}, {u"TIME", 20}, {u"TIMESTAMP", 21}, {u"UNSIGNED(1) BINARY", 22},
      {u"UNSIGNED(2) BINARY", 23}, {u"UNSIGNED(4) BINARY", 24}, {u"UNSIGNED(8) BINARY", 25}, {u"ZSTRING", 26},
      {u"LOGICAL", 27}, {u"LVAR", 7}, {u"NOTE", 7}, {u"LSTRING", 26}, {u"GUID", 28}, {u"DATETIME", 29},
      {u"NUMERICSLB", 30}, {u"NUMERICSLS", 31}, {u"NUMERICSTB", 32}};
  for (const auto& [name, code] : names) {
    // Starts from -5, which is no valid code, so a lookup that finds nothing cannot pass for a
    // match.
    int32_t found = -5;
    lookUpTypeName(vq::String(name), found);
    EXPECT_EQ(found, code) << utf8(vq::String(name));
  }
  // An unknown name leaves the caller's variable unchanged, so a caller has to set it before the
  // lookup. Names must match in full: other case, a trailing space, or a missing part such as the
  // size in INTEGER or the BINARY after UNSIGNED(4) makes them unknown.
  for (const char16_t* unknown : {u"integer(4)", u"INTEGER(4) ", u"INTEGER", u"", u"UNSIGNED(4)", u"String"}) {
    int32_t code = -5;
    lookUpTypeName(vq::String(unknown), code);
    EXPECT_EQ(code, -5) << utf8(vq::String(unknown));
  }
}

}  // namespace
}  // namespace copybook::testing
