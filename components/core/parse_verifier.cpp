/*
 * Evaluates a filter-expression blob by recursive descent. Verify starts ProceedNode at the root,
 * offset 0, and the methods for the node classes call it again for their operands. Results travel
 * up as TRetStruct: a value, a field or a list. A field stays unread until an operator needs its
 * value, text or null state, which also lets an assignment write to it. Verify can be run again
 * after the record changes, as long as the dataset and the blob's bytes are still alive. Bad input
 * leaves through Fail or UnknownOperation, which do not return.
 */
#include "components/core/parse_verifier.h"

#include <cmath>
#include <cstring>

#include "components/core/db_errors.h"
#include "components/core/variant_compare.h"
#include "components/core/vlconst.h"
#include "platform/vcl/db/data_set.h"
#include "platform/vcl/db/field.h"
#include "platform/vcl/db/fields.h"
#include "platform/vcl/rtl/ansi.h"
#include "platform/vcl/rtl/text.h"

namespace vl {

using vcl::String;
using vcl::Variant;

namespace {

// Also ends blobs whose operand offsets lead back to an earlier node, which would otherwise
// recurse until the stack ran out. The root has depth 0, so depth 2,048 is still evaluated and
// 2,049 fails.
constexpr int32_t kMaxDepth = 2048;
constexpr int32_t kListReserve = 8;

// Built in place: the value is moved in once, not assigned over an empty one.
TRetStruct Value(Variant v) { return TRetStruct{rstVariant, std::move(v), nullptr, nullptr}; }

// A field operand becomes its value; values and lists stay.
void ToValue(TRetStruct& r) {
  if (r.StType != rstField) return;
  r.v = r.Field->Value();
  r.StType = rstVariant;
  r.Field = nullptr;
}

// The classes this evaluator reads; the others are declared and used by nobody.
bool IsReadClass(uint8_t node_class) {
  switch (node_class) {
    case nodeUNARY:
    case nodeBINARY:
    case nodeCOMPARE:
    case nodeFIELD:
    case nodeCONST:
    case nodeCONTINUE:
    case nodeLIST:
    case nodeLISTELEM:
      return true;
    default:
      return false;
  }
}

// The text of a single operand: a null field gives the empty text.
String Text(const TRetStruct& r) { return r.StType == rstField ? r.Field->AsString() : vcl::VarToStr(r.v); }

Variant ElementValue(const TListStruct& e) { return e.IsVariant ? e.v : e.Field->Value(); }

// Every value an operand yields: a list's elements or the single value.
std::vector<Variant> Values(const TRetStruct& r) {
  // Takes v as it stands, so a field operand must have gone through ToValue before; its own v is
  // empty.
  if (r.StType != rstList) return {r.v};
  std::vector<Variant> values;
  for (int32_t i = 0; i < r.List->Count(); ++i) values.push_back(ElementValue(r.List->Get(i)));
  return values;
}

// Copies instead of casting the pointer, because a literal can start at any offset and need not be
// aligned for T. The caller must already know that the span holds at least sizeof(T) bytes.
template <class T>
T Read(std::span<const uint8_t> bytes) {
  T value;
  std::memcpy(&value, bytes.data(), sizeof value);
  return value;
}

}  // namespace

void TParseVerifier::Create(vcl::TDataSet* data_set, std::span<const uint8_t> parse_data) {
  inherited::Create();
  data_set_ = data_set;
  parse_data_ = parse_data;
}

void TParseVerifier::Fail(const vcl::ResString& message) { VlDatabaseError(data_set_, message); }

void TParseVerifier::UnknownOperation(uint8_t op) {
  VlDatabaseErrorFmt(data_set_, SVlParseUnknownOperType, {static_cast<int32_t>(op)});
}

// No blob means no condition, so the answer is true. Otherwise the root has to yield a value: a
// bare field fails even when it is boolean, so a condition on one has to be written as a
// comparison, such as the field against false.
bool TParseVerifier::Verify() {
  if (parse_data_.empty()) return true;
  const TCanView view(parse_data_);
  if (!view.Valid()) Fail(SVlParseBadOperandType);
  const TRetStruct result = ProceedNode(view, 0, 0);
  if (result.StType != rstVariant) Fail(SVlParseBadOperandType);
  return vcl::VarToBool(result.v);
}

TRetStruct TParseVerifier::ProceedNode(const TCanView& view, uint32_t offset, int32_t depth) {
  if (depth > kMaxDepth) Fail(SVlParseBadOperandType);
  // One check of the node, no copy of it; only when it fails is its class looked at alone.
  const uint8_t* at = view.NodeBytes(offset);
  // Tells two failures apart: a class that is not read here is reported as an unknown node type,
  // while a known class whose node fails the check becomes a bad operand type.
  const auto node_class = at != nullptr ? std::optional<uint8_t>(*at) : view.ClassAt(offset);
  if (!node_class) Fail(SVlParseBadOperandType);
  if (!IsReadClass(*node_class)) {
    VlDatabaseErrorFmt(data_set_, SVlParseUnknownNodeType, {static_cast<int32_t>(*node_class)});
  }
  if (at == nullptr) Fail(SVlParseBadOperandType);
  switch (*node_class) {
    case nodeUNARY: {
      const auto unary = TCanView::ReadNode<tCANUnary>(at);
      return Unary(unary.header.canOp, ProceedNode(view, unary.iOperand1, depth + 1));
    }
    case nodeBINARY:
      return Binary(view, TCanView::ReadNode<tCANBinary>(at), depth);
    case nodeCOMPARE:
      return Compare(view, TCanView::ReadNode<tCANCompare>(at), depth);
    case nodeFIELD: {
      const auto field = TCanView::ReadNode<tCANField>(at);
      if (field.header.canOp != canFIELD2) UnknownOperation(field.header.canOp);
      vcl::TFields* fields = data_set_->Fields();
      // Field numbers count from 0, so with three fields 0 to 2 pass and 3 fails before Fields is
      // indexed.
      if (field.iFieldNum >= fields->Count()) Fail(SVlParseBadOperandType);
      TRetStruct r;
      r.StType = rstField;
      r.Field = fields->Fields(field.iFieldNum);
      return r;
    }
    case nodeCONST:
      return Constant(view, TCanView::ReadNode<tCANConst>(at));
    case nodeCONTINUE: {
      const auto cont = TCanView::ReadNode<tCANContinue>(at);
      const tCANOp op = cont.header.canOp;
      // Checked here, before the operand is evaluated, because Unary would also accept canMINUS,
      // canUPPER and canLOWER, which are errors in a continue node.
      if (op != canISBLANK && op != canNOTBLANK && op != canNOT && op != canFIELD2 && op != canCONST2 &&
          op != canCONTINUE2) {
        UnknownOperation(op);
      }
      // The operand must suit the operator; the node itself answers true.
      Unary(op, ProceedNode(view, cont.iContOperand, depth + 1));
      return Value(true);
    }
    default:
      // Only the two list classes get this far, since IsReadClass has turned away the rest. The
      // offset is passed, not the node, because ListChain walks the links itself.
      return ListChain(view, offset, depth);
  }
}

TRetStruct TParseVerifier::Unary(tCANOp op, const TRetStruct& operand) {
  switch (op) {
    case canISBLANK:
    case canNOTBLANK: {
      bool blank = false;
      if (operand.StType == rstList) {
        blank = operand.List->Count() == 0;
      } else if (operand.StType == rstField) {
        blank = operand.Field->IsNull();
      } else {
        blank = vcl::VarIsEmpty(operand.v);
      }
      return Value(op == canISBLANK ? blank : !blank);
    }
    case canNOT:
    case canMINUS:
    case canUPPER:
    case canLOWER: {
      // This group needs a single operand, so a list is refused before the operators are told
      // apart.
      if (operand.StType == rstList) Fail(SVlBadRetStructType);
      const bool field = operand.StType == rstField;
      if (op == canNOT) return Value(vcl::VarNot(field ? operand.Field->Value() : operand.v));
      if (op == canMINUS) return Value(-(field ? operand.Field->Value() : operand.v));
      const String text = field ? operand.Field->AsString() : vcl::VarToStr(operand.v);
      return Value(Variant(op == canUPPER ? vcl::AnsiUpperCase(text) : vcl::AnsiLowerCase(text)));
    }
    // Hands on the field itself, not its value, so that a canASSIGN above can still write to it.
    case canFIELD2: {
      if (operand.StType != rstField) Fail(SVlBadRetStructType);
      TRetStruct r;
      r.StType = rstField;
      r.Field = operand.Field;
      return r;
    }
    case canCONST2:
      if (operand.StType != rstVariant) Fail(SVlBadRetStructType);
      return Value(operand.v);
    case canCONTINUE2:
      if (operand.StType == rstList) Fail(SVlBadRetStructType);
      return Value(true);
    default:
      UnknownOperation(op);
  }
}

// Evaluates the left operand first and the right one only if the answer still depends on it.
// Assignment and LIKE come before ToValue because they need the field itself, for SetValue or for
// its text.
TRetStruct TParseVerifier::Binary(const TCanView& view, const tCANBinary& node, int32_t depth) {
  const tCANOp op = node.header.canOp;
  TRetStruct left = ProceedNode(view, node.iOperand1, depth + 1);
  // Only a boolean value can decide alone. In Active AND (Qty > 5), a false left comparison
  // returns at once, so the right side is neither evaluated nor able to raise an error. A left
  // operand that is a field or a value of another type takes the full path to VarAnd or VarOr.
  if (left.StType == rstVariant && vcl::VarType(left.v) == vcl::varBoolean) {
    if (op == canAND && !vcl::VarToBool(left.v)) return Value(false);
    if (op == canOR && vcl::VarToBool(left.v)) return Value(true);
  }
  TRetStruct right = ProceedNode(view, node.iOperand2, depth + 1);
  if (op == canASSIGN) {
    // One side must be a field and the other a value; field to field or any list is refused.
    if (left.StType == rstField && right.StType == rstVariant) {
      left.Field->SetValue(right.v);
    } else if (right.StType == rstField && left.StType == rstVariant) {
      right.Field->SetValue(left.v);
    } else {
      Fail(SVlBadRetStructType);
    }
    return Value(true);
  }
  if (op == canLIKE) {
    // A LIKE without a wildcard option is the compare node's whole, case-respecting match.
    if (left.StType == rstList || right.StType == rstList) Fail(SVlBadRetStructType);
    return Value(Match(Text(left), Text(right), 0, false));
  }
  ToValue(left);
  ToValue(right);
  if (left.StType == rstList || right.StType == rstList) return Value(ListOperation(op, left, right));
  return Value(Operation(op, left.v, right.v));
}

// Combines two single values; Binary sends operands here only when neither is a list. The
// comparison runs through a lambda so that arithmetic operators never call VariantCompare.
Variant TParseVerifier::Operation(tCANOp op, const Variant& a, const Variant& b) {
  auto c = [&] { return VariantCompare(a, b); };
  switch (op) {
    case canEQ:
      return c() == 0;
    case canNE: {
      const int32_t r = c();
      // A result of -100 has to make all six comparisons false. canNE, canLT and canLE would
      // accept it and so exclude it by hand; canEQ, canGT and canGE fail on it already.
      return r != 0 && r != -100;
    }
    case canGT:
      return c() >= 1;
    case canLT: {
      const int32_t r = c();
      return r < 0 && r != -100;
    }
    case canGE:
      return c() >= 0;
    case canLE: {
      const int32_t r = c();
      return r <= 0 && r != -100;
    }
    case canAND:
      return vcl::VarAnd(a, b);
    case canOR:
      return vcl::VarOr(a, b);
    case canADD:
    case canSUM:
      return a + b;
    case canSUB:
      return a - b;
    case canMUL:
      return a * b;
    case canDIV:
      return a / b;
    // Kept as the system has it: the absolute real quotient, not a modulus.
    case canMOD:
      // For 7 and 2 this gives 3.5, where canREM below gives 1.
      return std::fabs(vcl::VarToDouble(a / b));
    case canREM:
      return a % b;
    case canMIN:
      // Both values pass through double, so the result is a double and integers beyond 2^53 can
      // lose their last digits.
      return std::fmin(vcl::VarToDouble(a), vcl::VarToDouble(b));
    case canMAX:
      return std::fmax(vcl::VarToDouble(a), vcl::VarToDouble(b));
    case canAVG:
      return (a + b) / Variant(2);
    case canIN:
      // Without a list on either side there is nothing to contain the value.
      return false;
    default:
      UnknownOperation(op);
  }
}

Variant TParseVerifier::ListOperation(tCANOp op, const TRetStruct& left, const TRetStruct& right) {
  const bool two_lists = left.StType == rstList && right.StType == rstList;
  switch (op) {
    case canEQ:
    case canNE: {
      // A list against a single value, or against a list of another length, counts as different:
      // canEQ is false and canNE true.
      if (!two_lists || left.List->Count() != right.List->Count()) return op == canNE;
      for (int32_t i = 0; i < left.List->Count(); ++i) {
        const int32_t c = VariantCompare(ElementValue(left.List->Get(i)), ElementValue(right.List->Get(i)));
        // canNE holds only if each pair differs, so it is not the negation of canEQ: (1, 2) and
        // (1, 3) answer false to both.
        if (op == canEQ ? c != 0 : (c == 0 || c == -100)) return false;
      }
      return true;
    }
    case canIN: {
      // The list may stand on either side; the other operand must be a single value.
      const TRetStruct& list = left.StType == rstList ? left : right;
      const TRetStruct& tested = left.StType == rstList ? right : left;
      if (tested.StType == rstList) Fail(SVlBadRetStructType);
      for (int32_t i = 0; i < list.List->Count(); ++i) {
        const TListStruct& e = list.List->Get(i);
        // The two branches avoid ElementValue, which would copy each stored value just to compare
        // it.
        const int32_t c = e.IsVariant ? VariantCompare(tested.v, e.v) : VariantCompare(tested.v, e.Field->Value());
        if (c == 0) return true;
      }
      return false;
    }
    case canSUM:
    case canAVG: {
      Variant sum(0);
      size_t count = 0;
      for (const TRetStruct* r : {&left, &right}) {
        for (const Variant& v : Values(*r)) {
          sum = sum + v;
          ++count;
        }
      }
      // With no elements this returns the starting 0 and avoids a division by zero. For (1, 2) and
      // 6 the sum is 9 and the average 9 / 3 = 3.
      if (op == canSUM || count == 0) return sum;
      return sum / Variant(static_cast<int32_t>(count));
    }
    case canMIN:
    case canMAX: {
      std::vector<Variant> all = Values(left);
      for (Variant& v : Values(right)) all.push_back(std::move(v));
      // Two empty lists have no smallest or largest element, and front() below needs at least one.
      if (all.empty()) Fail(SVlResultUndefine);
      Variant best = all.front();
      const vcl::TVariantRelationship better = op == canMIN ? vcl::vrLessThan : vcl::vrGreaterThan;
      for (const Variant& v : all) {
        // Replaces only on a strictly better value, so among equals the earliest stays, with the
        // left operand's elements ahead of the right's.
        if (vcl::VarCompareValue(v, best) == better) best = v;
      }
      return best;
    }
    default:
      UnknownOperation(op);
  }
}

// Takes the texts by value because it cuts and folds them. With partial 2, "abc" is cut to "ab"
// and equals "ab", which is how Name = 'ab*' matches; "a" is shorter, stays whole and does not
// match.
bool TParseVerifier::Match(String a, String b, uint16_t partial, bool case_insensitive) {
  if (partial != 0) {
    if (a.size() > partial) a.resize(partial);
    if (b.size() > partial) b.resize(partial);
  }
  if (case_insensitive) {
    a = vcl::AnsiLowerCase(a);
    b = vcl::AnsiLowerCase(b);
  }
  return vcl::AnsiCompareStr(a, b) == 0;
}

TRetStruct TParseVerifier::Compare(const TCanView& view, const tCANCompare& node, int32_t depth) {
  const TRetStruct left = ProceedNode(view, node.iOperand1, depth + 1);
  const TRetStruct right = ProceedNode(view, node.iOperand2, depth + 1);
  auto element_text = [](const TListStruct& e) { return e.IsVariant ? vcl::VarToStr(e.v) : e.Field->AsString(); };
  const bool ci = node.bCaseInsensitive != 0;
  if (left.StType == rstList) {
    if (right.StType != rstList) Fail(SVlBadRetStructType);
    // Lists match as a whole: the counts must agree, and then each pair of texts must pass Match
    // under the same partial length and case rule.
    if (left.List->Count() != right.List->Count()) return Value(false);
    for (int32_t i = 0; i < left.List->Count(); ++i) {
      if (!Match(element_text(left.List->Get(i)), element_text(right.List->Get(i)), node.iPartialLen, ci)) {
        return Value(false);
      }
    }
    return Value(true);
  }
  if (right.StType == rstList) Fail(SVlBadRetStructType);
  const tCANOp op = node.header.canOp;
  // canLIKE and canEQ give the same answer here, since the partial length already does the work of
  // the wildcard; canNE negates it.
  if (op != canEQ && op != canLIKE && op != canNE) UnknownOperation(op);
  const bool match = Match(Text(left), Text(right), node.iPartialLen, ci);
  return Value(op == canNE ? !match : match);
}

// Turns a literal into a value by the node's type number. The view checks offset and size first,
// so the reads below only have to respect the size of the span.
TRetStruct TParseVerifier::Constant(const TCanView& view, const tCANConst& node) {
  if (node.header.canOp != canCONST2) UnknownOperation(node.header.canOp);
  const auto literal = view.Literal(node.iOffset, node.iSize);
  if (!literal) Fail(SVlParseBadDataType);
  const std::span<const uint8_t> bytes = *literal;
  const size_t size = bytes.size();
  // Sets a minimum only; bytes beyond the ones read are ignored.
  auto need = [&](size_t n) {
    if (size < n) Fail(SVlParseBadDataType);
  };
  switch (node.iType) {
    case 1:
    case 12:
    case 13:
    case 23:
    case 24: {
      const auto* chars = reinterpret_cast<const char*>(bytes.data());
      // The text ends at the first zero byte, or at the literal's size if there is none, so a
      // missing terminator cannot lead past the span. The bytes 61 62 00 give "ab".
      return Value(Variant(vcl::FromAnsi(std::string_view(chars, strnlen(chars, size)))));
    }
    case 2:
    case 3:
    case 14:
    case 25:
    case 4: {
      // Matters for one and two bytes only: the byte FF is 255 for type 4 and -1 for the other
      // types of this group.
      const bool is_unsigned = node.iType == 4;
      switch (size) {
        case 1:
          return is_unsigned ? Value(Read<uint8_t>(bytes)) : Value(Read<int8_t>(bytes));
        case 2:
          return is_unsigned ? Value(Read<uint16_t>(bytes)) : Value(Read<int16_t>(bytes));
        case 4:
          return Value(Read<int32_t>(bytes));
        case 8: {
          // An eight-byte integer comes back as its decimal text, not as a number.
          const std::string text = std::to_string(Read<int64_t>(bytes));
          return Value(Variant(vcl::FromAnsi(text)));
        }
        default:
          return Value(int32_t{0});
      }
    }
    case 5:
      need(1);
      // Only the first byte counts, so the two-byte literal 00 00 is false.
      return Value(bytes[0] != 0);
    case 6:
      need(8);
      return Value(Read<double>(bytes));
    case 8:
      need(8);
      return Value(vcl::Currency::FromRaw(Read<int64_t>(bytes)));
    case 9:
    case 10:
    case 11:
      need(8);
      return Value(vcl::VarFromDateTime(Read<double>(bytes)));
    default:
      Fail(SVlParseBadDataType);
  }
}

// Collects a chain of links, each naming its element's offset and the next link's. For Id IN (1,
// 2) the chain starts at 12 with its element at 18, goes on to 34 with its element at 26, and ends
// at the next offset 0. That value can serve as the end because offset 0 is the root.
TRetStruct TParseVerifier::ListChain(const TCanView& view, uint32_t offset, int32_t depth) {
  TRetStruct r;
  r.StType = rstList;
  r.List = std::make_unique<TListStructList>();
  // Most lists are short: one allocation holds them.
  r.List->Reserve(kListReserve);
  // A chain longer than the node area can hold loops.
  const size_t limit = (view.Header().iLiteralStart - view.Header().iNodeStart) / 6;
  for (size_t count = 0;; ++count) {
    // A list element node takes six bytes, so a node area of 40 bytes allows 6 links and the
    // seventh fails. Without this limit, a link pointing back would add elements forever.
    if (count >= limit) Fail(SVlParseBadOperandType);
    const uint8_t* at = view.NodeBytes(offset);
    if (at == nullptr) Fail(SVlParseBadOperandType);
    uint16_t element = 0;
    uint16_t next = 0;
    if (*at == nodeLISTELEM) {
      const auto e = TCanView::ReadNode<tCANListElem>(at);
      if (e.header.canOp != canLISTELEM2 && e.header.canOp != canLIST2) UnknownOperation(e.header.canOp);
      element = e.iOffset;
      next = e.iNextOffset;
    } else if (*at == nodeLIST) {
      const auto l = TCanView::ReadNode<tCANList>(at);
      if (l.header.canOp != canLISTELEM2 && l.header.canOp != canLIST2) UnknownOperation(l.header.canOp);
      // A nodeLIST is followed like any other link: iType is used as the element's offset and
      // iTotalSize as the next link's.
      element = l.iType;
      next = l.iTotalSize;
    } else {
      Fail(SVlParseBadOperandType);
    }
    TRetStruct value = ProceedNode(view, element, depth + 1);
    // Lists do not nest: an element has to be a value or a field.
    if (value.StType == rstList) Fail(SVlBadRetStructType);
    TListStruct item;
    item.IsVariant = value.StType == rstVariant;
    item.v = std::move(value.v);
    // A field element is stored unread; its value or text is fetched when an operator uses the
    // list.
    item.Field = value.Field;
    r.List->Add(std::move(item));
    if (next == 0) return r;
    offset = next;
  }
}

}  // namespace vl
