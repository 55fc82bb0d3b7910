/*
 * Turns the text of a filter, aggregate or default expression into a tree of nodes and has the
 * filter object convert the tree into filter_data_. SetExprParams runs the parse: NextToken
 * supplies one current token, and ParseExpr down to ParseExpr7 descend from the loosest operator
 * to the tightest, each leaving the token after its operand current. Nodes get scope and data type
 * on the way up, and the checks on the root need both. Scan position, token and nesting depth are
 * shared state, so a parse must start from SetExprParams. Errors leave as exceptions with the data
 * set as owner.
 */
#include "components/core/expr_parser.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "components/core/db_errors.h"
#include "components/core/vlconst.h"
#include "platform/vcl/db/data_set.h"
#include "platform/vcl/db/db_errors.h"
#include "platform/vcl/rtl/ansi.h"
#include "platform/vcl/rtl/format_settings.h"
#include "platform/vcl/rtl/res_string.h"

namespace vl {

using vcl::String;

namespace {

// NOT, parentheses, calls and IN lists each take a level, and the bound keeps the recursion from
// exhausting the stack. Level 256 is still accepted, level 257 raises.
constexpr int32_t kMaxNesting = 256;
// Counted in bytes of the 8-bit text. Bytes of a quoted literal beyond this are scanned but not
// stored.
constexpr size_t kMaxLiteral = 256;

bool IsBlank(char c) { return c >= 1 && c <= 32; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
// The two masks read the text as UTF-8: in C3 A4 the first byte passes IsLeadByte and the second
// IsContinuation, so the scanner can take the character whole.
bool IsLeadByte(char c) { return (static_cast<uint8_t>(c) & 0xC0) == 0xC0; }
bool IsContinuation(char c) { return (static_cast<uint8_t>(c) & 0xC0) == 0x80; }

// Ignores case for ASCII letters and does not depend on the locale; other bytes must match
// exactly.
bool SameAscii(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto up = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
           return up(x) == up(y);
         });
}

bool IsDateTime(int32_t type) { return type == vcl::ftDate || type == vcl::ftTime || type == vcl::ftDateTime; }
bool IsNumeric(int32_t type) {
  switch (type) {
    case vcl::ftSmallint:
    case vcl::ftInteger:
    case vcl::ftWord:
    case vcl::ftFloat:
    case vcl::ftCurrency:
    case vcl::ftBCD:
    case vcl::ftAutoInc:
      return true;
    default:
      return false;
  }
}

// A word in this table starts a call only with poExtSyntax and a parenthesis after it. Without
// them it is an ordinary field name.
constexpr std::array<std::string_view, 20> kFunctions = {
    "UPPER",  "LOWER",  "SUBSTRING", "TRIM", "TRIMLEFT", "TRIMRIGHT", "YEAR", "MONTH", "DAY", "HOUR",
    "MINUTE", "SECOND", "GETDATE",   "DATE", "TIME",     "SUM",       "MIN",  "MAX",   "AVG", "COUNT"};

}  // namespace

// Counts one level of nesting while it lives.
class TExprParser::Nesting {
 public:
  // A constructor that throws gets no destructor call, so the level that went over the limit stays
  // counted. SetExprParams sets the depth back to 0 before each parse for that reason.
  explicit Nesting(TExprParser& parser) : parser_(parser) {
    if (++parser_.depth_ > kMaxNesting) VlDatabaseError(parser_.data_set_, SExprIncorrect);
  }
  ~Nesting() { --parser_.depth_; }
  Nesting(const Nesting&) = delete;
  Nesting& operator=(const Nesting&) = delete;

 private:
  TExprParser& parser_;
};

// The words for true and false are fetched before any parsing because ParseExpr7 compares symbols
// with them, and later SetExprParams calls reuse them. An empty text is not parsed and leaves the
// new filter object without a tree.
void TExprParser::Create(vcl::TDataSet* data_set, const String& text, vcl::TFilterOptions options,
                         TParserOptions parser_options, const String& field_name, vcl::TBits* dep_fields) {
  inherited::Create();
  str_true_ = vcl::ToAnsi(vcl::LoadResString(vcl::STextTrue));
  str_false_ = vcl::ToAnsi(vcl::LoadResString(vcl::STextFalse));
  data_set_ = data_set;
  dependent_fields_ = dep_fields;
  filter_ = vcl::New<TFilterExpr>(data_set, options, parser_options, field_name, dep_fields);
  if (!text.empty()) SetExprParams(text, options, parser_options, field_name);
}

void TExprParser::Destroy() {
  vcl::Free(filter_);
  filter_ = nullptr;
  inherited::Destroy();
}

// Can be called again on the same parser. The result is cleared first and set last, so a parse
// that raises leaves filter_data_ empty and not with the data of the earlier text.
void TExprParser::SetExprParams(const String& text, vcl::TFilterOptions options, TParserOptions parser_options,
                                const String& field_name) {
  parser_options_ = parser_options;
  filter_data_ = {};
  vcl::Free(filter_);
  // Cleared before the new object is made: if making it throws, Destroy must not free the old one
  // a second time.
  filter_ = nullptr;
  filter_ = vcl::New<TFilterExpr>(data_set_, options, parser_options, field_name, dependent_fields_);
  text_ = text;
  field_name_ = field_name;
  source_ = vcl::ToAnsi(text);
  // The text ends at its first NUL, as the 8-bit copy would.
  source_.resize(std::strlen(source_.c_str()));
  source_pos_ = 0;
  depth_ = 0;
  // NextToken copies this into prev_token_, and after etEnd a leading minus opens a number, as in
  // `-1 < a`.
  token_ = etEnd;
  NextToken();
  TExprNode* root = ParseExpr();
  // Catches text left over after a complete expression: in `a = 1 b` the tree for `a = 1` is ready
  // but the current token is `b`.
  if (token_ != etEnd) VlDatabaseError(data_set_, SExprTermination);
  // An aggregate parser demands an aggregate root and the others refuse one, so the scope worked
  // out by SetScope and GetFuncResultInfo decides here.
  if (parser_options_.Contains(poAggregate) && root->FScopeKind != skAgg) VlDatabaseError(data_set_, SExprNotAgg);
  if (!parser_options_.Contains(poAggregate) && root->FScopeKind == skAgg) {
    VlDatabaseError(data_set_, SExprNoAggFilter);
  }
  // A default expression may have a type other than Boolean, since it is checked against its
  // field. An expression that is neither a default nor an aggregate is a condition and must be
  // Boolean.
  if (parser_options_.Contains(poDefaultExpr)) {
    root = DefaultAssignment(root);
  } else if (!parser_options_.Contains(poAggregate) && root->FDataType != vcl::ftBoolean) {
    VlDatabaseError(data_set_, SExprIncorrect);
  }
  filter_data_ = filter_->GetFilterData(root);
}

// Checks the value against the type of the field field_name_ and returns an assignment with the
// value on the left and the field on the right. A string is first retyped for a date, time or
// Boolean field, so '2020-01-01' fits a date field. After that both types must belong to the same
// group: dates and times, numbers, strings or Booleans.
TExprNode* TExprParser::DefaultAssignment(TExprNode* root) {
  TExprNode* target = filter_->NewNode(enField, canNOTDEFINED, vcl::Variant(field_name_), nullptr, nullptr);
  const int32_t to = target->FDataType;
  if ((IsDateTime(to) || to == vcl::ftBoolean) && root->FDataType == vcl::ftString) root->FDataType = to;
  const int32_t from = root->FDataType;
  const bool fits = (IsDateTime(from) && IsDateTime(to)) || (IsNumeric(from) && IsNumeric(to)) ||
                    (from == vcl::ftString && to == vcl::ftString) || (from == vcl::ftBoolean && to == vcl::ftBoolean);
  if (!fits) VlDatabaseError(data_set_, vcl::SExprTypeMis);
  return filter_->NewNode(enOperator, canASSIGN, vcl::Unassigned(), root, target);
}

// Leaves token_pos_ at the start of the token and source_pos_ just after its end; NextIsLParen and
// TokenName rely on both. At the end of the text the two are equal.
void TExprParser::NextToken() {
  prev_token_ = token_;
  const std::string_view s = source_;
  size_t& p = source_pos_;
  while (p < s.size() && IsBlank(s[p])) ++p;
  if (p + 1 < s.size() && s[p] == '/' && s[p + 1] == '*') {
    p += 2;
    while (p < s.size() && s[p] != '*') ++p;
    if (p + 1 >= s.size() || s[p + 1] != '/') {
      VlDatabaseErrorFmt(data_set_, SExprInvalidChar, {p < s.size() ? String(u"*") : String()});
    }
    p += 2;
    while (p < s.size() && IsBlank(s[p])) ++p;
  }
  token_pos_ = p;
  token_string_.clear();
  // Reset for each token, so that '12' in quotes stays a string while a bare 12 becomes a float in
  // ParseExpr7.
  numeric_lit_ = false;
  if (p >= s.size()) {
    token_ = etEnd;
    return;
  }
  const char c = s[p];
  auto single = [&](TExprToken token, size_t length = 1) {
    token_ = token;
    token_string_ = s.substr(p, length);
    p += length;
  };
  switch (c) {
    case '\'': {
      ++p;
      for (;;) {
        if (p >= s.size()) VlDatabaseError(data_set_, vcl::SExprStringError);
        // Two quotes in a row stand for one, so 'it''s' gives it's. A single quote ends the
        // literal, and a text that ends before it raises.
        if (s[p] == '\'') {
          if (p + 1 < s.size() && s[p + 1] == '\'') {
            if (token_string_.size() < kMaxLiteral) token_string_ += '\'';
            p += 2;
            continue;
          }
          ++p;
          break;
        }
        if (token_string_.size() < kMaxLiteral) token_string_ += s[p];
        ++p;
      }
      token_ = etLiteral;
      return;
    }
    case '(':
      return single(etLParen);
    case ')':
      return single(etRParen);
    case '*':
      return single(etMUL);
    case '+':
      return single(etADD);
    case ',':
      return single(etComma);
    case '/':
      return single(etDIV);
    case '=':
      return single(etEQ);
    case '<':
      // The longer operators are tried first; otherwise `<=` would come out as two tokens.
      if (p + 1 < s.size() && s[p + 1] == '=') return single(etLE, 2);
      if (p + 1 < s.size() && s[p + 1] == '>') return single(etNE, 2);
      return single(etLT);
    case '>':
      if (p + 1 < s.size() && s[p + 1] == '=') return single(etGE, 2);
      return single(etGT);
    case '-':
      // After an operand the minus subtracts, elsewhere it opens a number: `a - 1` gives etSUB and
      // then 1, while `a = -1` gives the literal -1.
      if (prev_token_ == etLiteral || prev_token_ == etName || prev_token_ == etSymbol || prev_token_ == etRParen) {
        return single(etSUB);
      }
      return ReadNumber();
    // The text up to the next `]` is a field name as it stands, so blanks and reserved words can
    // be used: `[Order Date]`, `[NOT]`. As etName it is not compared with keywords or function
    // names.
    case '[': {
      const size_t close = s.find(']', p + 1);
      if (close == std::string_view::npos) VlDatabaseError(data_set_, vcl::SExprNameError);
      token_ = etName;
      token_string_ = s.substr(p + 1, close - p - 1);
      p = close + 1;
      return;
    }
    default:
      break;
  }
  if (IsDigit(c)) return ReadNumber();
  if (IsLetter(c) || c == '_' || IsLeadByte(c)) return ReadSymbol();
  // Gathers the remaining bytes of the character, so that the message shows it whole.
  size_t end = p + 1;
  while (end < s.size() && IsContinuation(s[end])) ++end;
  VlDatabaseErrorFmt(data_set_, SExprInvalidChar, {vcl::FromAnsi(s.substr(p, end - p))});
}

// Takes the whole run of digits, signs, exponent letters and decimal separators, so `1E-5` is one
// literal. The text is kept as written, with the separator of the current format settings.
void TExprParser::ReadNumber() {
  const std::string_view s = source_;
  size_t& p = source_pos_;
  const char16_t separator = vcl::FormatSettings().DecimalSeparator;
  const size_t start = p++;
  auto numeric = [separator](char c) {
    // A separator outside ASCII is left out, since it cannot equal a single byte of the text.
    return IsDigit(c) || c == '+' || c == '-' || c == 'E' || c == 'e' || (separator < 0x80 && c == separator);
  };
  while (p < s.size() && numeric(s[p])) ++p;
  // "1, 2" keeps its list separator.
  if (separator == u',' && s[p - 1] == ',' && p < s.size() && IsBlank(s[p])) --p;
  token_ = etLiteral;
  numeric_lit_ = true;
  token_string_ = s.substr(start, p - start);
}

// Dots, dollar signs and brackets may follow the first character, so `Orders.Id` is one symbol.
// Keywords with a token of their own are recognised here; AND, OR and NOT stay symbols and are
// tested by the parse methods.
void TExprParser::ReadSymbol() {
  const std::string_view s = source_;
  size_t& p = source_pos_;
  const size_t start = p;
  auto take = [&]() {
    ++p;
    while (p < s.size() && IsContinuation(s[p])) ++p;
  };
  take();
  while (p < s.size()) {
    const char c = s[p];
    if (IsLetter(c) || IsDigit(c) || c == '$' || c == '.' || c == '[' || c == ']' || c == '_' || IsLeadByte(c)) {
      take();
    } else {
      break;
    }
  }
  token_string_ = s.substr(start, p - start);
  token_ = etSymbol;
  if (SameAscii(token_string_, "LIKE")) {
    token_ = etLIKE;
  } else if (SameAscii(token_string_, "IN")) {
    token_ = etIN;
  } else if (SameAscii(token_string_, "IS")) {
    // IS is joined with the words after it, so the parser sees `IS NOT NULL` as one token. Each
    // NextWord call uses up a word, so the second is made only once NOT has been seen. Another
    // word after IS raises.
    std::string_view word = NextWord();
    if (SameAscii(word, "NULL")) {
      token_ = etISNULL;
    } else if (SameAscii(word, "NOT") && SameAscii(NextWord(), "NULL")) {
      token_ = etISNOTNULL;
    } else {
      VlDatabaseError(data_set_, vcl::SInvalidKeywordUse);
    }
  }
}

std::string_view TExprParser::NextWord() {
  const std::string_view s = source_;
  size_t& p = source_pos_;
  while (p < s.size() && IsBlank(s[p])) ++p;
  const size_t start = p;
  while (p < s.size() && IsLetter(s[p])) ++p;
  return s.substr(start, p - start);
}

bool TExprParser::TokenSymbolIs(std::string_view word) const {
  return token_ == etSymbol && SameAscii(token_string_, word);
}

// Cut from the source and not from token_string_, so a literal keeps its quotes and a bracketed
// name its brackets in the message. A token without length, as at the end of the text, gives the
// SExprNothing text.
String TExprParser::TokenName() const {
  if (source_pos_ <= token_pos_) return vcl::LoadResString(vcl::SExprNothing);
  return u"'" + vcl::FromAnsi(std::string_view(source_).substr(token_pos_, source_pos_ - token_pos_)) + u"'";
}

// Looks ahead without moving source_pos_, so the name stays the current token whatever the answer.
bool TExprParser::NextIsLParen() const {
  size_t p = source_pos_;
  while (p < source_.size() && IsBlank(source_[p])) ++p;
  return p < source_.size() && source_[p] == '(';
}

TExprNode* TExprParser::Operator(tCANOp op, TExprNode* left, TExprNode* right) {
  TExprNode* node = filter_->NewNode(enOperator, op, vcl::Unassigned(), left, right);
  SetScope(node);
  return node;
}

// A constant yields to the other side: `SUM(a) > 10` is an aggregate, `a > 10` a field expression,
// and `2 > 1` stays constant. A field beside an aggregate raises. A node with one operand takes
// that operand's scope.
void TExprParser::SetScope(TExprNode* node) {
  const TExprNode* left = node->FLeft;
  const TExprNode* right = node->FRight;
  if (left == nullptr) return;
  if (right == nullptr) {
    node->FScopeKind = left->FScopeKind;
    return;
  }
  const TExprScopeKind a = left->FScopeKind;
  const TExprScopeKind b = right->FScopeKind;
  if ((a == skField && b == skAgg) || (a == skAgg && b == skField)) VlDatabaseError(data_set_, vcl::SExprBadScope);
  if (a == skConst && b == skConst) {
    node->FScopeKind = skConst;
  } else if (a == skAgg || b == skAgg) {
    node->FScopeKind = skAgg;
  } else {
    node->FScopeKind = skField;
  }
}

// Operands come from ParseExpr2, so AND binds tighter: `a OR b AND c` becomes OR(a, AND(b, c)).
// The loop makes equal operators group from the left.
TExprNode* TExprParser::ParseExpr() {
  TExprNode* node = ParseExpr2();
  while (TokenSymbolIs("OR")) {
    NextToken();
    node = Operator(canOR, node, ParseExpr2());
    node->FDataType = vcl::ftBoolean;
  }
  return node;
}

TExprNode* TExprParser::ParseExpr2() {
  TExprNode* node = ParseExpr3();
  while (TokenSymbolIs("AND")) {
    NextToken();
    node = Operator(canAND, node, ParseExpr3());
    node->FDataType = vcl::ftBoolean;
  }
  return node;
}

// The operand is a whole comparison, so `NOT a = 1` means NOT(a = 1).
TExprNode* TExprParser::ParseExpr3() {
  if (!TokenSymbolIs("NOT")) return ParseExpr4();
  Nesting level(*this);
  NextToken();
  TExprNode* node = Operator(canNOT, ParseExpr4(), nullptr);
  node->FDataType = vcl::ftBoolean;
  return node;
}

// Reads at most one comparison. In `a = b = c` the second `=` stays unread, and SetExprParams then
// raises SExprTermination. Without a comparison operator the operand is returned unchanged.
TExprNode* TExprParser::ParseExpr4() {
  TExprNode* left = ParseExpr5();
  tCANOp op = canNOTDEFINED;
  switch (token_) {
    case etEQ:
      op = canEQ;
      break;
    case etNE:
      op = canNE;
      break;
    case etGE:
      op = canGE;
      break;
    case etLE:
      op = canLE;
      break;
    case etGT:
      op = canGT;
      break;
    case etLT:
      op = canLT;
      break;
    case etLIKE:
      op = canLIKE;
      break;
    case etISNULL:
      op = canISBLANK;
      break;
    case etISNOTNULL:
      op = canNOTBLANK;
      break;
    case etIN: {
      NextToken();
      return ParseInList(left);
    }
    default:
      return left;
  }
  NextToken();
  // The null tests have no right operand; the token after them belongs to the caller.
  TExprNode* right = op == canISBLANK || op == canNOTBLANK ? nullptr : ParseExpr5();
  TExprNode* node = Operator(op, left, right);
  if (right != nullptr) TypeCheckCompare(node);
  node->FDataType = vcl::ftBoolean;
  return node;
}

// Entered with the token after IN. The tested value becomes the left operand and the elements,
// each a full expression, go to FArgs. The scope is that of the tested value alone. An empty list
// raises.
TExprNode* TExprParser::ParseInList(TExprNode* tested) {
  Nesting level(*this);
  if (token_ != etLParen) VlDatabaseErrorFmt(data_set_, vcl::SExprNoLParen, {TokenName()});
  NextToken();
  if (token_ == etRParen) VlDatabaseError(data_set_, vcl::SExprEmptyInList);
  TExprNode* node = filter_->NewNode(enOperator, canIN, vcl::Unassigned(), tested, nullptr);
  for (;;) {
    TExprNode* element = ParseExpr();
    // Elements do not pass through TypeCheckCompare, so they get a date or time type here: for a
    // date field `d`, the literal in `d IN ('2020-01-01')` becomes a date.
    if (IsDateTime(tested->FDataType)) element->FDataType = tested->FDataType;
    node->FArgs.push_back(element);
    if (token_ == etComma) {
      NextToken();
      continue;
    }
    if (token_ == etRParen) break;
    if (token_ == etEnd) VlDatabaseErrorFmt(data_set_, vcl::SExprNoRParen, {TokenName()});
    VlDatabaseErrorFmt(data_set_, vcl::SExprNoRParenOrComma, {TokenName()});
  }
  NextToken();
  node->FDataType = vcl::ftBoolean;
  node->FScopeKind = tested->FScopeKind;
  return node;
}

// Groups from the left, so `10 - 4 - 3` is (10 - 4) - 3, while ParseExpr6 has already bound
// products and quotients. Without poExtSyntax the operator raises before its right operand is
// read.
TExprNode* TExprParser::ParseExpr5() {
  TExprNode* node = ParseExpr6();
  while (token_ == etADD || token_ == etSUB) {
    if (!parser_options_.Contains(poExtSyntax)) VlDatabaseError(data_set_, SExprNoArith);
    const tCANOp op = token_ == etADD ? canADD : canSUB;
    NextToken();
    node = Operator(op, node, ParseExpr6());
    // Checked inside the loop because this node is the left operand of the next round, which needs
    // its type.
    TypeCheckArithOp(node);
  }
  return node;
}

TExprNode* TExprParser::ParseExpr6() {
  TExprNode* node = ParseExpr7();
  while (token_ == etMUL || token_ == etDIV) {
    if (!parser_options_.Contains(poExtSyntax)) VlDatabaseError(data_set_, SExprNoArith);
    const tCANOp op = token_ == etMUL ? canMUL : canDIV;
    NextToken();
    node = Operator(op, node, ParseExpr7());
    TypeCheckArithOp(node);
  }
  return node;
}

// Reads one operand. The branches that reach the end leave the operand's last token current, for a
// parenthesis the closing one, and NextToken there moves past it. ParseCall has already moved on
// and returns directly.
TExprNode* TExprParser::ParseExpr7() {
  TExprNode* node = nullptr;
  switch (token_) {
    case etSymbol:
      // Calls are tried first, then NULL and the words for true and false; what remains is a
      // field. So `DATE(d)` is a call, while `DATE = d` compares two fields.
      if (parser_options_.Contains(poExtSyntax) && NextIsLParen() &&
          std::any_of(kFunctions.begin(), kFunctions.end(), [this](std::string_view f) { return TokenSymbolIs(f); })) {
        return ParseCall();
      }
      if (TokenSymbolIs("NULL")) {
        node = filter_->NewNode(enConst, canNOTDEFINED, vcl::Null(), nullptr, nullptr);
        node->FScopeKind = skConst;
      } else if (TokenSymbolIs(str_true_) || TokenSymbolIs(str_false_)) {
        // No field types it here: it is a Boolean until a comparison gives it a type.
        node =
            filter_->NewNode(enConst, canNOTDEFINED, vcl::Variant(TokenSymbolIs(str_true_) ? 1 : 0), nullptr, nullptr);
        node->FDataType = vcl::ftBoolean;
        node->FScopeKind = skConst;
      } else {
        node = filter_->NewNode(enField, canNOTDEFINED, vcl::Variant(vcl::FromAnsi(token_string_)), nullptr, nullptr);
        node->FScopeKind = skField;
      }
      break;
    case etName:
      node = filter_->NewNode(enField, canNOTDEFINED, vcl::Variant(vcl::FromAnsi(token_string_)), nullptr, nullptr);
      node->FScopeKind = skField;
      break;
    case etLiteral:
      // The value is stored as text for numbers too; the data type set next tells them from
      // strings.
      node = filter_->NewNode(enConst, canNOTDEFINED, vcl::Variant(vcl::FromAnsi(token_string_)), nullptr, nullptr);
      node->FDataType = numeric_lit_ ? vcl::ftFloat : vcl::ftString;
      node->FScopeKind = skConst;
      break;
    case etLParen: {
      Nesting level(*this);
      NextToken();
      node = ParseExpr();
      if (token_ != etRParen) VlDatabaseErrorFmt(data_set_, vcl::SExprNoRParen, {TokenName()});
      break;
    }
    default:
      VlDatabaseErrorFmt(data_set_, vcl::SExprExpected, {TokenName()});
  }
  NextToken();
  return node;
}

// The name is put in capitals because GetFuncResultInfo compares it exactly. Result type and scope
// are worked out last, since they can depend on the first argument.
TExprNode* TExprParser::ParseCall() {
  Nesting level(*this);
  vcl::AnsiString name = token_string_;
  std::transform(name.begin(), name.end(), name.begin(),
                 [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; });
  NextToken();
  if (token_ != etLParen) VlDatabaseErrorFmt(data_set_, vcl::SExprNoLParen, {TokenName()});
  NextToken();
  // The star is no operand and ParseExpr would raise on it, so it is made part of the function
  // name and the call has no arguments.
  if (name == "COUNT" && token_ == etMUL) {
    name = "COUNT(*)";
    NextToken();
  }
  TExprNode* node = filter_->NewNode(enFunc, canNOTDEFINED, vcl::Variant(vcl::FromAnsi(name)), nullptr, nullptr);
  while (token_ != etRParen && token_ != etEnd) {
    node->FArgs.push_back(ParseExpr());
    if (token_ == etComma) {
      NextToken();
    } else if (token_ != etRParen && token_ != etEnd) {
      VlDatabaseErrorFmt(data_set_, vcl::SExprNoRParenOrComma, {TokenName()});
    }
  }
  if (token_ == etRParen) NextToken();
  GetFuncResultInfo(node);
  return node;
}

void TExprParser::GetFuncResultInfo(TExprNode* node) {
  const vcl::AnsiString name = vcl::ToAnsi(vcl::VarToStr(node->FData));
  // Apart from these two names a call needs an argument. The check also makes the use of FArgs[0]
  // for MIN and MAX valid.
  if (node->FArgs.empty() && name != "COUNT(*)" && name != "GETDATE") VlDatabaseError(data_set_, vcl::SExprTypeMis);
  // The scope starts as that of the first argument, so UPPER('a') is constant and UPPER(Name) a
  // field expression. Aggregates and GETDATE replace it below.
  if (!node->FArgs.empty()) node->FScopeKind = node->FArgs[0]->FScopeKind;
  if (name == "SUM" || name == "AVG") {
    node->FDataType = vcl::ftFloat;
    node->FScopeKind = skAgg;
  } else if (name == "MIN" || name == "MAX") {
    node->FDataType = node->FArgs[0]->FDataType;
    node->FScopeKind = skAgg;
  } else if (name == "COUNT" || name == "COUNT(*)") {
    node->FDataType = vcl::ftInteger;
    node->FScopeKind = skAgg;
  } else if (name == "GETDATE") {
    node->FDataType = vcl::ftDateTime;
    node->FScopeKind = skConst;
  } else if (name == "DATE") {
    node->FDataType = vcl::ftDate;
  } else if (name == "TIME") {
    node->FDataType = vcl::ftTime;
  } else if (name == "YEAR" || name == "MONTH" || name == "DAY" || name == "HOUR" || name == "MINUTE" ||
             name == "SECOND") {
    node->FDataType = vcl::ftInteger;
  } else {
    // What is left are the text functions, such as UPPER, TRIM and SUBSTRING.
    node->FDataType = vcl::ftString;
  }
}

// A constant beside a field takes the field's type and size: in `Id = 5` with an integer field,
// the 5 changes from float to integer. The type checks that follow see the adjusted types, so this
// step has to come first.
void TExprParser::TypeCheckCompare(TExprNode* node) {
  TExprNode* left = node->FLeft;
  TExprNode* right = node->FRight;
  if (left->FKind == enField && right->FKind == enConst) {
    right->FDataType = left->FDataType;
    right->FDataSize = left->FDataSize;
  } else if (right->FKind == enField && left->FKind == enConst) {
    left->FDataType = right->FDataType;
    left->FDataSize = right->FDataSize;
  }
  if (left->FDataType == vcl::ftBlob && node->FOperator == canLIKE) {
    // The step above gave the constant the blob type, and LIKE needs it as a string again.
    // Otherwise a bytes or blob operand on either side raises.
    if (right->FKind == enConst) right->FDataType = vcl::ftString;
  } else if (left->FDataType == vcl::ftBytes || left->FDataType == vcl::ftBlob || right->FDataType == vcl::ftBytes ||
             right->FDataType == vcl::ftBlob) {
    VlDatabaseError(data_set_, vcl::SExprTypeMis);
  }
  // Serves pairs without a field and constant, such as a call beside a literal: in `DATE(d) =
  // '2020-01-01'` the literal becomes a date.
  if (left->FDataType == vcl::ftString && IsDateTime(right->FDataType)) {
    left->FDataType = right->FDataType;
  } else if (right->FDataType == vcl::ftString && IsDateTime(left->FDataType)) {
    right->FDataType = left->FDataType;
  }
}

// The result depends on the order of the operands: a date plus a number is a date and time, a date
// minus a number keeps its own type, and a number plus a date raises. Two numbers give a float,
// even if both are integers.
void TExprParser::TypeCheckArithOp(TExprNode* node) {
  TExprNode* left = node->FLeft;
  const int32_t a = left->FDataType;
  const int32_t b = node->FRight->FDataType;
  const tCANOp op = node->FOperator;
  if (IsNumeric(a) && IsNumeric(b)) {
    node->FDataType = vcl::ftFloat;
  } else if (a == vcl::ftString && b == vcl::ftString && op == canADD) {
    node->FDataType = vcl::ftString;
  } else if (IsDateTime(a) && IsNumeric(b) && op == canADD) {
    node->FDataType = vcl::ftDateTime;
  } else if (IsDateTime(a) && IsNumeric(b) && op == canSUB) {
    node->FDataType = a;
  } else if (IsDateTime(a) && IsDateTime(b) && op == canSUB) {
    node->FDataType = vcl::ftFloat;
  } else if (a == vcl::ftString && IsDateTime(b) && op == canSUB) {
    // The string is read with the type of the date subtracted from it, and the difference is a
    // number.
    left->FDataType = b;
    node->FDataType = vcl::ftFloat;
  } else if (a == vcl::ftString && left->FKind == enConst && IsNumeric(b)) {
    // The text is read as a date; the sum itself stays untyped.
    left->FDataType = vcl::ftDateTime;
    node->FDataType = vcl::ftUnknown;
  } else {
    VlDatabaseError(data_set_, vcl::SExprTypeMis);
  }
}

}  // namespace vl
