// What the parser accepts, how it types and what it refuses.
#include "components/core/expr_parser.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "components/core/constraints.h"
#include "components/core/db_errors.h"
#include "components/core/testing/expr_host.h"
#include "platform/vcl/classes/bits.h"
#include "platform/vcl/db/field.h"

namespace vl {
namespace {

using testing::ExprHost;
using vcl::String;

// The dataset adds this tail to the errors it owns, so nearly every expected message ends with it.
// The lookup of an unknown field raises a plain EDatabaseError without it.
const String kS = u". Component is Table1, owned by Form1";

// The class and message of what parsing `text` raised, or "" when it parsed.
String Error(const ExprHost& host, const String& text, TParserOptions options = {}, const String& field = u"") {
  try {
    // Constructing the parser already parses the text, so the try block needs no further call.
    // Scoped frees the parser when the text is accepted.
    vcl::Scoped<TExprParser> parser(
        vcl::New<TExprParser>(host.Host(), text, vcl::TFilterOptions{}, options, field, nullptr));
  } catch (const vcl::Exception& e) {
    return e.ClassName() + u": " + e.Message();
  }
  return u"";
}

std::vector<uint8_t> Blob(const ExprHost& host, const String& text, TParserOptions options = {}) {
  vcl::Scoped<TExprParser> parser(
      vcl::New<TExprParser>(host.Host(), text, vcl::TFilterOptions{}, options, u"", nullptr));
  // FilterData is a span that owns nothing, so the bytes are copied into the vector before the
  // parser is destroyed on return.
  return {parser->FilterData().begin(), parser->FilterData().end()};
}

// Each row pairs a text and its options with the exact class and message. The options decide much
// of the outcome: SUM(Qty) > 5 with poExtSyntax alone is refused for being an aggregate, while Qty
// > 5 with poAggregate is refused for not being one.
TEST(TExprParser, RefusesWithTheMessageAndTheDataset) {
  const ExprHost host({{u"Name", vcl::ftString, 20},
                       {u"Qty", vcl::ftInteger},
                       {u"Active", vcl::ftBoolean},
                       {u"Id", vcl::ftInteger},
                       {u"Cur", vcl::ftCurrency},
                       {u"Sm", vcl::ftSmallint},
                       {u"Wd", vcl::ftWord},
                       {u"Big", vcl::ftLargeint}},
                      true);
  const String vl = u"EVlDatabaseError: ";
  struct Case {
    const char16_t* text;
    TParserOptions options;
    String error;
  };
  // The range rows sit just outside their column's type: 40000 is above the Smallint maximum of
  // 32767, and -1 is below the Word minimum of 0. An empty option set leaves arithmetic refused,
  // as the first row shows.
  const Case cases[] = {
      {u"Qty + 1 > 5", {}, vl + u"Arithmetic expressions not supported" + kS},
      {u"Qty", {}, vl + u"Incorrectly formed expression" + kS},
      {u"NULL", {}, vl + u"Incorrectly formed expression" + kS},
      {u"Qty > 5 )", {}, vl + u"Expression incorrectly terminated" + kS},
      {u"Qty # 5", {}, vl + u"Invalid expression character: '#'" + kS},
      {u"/* a * b */ Active", {}, vl + u"Invalid expression character: '*'" + kS},
      {u"/* open", {}, vl + u"Invalid expression character: ''" + kS},
      {u"Sm = 40000", {}, vl + u"Constant is not correct for type ftSmallint" + kS},
      {u"Wd = -1", {}, vl + u"Constant is not correct for type ftWord" + kS},
      // No row encodes a currency constant: kept so, as stored blobs expect.
      {u"Cur > 5", {}, vl + u"Constant is not correct for type ftCurrency" + kS},
      {u"Big = 5", {}, vl + u"Constant is not correct for type ftLargeint" + kS},
      {u"NULL = NULL", {}, vl + u"Constant is not correct for type ftUnknown" + kS},
      // The number scan takes the minus: "1-2" is one literal that is no number.
      {u"Id = 1-2", {}, vl + u"Constant is not correct for type ftInteger" + kS},
      {u"UPPER(Name) = 'A'", {poExtSyntax}, vl + u"Function expressions not allowed" + kS},
      // A call that the text ends parses; the writer refuses every call.
      {u"SUM(Qty", {poExtSyntax, poAggregate}, vl + u"Function expressions not allowed" + kS},
      {u"UPPER()", {poExtSyntax}, vl + u"Operand types do not match" + kS},
      {u"C1 = 'x'", {}, vl + u"Field 'C1' cannot be used in a expression" + kS},
      {u"Id IN ()", {}, vl + u"The list after IN is empty" + kS},
      {u"Id IN (1, 2", {}, vl + u"Expected ')' but found the end of the text" + kS},
      {u"Id IN (1 2)", {}, vl + u"Expected ')' or ',' but found '2'" + kS},
      {u"Id IN 1", {}, vl + u"Expected '(' but found '1'" + kS},
      {u"(Qty > 5", {}, vl + u"Expected ')' but found the end of the text" + kS},
      {u"Qty > ", {}, vl + u"Expected an expression but found the end of the text" + kS},
      {u"Name IS EMPTY", {}, vl + u"Keyword used in the wrong place" + kS},
      {u"Name LIKE NULL", {}, vl + u"NULL can be compared only with = or <>" + kS},
      {u"Name = 'abc", {}, vl + u"String literal not terminated" + kS},
      {u"[Name = 'a'", {}, vl + u"Bracketed name not terminated" + kS},
      {u"SUM(Qty) > Qty", {poExtSyntax}, vl + u"An aggregate cannot be combined with a field value" + kS},
      {u"SUM(Qty) > 5", {poExtSyntax}, vl + u"Aggregate expressions not allowed" + kS},
      {u"Qty > 5", {poAggregate}, vl + u"Expression is not an aggregate expression" + kS},
      {u"Nope = 1", {}, u"EDatabaseError: Table1: Field 'Nope' not found"},
  };
  for (const Case& c : cases) {
    // The label narrows each UTF-16 unit to one char, which keeps the text readable only while the
    // rows stay ASCII.
    EXPECT_EQ(Error(host, c.text, c.options), c.error)
        << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text));
  }
}

TEST(TExprParser, ReadsLiteralsNamesAndMinusByContext) {
  const ExprHost host({{u"Name", vcl::ftString, 20}, {u"Qty", vcl::ftInteger}, {u"x", vcl::ftInteger}});
  const auto quoted = Blob(host, u"Name = 'It''s'");
  // The constant's literal is the last thing in the blob. Its five bytes are the four characters
  // left after the doubled quote becomes one, plus the terminating NUL, hence the explicit length.
  EXPECT_EQ(std::string(quoted.end() - 5, quoted.end()), std::string("It's", 5));
  const auto minus = Blob(host, u"x = -5");
  int32_t value = 0;
  // The constant 5 with its sign fills the last four bytes as a 32-bit integer. It may lie at an
  // odd address, so it is copied out rather than read through a cast pointer.
  std::memcpy(&value, minus.data() + minus.size() - 4, 4);
  EXPECT_EQ(value, -5);
  // After a name the minus is an operator, whereas after "=" it belonged to the number.
  const auto sub = Blob(host, u"Qty-5>0", {poExtSyntax});
  // Byte 10 starts the root comparison, a 6-byte binary record, and its left operand follows at
  // byte 16. There the class byte says binary, and the operator byte at 17 says subtraction.
  EXPECT_EQ(sub[10 + 6], nodeBINARY);
  EXPECT_EQ(sub[10 + 6 + 1], canSUB);
  const auto add = Blob(host, u"Qty + 1 > 5", {poExtSyntax});
  EXPECT_EQ(add[10 + 6 + 1], canADD);
  // A comment before the expression is skipped.
  EXPECT_EQ(Blob(host, u"/* open */ Qty > 5"), Blob(host, u"Qty > 5"));
}

TEST(TExprParser, RefusesTooDeepOrTooLargeExpressions) {
  const ExprHost host({{u"Id", vcl::ftInteger}, {u"Active", vcl::ftBoolean}});
  const String incorrect = u"EVlDatabaseError: Incorrectly formed expression" + kS;
  // 300 parentheses pass the nesting limit of 256, while the 200 at the end of this test stay
  // below it.
  EXPECT_EQ(Error(host, String(300, u'(') + u"Active" + String(300, u')')), incorrect);
  // This list and the AND chain below hardly nest any parentheses. They are refused for their
  // length, with the same message as deep nesting.
  String list = u"Id IN (1";
  for (int i = 0; i < 3000; ++i) list += u", 1";
  EXPECT_EQ(Error(host, list + u")"), incorrect);
  String chain = u"Active";
  for (int i = 0; i < 3000; ++i) chain += u" AND Active";
  EXPECT_EQ(Error(host, chain), incorrect);
  // Within the limits both parse.
  EXPECT_EQ(Error(host, String(200, u'(') + u"Active" + String(200, u')')), u"");
}

// The text of a default is only a value, so the parser itself builds the assignment to the field
// named in the last text argument.
TEST(TExprParser, BuildsTheAssignmentOfADefault) {
  const ExprHost host;
  // A string value cannot be assigned to the integer field Qty, so the type check also covers the
  // node that the text does not spell out.
  EXPECT_EQ(Error(host, u"'x'", {poDefaultExpr}, u"Qty"), u"EVlDatabaseError: Operand types do not match" + kS);
  // The parser keeps a bare pointer to these bits. Declaring them first makes them outlive it,
  // since locals are destroyed in reverse order.
  vcl::Scoped<vcl::TBits> depends(vcl::New<vcl::TBits>());
  vcl::Scoped<TExprParser> parser(vcl::New<TExprParser>(
      host.Host(), u"5", vcl::TFilterOptions{}, TParserOptions{poDefaultExpr, poFieldDepend}, u"Qty", depends.get()));
  // This must stop the test on failure, because the next line indexes the blob. Byte 10 is the
  // root's class and byte 11 its operator.
  ASSERT_GT(parser->DataSize(), 12);
  EXPECT_EQ(parser->FilterData()[11], canASSIGN);
  // The text "5" names no field; the bit for Qty, at index 1, comes from the target of the
  // assignment.
  EXPECT_TRUE(depends->Bits(1));
  EXPECT_FALSE(depends->Bits(0));
}

TEST(TExprParser, MatchesOriginNamesAndTheGivenField) {
  const ExprHost host;
  // The name in the filter matches the last part of the origin with its quotes removed, so
  // QUANTITY finds Qty.
  host.F(u"Qty")->SetOrigin(u"\"ORD\".\"QUANTITY\"");
  host.F(u"Name")->SetOrigin(u"TEXT");  // one part: matches nothing
  const auto blob = Blob(host, u"QUANTITY > 5", {poUseOrigNames});
  // The sum skips the 10-byte header, the 6-byte root and the field node's class and operator
  // bytes, which leads to the low byte of iFieldNum.
  EXPECT_EQ(blob[10 + 6 + 2], 1);  // field number of Qty
  EXPECT_EQ(Error(host, u"TEXT = 'a'", {poUseOrigNames}), u"EDatabaseError: Table1: Field 'TEXT' not found");
  // With poFieldNameGiven the name in the text is not looked up: "Anything" stands for Qty, the
  // name passed in.
  vcl::Scoped<TExprParser> given(vcl::New<TExprParser>(host.Host(), u"Anything > 5", vcl::TFilterOptions{},
                                                       TParserOptions{poFieldNameGiven}, u"Qty", nullptr));
  const auto data = given->FilterData();
  // The literals are the field name with its NUL, then the 4-byte constant 5. The name therefore
  // takes the first four of the last eight bytes.
  EXPECT_EQ(std::string(data.end() - 8, data.end() - 4), std::string("Qty", 4));
}

TEST(TConstraintCollection, KeepsItemsWithTheirParsers) {
  const ExprHost host;
  vcl::Scoped<TConstraintCollection> constraints(vcl::New<TConstraintCollection>());
  TConstraintItem* item = constraints->Add();
  item->Expression = u"Qty > 5";
  // No Scoped holds this parser; the test hands the pointer to the item and does not free it
  // itself.
  item->Parser =
      vcl::New<TExprParser>(host.Host(), item->Expression, vcl::TFilterOptions{}, TParserOptions{}, u"", nullptr);
  // Inserting at 0 moves the earlier item to index 1, but its pointer and ID must stay good, as
  // the checks below show.
  TConstraintItem* first = constraints->Insert(0);
  EXPECT_EQ(constraints->Items(0), first);
  EXPECT_EQ(constraints->Items(1), item);
  EXPECT_EQ(constraints->FindItemID(item->ID()), item);
  EXPECT_EQ(item->FieldNum, -1);
}

}  // namespace
}  // namespace vl
