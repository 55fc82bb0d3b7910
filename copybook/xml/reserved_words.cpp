/*
 * Tests whether a text is one of the catalog's reserved words. isReservedWord upper-cases the
 * first character and passes it to groupOf, which picks the word list for that letter, and
 * sameWord then compares the text with each entry until one matches. The lists are constant arrays
 * that nothing writes to, so calls share no mutable state. A word is found only if it stands in
 * upper case, in the list of its own first letter.
 */
#include "copybook/xml/reserved_words.h"

#include <span>

namespace {

// The reserved words by first letter, each group in alphabetical order; Q and X have
// none.
// clang-format off
constexpr const char16_t* kA[] = {u"ABSOLUTE", u"ACTION", u"ADA", u"ADD", u"ALL", u"ALLOCATE", u"ALTER", u"AND",
    u"ANY", u"ARE", u"AS", u"ASC", u"ASSERTION", u"AT", u"AUTHORIZATION", u"AVG"};
constexpr const char16_t* kB[] = {u"BEGIN", u"BETWEEN", u"BIT", u"BIT_LENGTH", u"BOTH", u"BY"};
// The order is by character code, so CHARACTER_LENGTH comes before CHAR_LENGTH because A sorts
// below the underscore. The lookup walks the list from the front and does not depend on the order.
constexpr const char16_t* kC[] = {u"CASCADE", u"CASCADED", u"CASE", u"CAST", u"CATALOG", u"CHAR", u"CHARACTER",
    u"CHARACTER_LENGTH", u"CHAR_LENGTH", u"CHECK", u"CLOSE", u"COALESCE", u"COLLATE", u"COLLATION", u"COLUMN",
    u"COMMIT", u"CONNECT", u"CONNECTION", u"CONSTRAINT", u"CONSTRAINTS", u"CONTINUE", u"CONVERT", u"CORRESPONDING",
    u"COUNT", u"CREATE", u"CROSS", u"CURRENT", u"CURRENT_DATE", u"CURRENT_TIME", u"CURRENT_TIMESTAMP",
    u"CURRENT_USER", u"CURSOR"};
constexpr const char16_t* kD[] = {u"DATE", u"DAY", u"DEALLOCATE", u"DEC", u"DECIMAL", u"DECLARE", u"DEFAULT",
    u"DEFERRABLE", u"DEFERRED", u"DELETE", u"DESC", u"DESCRIBE", u"DESCRIPTOR", u"DIAGNOSTICS", u"DISCONNECT",
    u"DISTINCT", u"DOMAIN", u"DOUBLE", u"DROP"};
// END-EXEC holds a hyphen and is one entry, so it matches only when the caller passes the whole
// text, hyphen included.
constexpr const char16_t* kE[] = {u"ELSE", u"END", u"END-EXEC", u"ESCAPE", u"EXCEPT", u"EXCEPTION", u"EXEC",
    u"EXECUTE", u"EXISTS", u"EXTERNAL", u"EXTRACT"};
constexpr const char16_t* kF[] = {u"FALSE", u"FETCH", u"FIRST", u"FLOAT", u"FOR", u"FOREIGN", u"FORTRAN", u"FOUND",
    u"FROM", u"FULL"};
constexpr const char16_t* kG[] = {u"GET", u"GLOBAL", u"GO", u"GOTO", u"GRANT", u"GROUP"};
constexpr const char16_t* kH[] = {u"HAVING", u"HOUR"};
constexpr const char16_t* kI[] = {u"IDENTITY", u"IMMEDIATE", u"IN", u"INCLUDE", u"INDEX", u"INDICATOR", u"INITIALLY",
    u"INNER", u"INPUT", u"INSERT", u"INT", u"INTEGER", u"INTERSECT", u"INTERVAL", u"INTO", u"IS", u"ISOLATION"};
constexpr const char16_t* kJ[] = {u"JOIN"};
constexpr const char16_t* kK[] = {u"KEY"};
constexpr const char16_t* kL[] = {u"LANGUAGE", u"LAST", u"LEADING", u"LEVEL", u"LIKE", u"LOCAL", u"LOWER"};
constexpr const char16_t* kM[] = {u"MATCH", u"MAX", u"MIN", u"MINUTE", u"MODULE", u"MONTH"};
constexpr const char16_t* kN[] = {u"NAMES", u"NATIONAL", u"NATURAL", u"NCHAR", u"NEXT", u"NO", u"NONE", u"NOT",
    u"NULL", u"NULLIF", u"NUMERIC"};
constexpr const char16_t* kO[] = {u"OCTET_LENGTH", u"OF", u"ON", u"ONLY", u"OPEN", u"OPTION", u"OR", u"ORDER",
    u"OUTER", u"OUTPUT", u"OVERLAPS"};
constexpr const char16_t* kP[] = {u"PAD", u"PARTIAL", u"PASCAL", u"PLI", u"POSITION", u"PRECISION", u"PREPARE",
    u"PRESERVE", u"PRIMARY", u"PRIOR", u"PRIVILEGES", u"PROCEDURE", u"PUBLIC"};
constexpr const char16_t* kR[] = {u"READ", u"REAL", u"REFERENCES", u"RELATIVE", u"RESTRICT", u"REVOKE", u"RIGHT",
    u"ROWS"};
constexpr const char16_t* kS[] = {u"SCHEMA", u"SCROLL", u"SECOND", u"SECTION", u"SELECT", u"SESSION", u"SESSION_USER",
    u"SET", u"SIZE", u"SMALLINT", u"SOME", u"SPACE", u"SQL", u"SQLCA", u"SQLCODE", u"SQLERROR", u"SQLSTATE",
    u"SQLWARNING", u"SUBSTRING", u"SUM", u"SYSTEM_USER"};
constexpr const char16_t* kT[] = {u"TABLE", u"TEMPORARY", u"THEN", u"TIME", u"TIMESTAMP", u"TIMEZONE_HOUR",
    u"TIMEZONE_MINUTE", u"TO", u"TRAILING", u"TRANSACTION", u"TRANSLATE", u"TRANSLATION", u"TRIM", u"TRUE"};
constexpr const char16_t* kU[] = {u"UNION", u"UNIQUE", u"UNKNOWN", u"UPDATE", u"UPPER", u"USAGE", u"USER", u"USING"};
constexpr const char16_t* kV[] = {u"VALUE", u"VALUES", u"VARCHAR", u"VARYING", u"VIEW"};
constexpr const char16_t* kW[] = {u"WHEN", u"WHENEVER", u"WHERE", u"WITH", u"WORK", u"WRITE"};
constexpr const char16_t* kY[] = {u"YEAR"};
constexpr const char16_t* kZ[] = {u"ZONE"};
// clang-format on

std::span<const char16_t* const> groupOf(char16_t upper) {
  // Expects a letter already in upper case; a lower-case one would fall through to the empty
  // group. The spans view static arrays and stay valid for the life of the program.
  switch (upper) {
    case u'A':
      return kA;
    case u'B':
      return kB;
    case u'C':
      return kC;
    case u'D':
      return kD;
    case u'E':
      return kE;
    case u'F':
      return kF;
    case u'G':
      return kG;
    case u'H':
      return kH;
    case u'I':
      return kI;
    case u'J':
      return kJ;
    case u'K':
      return kK;
    case u'L':
      return kL;
    case u'M':
      return kM;
    case u'N':
      return kN;
    case u'O':
      return kO;
    case u'P':
      return kP;
    case u'R':
      return kR;
    case u'S':
      return kS;
    case u'T':
      return kT;
    case u'U':
      return kU;
    case u'V':
      return kV;
    case u'W':
      return kW;
    case u'Y':
      return kY;
    case u'Z':
      return kZ;
    default:
      // An empty span makes the caller's loop run zero times, so a text such as QUERY or 1ST is
      // answered without a comparison.
      return {};
  }
}

// Shifts only a to z and returns other characters unchanged, so accented letters are not folded
// and the result does not depend on a locale.
char16_t upperAscii(char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - u'a' + u'A') : c; }

// The whole text against a word, ASCII letters compared without regard to case.
bool sameWord(const char16_t* text, int32_t length, const char16_t* word) {
  int32_t i = 0;
  for (; i < length && word[i]; ++i) {
    // Only the text is folded; a table entry with a lower-case letter could never match.
    if (upperAscii(text[i]) != word[i]) return false;
  }
  // Both sides must end together. IN against INT stops at 2 with T left in the word, and INTO
  // against INT stops at 3 with length 4, so both are unequal.
  return i == length && !word[i];
}

}  // namespace

int16_t isReservedWord(const vq::String& text) {
  const int32_t length = text.getLength();
  // Must come before data[0] is read, since an empty text has no first character.
  if (length == 0) return 0;
  const char16_t* data = text.getData();
  for (const char16_t* word : groupOf(upperAscii(data[0]))) {
    if (sameWord(data, length, word)) return 1;
  }
  return 0;
}
