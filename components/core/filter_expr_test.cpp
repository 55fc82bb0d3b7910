// The blobs the writer makes from parsed texts, byte for byte.
#include "components/core/filter_expr.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "components/core/expr_parser.h"
#include "components/core/testing/expr_host.h"
#include "platform/vcl/db/field.h"
#include "platform/vcl/rtl/format_settings.h"
#include "platform/vcl/testing/scoped_format_settings.h"

namespace vl {
namespace {

using testing::ExprHost;
using vcl::TFilterOptions;

// Turns the test's notation into bytes: each run of hex digits is one byte and any other character
// only ends the run, so "02 00 | 27" gives 02, 00 and 27. A run must have one or two digits, since
// the cast keeps just the low byte of a longer one.
std::vector<uint8_t> Hex(const char* text) {
  std::vector<uint8_t> bytes;
  std::string digits;
  for (const char* p = text;; ++p) {
    // isxdigit is undefined for negative values, which a plain char can hold, hence the cast.
    if (*p != '\0' && std::isxdigit(static_cast<unsigned char>(*p))) {
      digits += *p;
      continue;
    }
    // The closing NUL comes through here too, so the last run is stored before the return below.
    if (!digits.empty()) bytes.push_back(static_cast<uint8_t>(std::stoul(digits, nullptr, 16)));
    digits.clear();
    if (*p == '\0') return bytes;
  }
}

// Parses the text with an empty default field name and returns the bytes as a copy that outlives
// the scoped parser. On the way it checks that DataSize agrees with the data.
std::vector<uint8_t> Blob(const ExprHost& host, const char16_t* text, TFilterOptions options = {},
                          TParserOptions parser_options = {}) {
  vcl::Scoped<TExprParser> parser(vcl::New<TExprParser>(host.Host(), text, options, parser_options, u"", nullptr));
  const auto data = parser->FilterData();
  EXPECT_EQ(parser->DataSize(), static_cast<int32_t>(data.size()));
  return {data.begin(), data.end()};
}

struct BytesCase {
  const char16_t* text;
  TFilterOptions options;
  const char* bytes;
};

// The first blob shows the layout. Ten header bytes hold the total size 0x27 = 39, the node start
// 10 and the literal start 0x1E = 30; then come 20 bytes of nodes and 9 of literals. Operand
// offsets count from the node start, so 06 and 0C are the field node and the constant node. A bare
// boolean field is written as a canNE against a two-byte zero, and 5 < Qty is turned round into
// the blob of Qty > 5.
TEST(TFilterExpr, WritesTheBlobsOfTheDefaultFields) {
  const ExprHost host;
  const BytesCase cases[] = {
      {u"Active",
       {},
       "02 00 27 00 FF FF 0A 00 1E 00 | 02 04 06 00 0C 00 | 04 0D 02 00 00 00 | 05 0E 05 00 02 00 07 00 |"
       "41 63 74 69 76 65 00 00 00"},
      {u"Name = 'ab*'",
       {},
       "02 00 2A 00 FF FF 0A 00 22 00 | 03 03 00 00 02 00 0A 00 10 00 | 04 0D 00 00 00 00 |"
       "05 0E 01 00 03 00 05 00 | 4E 61 6D 65 00 61 62 00"},
      {u"Name = 'ab'",
       {vcl::foCaseInsensitive},
       "02 00 2A 00 FF FF 0A 00 22 00 | 03 03 01 00 00 00 0A 00 10 00 |"
       "04 0D 00 00 00 00 | 05 0E 01 00 03 00 05 00 | 4E 61 6D 65 00 61 62 00"},
      {u"Name = 'ab*'",
       {vcl::foNoPartialCompare},
       "02 00 27 00 FF FF 0A 00 1E 00 | 02 03 06 00 0C 00 |"
       "04 0D 00 00 00 00 | 05 0E 01 00 04 00 05 00 |"
       "4E 61 6D 65 00 61 62 2A 00"},
      {u"Qty > 5",
       {},
       "02 00 26 00 FF FF 0A 00 1E 00 | 02 05 06 00 0C 00 | 04 0D 01 00 00 00 | 05 0E 03 00 04 00 04 00 |"
       "51 74 79 00 05 00 00 00"},
      {u"5 < Qty",
       {},
       "02 00 26 00 FF FF 0A 00 1E 00 | 02 05 06 00 0C 00 | 04 0D 01 00 00 00 | 05 0E 03 00 04 00 04 00 |"
       "51 74 79 00 05 00 00 00"},
      {u"Qty>5",
       {},
       "02 00 26 00 FF FF 0A 00 1E 00 | 02 05 06 00 0C 00 | 04 0D 01 00 00 00 | 05 0E 03 00 04 00 04 00 |"
       "51 74 79 00 05 00 00 00"},
      {u"Name = NULL", {}, "02 00 19 00 FF FF 0A 00 14 00 | 01 01 04 00 | 04 0D 00 00 00 00 | 4E 61 6D 65 00"},
      {u"Name IS NULL", {}, "02 00 19 00 FF FF 0A 00 14 00 | 01 01 04 00 | 04 0D 00 00 00 00 | 4E 61 6D 65 00"},
      {u"name is not null", {}, "02 00 19 00 FF FF 0A 00 14 00 | 01 02 04 00 | 04 0D 00 00 00 00 | 6E 61 6D 65 00"},
      {u"Active AND (Qty > 5)",
       {},
       "02 00 49 00 FF FF 0A 00 38 00 | 02 0A 06 00 1A 00 | 02 04 0C 00 12 00 |"
       "04 0D 02 00 00 00 | 05 0E 05 00 02 00 07 00 | 02 05 20 00 26 00 |"
       "04 0D 01 00 09 00 | 05 0E 03 00 04 00 0D 00 |"
       "41 63 74 69 76 65 00 00 00 51 74 79 00 05 00 00 00"},
      {u"NOT Active",
       {},
       "02 00 2B 00 FF FF 0A 00 22 00 | 01 09 04 00 | 02 04 0A 00 10 00 | 04 0D 02 00 00 00 |"
       "05 0E 05 00 02 00 07 00 | 41 63 74 69 76 65 00 00 00"},
      {u"Name LIKE 'a%'",
       {},
       "02 00 29 00 FF FF 0A 00 22 00 | 03 1E 00 00 01 00 0A 00 10 00 | 04 0D 00 00 00 00 |"
       "05 0E 01 00 02 00 05 00 | 4E 61 6D 65 00 61 00"},
  };
  for (const BytesCase& c : cases) {
    // Narrows each UTF-16 unit to a char, which loses nothing because the case texts are ASCII.
    SCOPED_TRACE(std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)));
    EXPECT_EQ(Blob(host, c.text, c.options), Hex(c.bytes));
  }
}

// The first list element node sits at 12 and names its constant at 18 and the next link at 34,
// past both constants; the link at 34 names the constant at 26 and ends the chain with 0. Both
// constants are eight-byte doubles although Id is an integer field.
TEST(TFilterExpr, WritesAnInListAsAChainAfterItsElements) {
  const ExprHost host({{u"Id", vcl::ftInteger}});
  EXPECT_EQ(Blob(host, u"Id IN (1, 2)"),
            Hex("02 00 45 00 FF FF 0A 00 32 00 | 02 1F 06 00 0C 00 | 04 0D 00 00 00 00 | 0B 24 12 00 22 00 |"
                "05 0E 06 00 08 00 03 00 | 05 0E 06 00 08 00 0B 00 | 0B 24 1A 00 00 00 | 49 64 00 |"
                "00 00 00 00 00 00 F0 3F | 00 00 00 00 00 00 00 40"));
}

// A compare node appears when the text match needs a partial length or case folding. A lone '*',
// an empty text or a LIKE without a wildcard gives the plain two-operand node.
TEST(TFilterExpr, ChoosesThePlainOrTheCompareNode) {
  const ExprHost host;
  struct Case {
    const char16_t* text;
    TFilterOptions options;
    uint8_t node_class;
    uint8_t op;
  };
  const Case cases[] = {
      {u"Name <> NULL", {}, nodeUNARY, canNOTBLANK}, {u"Name = '*'", {}, nodeBINARY, canEQ},
      {u"Name = ''", {}, nodeBINARY, canEQ},         {u"Name = ''", {vcl::foCaseInsensitive}, nodeBINARY, canEQ},
      {u"Name LIKE 'abc'", {}, nodeBINARY, canLIKE}, {u"Name <> 'x'", {vcl::foCaseInsensitive}, nodeCOMPARE, canNE},
      {u"'ab*' = Name", {}, nodeCOMPARE, canEQ},     {u"Active = True", {}, nodeBINARY, canEQ},
  };
  for (const Case& c : cases) {
    const auto blob = Blob(host, c.text, c.options);
    // Bytes 10 and 11, the root node's class and operator, are read below, so a shorter blob has
    // to stop the test here.
    ASSERT_GT(blob.size(), 12u);
    EXPECT_EQ(blob[10], c.node_class);
    EXPECT_EQ(blob[11], c.op);
  }
}

TEST(TFilterExpr, CutsALongLiteralTo255Bytes) {
  const ExprHost host;
  const std::u16string text = u"Name = '" + std::u16string(300, u'x') + u"'";
  const auto blob = Blob(host, text.c_str());
  // The constant node follows the two-operand node and the field node.
  EXPECT_EQ(blob[10 + 12], nodeCONST);
  // The constant's size field, low byte first: 255 characters and the terminating zero make 256.
  EXPECT_EQ(blob[10 + 12 + 4] | blob[10 + 12 + 5] << 8, 256);
}

TEST(TFilterExpr, TypesConstantsFromTheirField) {
  vcl::testing::ScopedFormatSettings keep;
  const ExprHost host({{u"Id", vcl::ftInteger}, {u"Price", vcl::ftFloat}, {u"Order Date", vcl::ftDateTime}});
  // The date literal takes the field's type and is stored as a date-time double.
  const auto date = Blob(host, u"[Order Date] > '2020-01-01'");
  // Skips the header, the two-operand node, the field node and the constant's class and operator
  // to reach the low byte of its type.
  EXPECT_EQ(date[10 + 6 + 6 + 2], vcl::ftDateTime);
  double day = 0;
  std::memcpy(&day, date.data() + date.size() - 8, 8);
  // Date-times count days from 1899-12-30, and 2020-01-01 is day 43831.
  EXPECT_EQ(day, 43831.0);
  // The length 11 keeps the terminator after the ten characters of the name. Bytes 8 and 9 of the
  // blob give the start of the literals, and the date takes the last eight bytes.
  EXPECT_EQ(std::string(date.begin() + (date[8] | date[9] << 8), date.end() - 8), std::string("Order Date", 11));

  vcl::FormatSettings().DecimalSeparator = u',';
  const auto list = Blob(host, u"Id IN (1, 2)");
  // 69 is 0x45, the size of the same list in the test above: with a decimal comma, "1, 2" must
  // still be two elements, while "1,5" below is one number.
  EXPECT_EQ(list.size(), 69u);
  const auto price = Blob(host, u"Price = 1,5");
  double value = 0;
  std::memcpy(&value, price.data() + price.size() - 8, 8);
  EXPECT_EQ(value, 1.5);
}

}  // namespace
}  // namespace vl
