// The evaluator over parsed texts and over hand-made blobs.
#include "components/core/parse_verifier.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "components/core/db_errors.h"
#include "components/core/expr_parser.h"
#include "components/core/testing/expr_host.h"
#include "platform/vcl/db/field.h"

namespace vl {
namespace {

using testing::ExprHost;
using vcl::String;
using vcl::Variant;

// The tail that the raised messages carry for the component and owner named by the host; expected
// texts below leave it out and add it when they are compared.
const String kS = u". Component is Table1, owned by Form1";

// Parses the text and evaluates the result against the host's current field values, so a test sets
// its fields before the call. The parser is declared first and therefore outlives the verifier
// that was given its FilterData.
bool Verify(const ExprHost& host, const String& text, vcl::TFilterOptions options = {},
            TParserOptions parser_options = {}, const String& field = u"") {
  vcl::Scoped<TExprParser> parser(vcl::New<TExprParser>(host.Host(), text, options, parser_options, field, nullptr));
  vcl::Scoped<TParseVerifier> verifier(vcl::New<TParseVerifier>(host.Host(), parser->FilterData()));
  return verifier->Verify();
}

// A blob from its node area and its literal area.
std::vector<uint8_t> Blob(std::vector<uint8_t> nodes, const std::vector<uint8_t>& literals) {
  // The header takes 10 bytes, so nodes start at offset 10 and literals right behind them. With 4
  // node bytes and no literals both this and the total come to 14. References inside the nodes
  // count from the node area, not from the blob's start.
  const auto literal_start = static_cast<uint16_t>(10 + nodes.size());
  const auto total = static_cast<uint16_t>(literal_start + literals.size());
  std::vector<uint8_t> blob = {
      2,  0, static_cast<uint8_t>(total),         static_cast<uint8_t>(total >> 8),        0xFF, 0xFF,
      10, 0, static_cast<uint8_t>(literal_start), static_cast<uint8_t>(literal_start >> 8)};
  blob.insert(blob.end(), nodes.begin(), nodes.end());
  blob.insert(blob.end(), literals.begin(), literals.end());
  return blob;
}

// Returns the message of the database error, or an empty text when none is raised. Construction
// sits inside the try as well, so a blob refused at either step is reported the same way; other
// exceptions pass through and fail the test.
String VerifyError(const ExprHost& host, const std::vector<uint8_t>& blob) {
  try {
    vcl::Scoped<TParseVerifier> verifier(vcl::New<TParseVerifier>(host.Host(), blob));
    verifier->Verify();
  } catch (const EVlDatabaseError& e) {
    return e.Message();
  }
  return u"";
}

// Qty and Active hold no value at first. A comparison with null is false whichever way it is put,
// so both "> 5" and "<> 5" fail, while NOT turns the null Active into true.
TEST(TParseVerifier, AnswersForNullsAndShortCircuits) {
  const ExprHost host(
      {{u"Name", vcl::ftString, 20}, {u"Qty", vcl::ftInteger}, {u"Active", vcl::ftBoolean}, {u"Price", vcl::ftFloat}});
  host.Set(u"Name", Variant(u"ABC"));
  host.Set(u"Price", Variant(10.0));
  EXPECT_FALSE(Verify(host, u"Qty > 5"));
  EXPECT_FALSE(Verify(host, u"Qty <> 5"));
  EXPECT_TRUE(Verify(host, u"Qty IS NULL"));
  EXPECT_FALSE(Verify(host, u"Qty IS NOT NULL"));
  EXPECT_TRUE(Verify(host, u"NOT Active"));
  EXPECT_TRUE(Verify(host, u"Price IN (1, 10)"));
  host.Set(u"Qty", Variant(0));
  // No division by zero: the right operand is never evaluated.
  EXPECT_FALSE(Verify(host, u"(Qty > 5) AND (Price / Qty > 1)", {}, {poExtSyntax}));
  EXPECT_TRUE(Verify(host, u"(Qty = 0) OR (Price / Qty > 1)", {}, {poExtSyntax}));
  // Multiplication binds tighter than subtraction: 10 - (0 * 2) is 10, where reading from left to
  // right would give 20.
  EXPECT_TRUE(Verify(host, u"Price - Qty * 2 = 10", {}, {poExtSyntax}));
  host.Set(u"Name", vcl::Null());
  EXPECT_FALSE(Verify(host, u"Name IN ('a', 'b')"));
}

// A trailing star makes = and <> compare a prefix only, while LIKE must cover the whole text and
// takes "%" as its wildcard.
TEST(TParseVerifier, MatchesTextsByPrefixCaseAndWholeLike) {
  const ExprHost host;
  struct Case {
    const char16_t* text;
    vcl::TFilterOptions options;
    const char16_t* name;
    bool passes;
  };
  // With 'ab*' the name "abx" passes since only "ab" is compared, and "a" fails because it is
  // shorter than that prefix. Without foCaseInsensitive "ABC" no longer equals the prefix, so the
  // same mask passes under <>.
  const Case cases[] = {
      {u"Name = 'ab*'", {vcl::foCaseInsensitive}, u"ABC", true},
      {u"Name = 'ab*'", {vcl::foCaseInsensitive}, u"abx", true},
      {u"Name = 'ab*'", {vcl::foCaseInsensitive}, u"a", false},
      {u"Name = 'ab*'", {}, u"ABC", false},
      {u"Name <> 'ab*'", {}, u"ABC", true},
      {u"Name LIKE 'abc'", {}, u"abc", true},
      {u"Name LIKE 'abc'", {}, u"abcd", false},
      {u"Name LIKE 'abc'", {}, u"ABC", false},
      {u"Name LIKE 'a%'", {}, u"abcd", true},
  };
  for (const Case& c : cases) {
    host.Set(u"Name", Variant(c.name));
    EXPECT_EQ(Verify(host, c.text, c.options), c.passes);
  }
}

// Under poDefaultExpr, Verify stores the expression's value in the field named by the last
// argument and answers true.
TEST(TParseVerifier, AssignsADefaultValue) {
  const ExprHost host;
  EXPECT_TRUE(Verify(host, u"5", {}, {poDefaultExpr}, u"Qty"));
  EXPECT_EQ(host.F(u"Qty")->AsInteger(), 5);
  try {
    // Only the exception is a pass here: without it the next line records a failure.
    Verify(host, u"Qty", {}, {poDefaultExpr}, u"Qty");
    ADD_FAILURE() << "a field assigned to a field";
  } catch (const EVlDatabaseError& e) {
    EXPECT_EQ(e.Message(), u"Bad TRetStruct type" + kS);
  }
}

// Malformed blobs must end in a database error, not in a read outside the blob or an endless walk.
TEST(TParseVerifier, RefusesBlobsItCannotTrust) {
  const ExprHost host;
  const std::vector<uint8_t> name = {'N', 0};
  struct Case {
    const char* what;
    std::vector<uint8_t> blob;
    String error;
  };
  // A reference of 0 means the first node, so the "of itself" rows would recurse forever if they
  // were followed. In "a list that loops" the node at 14 names 14 as its next. The reference 16
  // lies past a node area of 4 bytes, and the literal offset 16 past a literal area of 4.
  const Case cases[] = {
      {"a bare field", Blob({4, 13, 0, 0, 0, 0}, name), u"Bad operand type"},
      {"class 6", Blob({6, 0, 0, 0}, {}), u"Unknown node type: 6"},
      {"class 12", Blob({12, 0, 0, 0}, {}), u"Unknown node type: 12"},
      {"type 7", Blob({5, 14, 7, 0, 8, 0, 0, 0}, std::vector<uint8_t>(8)), u"Bad data type"},
      {"a literal past the blob", Blob({5, 14, 3, 0, 4, 0, 16, 0}, std::vector<uint8_t>(4)), u"Bad data type"},
      {"NOT of itself", Blob({1, 9, 0, 0}, {}), u"Bad operand type"},
      {"AND of itself", Blob({2, 10, 0, 0, 0, 0}, {}), u"Bad operand type"},
      {"a compare of itself", Blob({3, 3, 0, 0, 0, 0, 0, 0, 0, 0}, {}), u"Bad operand type"},
      {"a list of itself", Blob({11, 36, 0, 0, 0, 0}, {}), u"Bad operand type"},
      {"a reference past the nodes", Blob({1, 9, 16, 0}, {}), u"Bad operand type"},
      {"field 99", Blob({1, 9, 4, 0, 4, 13, 99, 0, 0, 0}, name), u"Bad operand type"},
      {"a list that loops", Blob({2, 31, 6, 0, 14, 0, 5, 14, 3, 0, 4, 0, 0, 0, 11, 36, 6, 0, 14, 0}, {1, 0, 0, 0}),
       u"Bad operand type"},
      {"a bad header", {2, 0, 9, 0}, u"Bad operand type"},
      {"an unknown operator", Blob({2, 40, 6, 0, 6, 0, 5, 14, 3, 0, 4, 0, 0, 0}, {1, 0, 0, 0}),
       u"Unknown node operation type: 40"},
  };
  for (const Case& c : cases) EXPECT_EQ(VerifyError(host, c.blob), c.error + kS) << c.what;
}

// The result is the quotient without its sign, not a remainder: -7 / 2 is -3.5, and the blob
// compares the MOD node with 3.5.
TEST(TParseVerifier, TakesTheAbsoluteQuotientForMod) {
  const ExprHost host;
  // (-7 MOD 2) = 3.5
  const auto blob = Blob({2, 3, 6, 0,  28, 0, 2, 20, 12, 0, 20, 0,  5, 14, 3, 0, 4, 0,
                          0, 0, 5, 14, 3,  0, 4, 0,  4,  0, 5,  14, 6, 0,  8, 0, 8, 0},
                         {0xF9, 0xFF, 0xFF, 0xFF, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x0C, 0x40});
  vcl::Scoped<TParseVerifier> verifier(vcl::New<TParseVerifier>(host.Host(), blob));
  EXPECT_TRUE(verifier->Verify());
  // Without any data there is no condition to fail, so the answer is true.
  vcl::Scoped<TParseVerifier> none(vcl::New<TParseVerifier>(host.Host(), std::span<const uint8_t>()));
  EXPECT_TRUE(none->Verify());
}

TEST(TParseVerifier, ReadsContinueAndListNodes) {
  const ExprHost host;
  // A continue node answers true whatever its operand holds.
  const auto cont = Blob({7, 29, 4, 0, 5, 14, 5, 0, 2, 0, 0, 0}, {0, 0});
  // 1 IN a class-9 list holding 1: its first two words are element and next.
  const auto list =
      Blob({2, 31, 6, 0, 14, 0, 5, 14, 3, 0, 4, 0, 0, 0, 9, 32, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {1, 0, 0, 0});
  // In the list blob the left operand and the list's element refer to the same literal node at
  // offset 6, so the two values are bound to be equal.
  for (const auto& blob : {cont, list}) {
    vcl::Scoped<TParseVerifier> verifier(vcl::New<TParseVerifier>(host.Host(), blob));
    EXPECT_TRUE(verifier->Verify());
  }
}

// Builds a list operand that owns its entries, in the order given. List({}) is still a list, with
// no entries, which the rules tell apart from a single value.
TRetStruct List(std::initializer_list<int32_t> values) {
  TRetStruct r;
  r.StType = rstList;
  r.List = std::make_unique<TListStructList>();
  for (int32_t v : values) r.List->Add(TListStruct{true, Variant(v), nullptr});
  return r;
}

// StType keeps its default here, which makes the operand a single value.
TRetStruct One(int32_t value) {
  TRetStruct r;
  r.v = Variant(value);
  return r;
}

TEST(TParseVerifier, AppliesTheListRules) {
  const ExprHost host;
  // No blob is needed, since ListOperation is called directly with both operands.
  vcl::Scoped<TParseVerifier> verifier(vcl::New<TParseVerifier>(host.Host(), std::span<const uint8_t>()));
  struct Case {
    tCANOp op;
    TRetStruct left;
    TRetStruct right;
    double result;
  };
  // Equality goes element by element, and a list never equals a single value, even {1} and 1.
  // canNE is not its negation: {1, 2} against {1, 4} is false because they share the 1, while
  // lists of different length are unequal. The aggregates pool both sides: {1, 2} and 3 sum to 6
  // and average 6 / 3 = 2.
  Case cases[] = {
      {canEQ, List({1, 2}), List({1, 2}), 1}, {canEQ, List({1, 2}), List({1, 3}), 0},
      {canEQ, List({1}), One(1), 0},          {canNE, List({1, 2}), List({3, 4}), 1},
      {canNE, List({1, 2}), List({1, 4}), 0}, {canNE, List({1}), List({1, 2}), 1},
      {canIN, One(2), List({1, 2}), 1},       {canIN, List({1, 2}), One(3), 0},
      {canIN, One(2), List({}), 0},           {canSUM, List({1, 2}), One(3), 6},
      {canMIN, List({3, 1}), One(2), 1},      {canMAX, List({3, 1}), One(2), 3},
      {canMIN, List({}), List({4, 2}), 2},    {canAVG, List({1, 2}), One(3), 2},
      {canAVG, List({}), List({}), 0},
  };
  for (Case& c : cases) {
    const Variant result = verifier->ListOperation(c.op, c.left, c.right);
    // Comparisons answer with a boolean and aggregates with a number; folding true to 1 and false
    // to 0 lets one column hold both.
    const bool is_boolean = vcl::VarType(result) == vcl::varBoolean;
    EXPECT_EQ(is_boolean ? (vcl::VarToBool(result) ? 1.0 : 0.0) : vcl::VarToDouble(result), c.result) << int(c.op);
  }
  try {
    // Two empty lists have no least value, so this raises, whereas their average in the table
    // above is 0.
    verifier->ListOperation(canMIN, List({}), List({}));
    ADD_FAILURE() << "a least value of nothing";
  } catch (const EVlDatabaseError& e) {
    EXPECT_EQ(e.Message(), u"Result of operation is undefine" + kS);
  }
}

}  // namespace
}  // namespace vl
