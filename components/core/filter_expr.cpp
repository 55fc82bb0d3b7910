/*
 * Builds parse trees and writes them out as one relocatable byte buffer. NewNode allocates each
 * tree node into a chain that Destroy frees, and GetFilterData then walks the tree from its root
 * through PutExprNode, which hands operators to PutOperator and leaves to the field and constant
 * writers. The buffer holds a header, the node area and the literal area; nodes go in at the end
 * of the node area and literals at the end of the buffer. The writers pass each other 16-bit
 * offsets relative to their own area, because every insertion may move the bytes. The header comes
 * last, when both area sizes are known.
 */
#include "components/core/filter_expr.h"

#include <cstring>
#include <limits>
#include <optional>
#include <string>

#include "components/core/db_errors.h"
#include "components/core/vlconst.h"
#include "platform/vcl/classes/bits.h"
#include "platform/vcl/db/data_set.h"
#include "platform/vcl/db/db_errors.h"
#include "platform/vcl/db/field.h"
#include "platform/vcl/db/fields.h"
#include "platform/vcl/rtl/ansi.h"
#include "platform/vcl/rtl/text.h"

namespace vl {

using vcl::String;
using vcl::TField;
using vcl::TFieldType;

namespace {

// The largest size a uint16_t can hold, so the offsets and lengths narrowed to 16 bits while
// writing keep their value.
constexpr size_t kMaxBlob = 65535;
// Bounds the recursion of PutExprNode: the root is at depth 0 and each operand is one deeper than
// its operator.
constexpr int32_t kMaxDepth = 2048;
constexpr size_t kMaxText = 255;
constexpr size_t kMaxOriginPart = 1024;

constexpr std::array<TFieldType, kFieldTypeCount> MakeTypeMap() {
  std::array<TFieldType, kFieldTypeCount> map{};
  for (size_t i = 0; i < kFieldTypeCount; ++i) map[i] = static_cast<TFieldType>(i);
  return map;
}

// A range test on enum values: it holds only while the six comparisons, and nothing else, lie
// between canEQ and canLE.
bool IsComparison(tCANOp op) { return op >= canEQ && op <= canLE; }

// Gives the operator that keeps a comparison's meaning once its operands change places: 5 < Qty
// turns into Qty > 5. Equality and inequality are symmetric and come back unchanged.
tCANOp Mirrored(tCANOp op) {
  switch (op) {
    case canGT:
      return canLT;
    case canLT:
      return canGT;
    case canGE:
      return canLE;
    case canLE:
      return canGE;
    default:
      return op;
  }
}

bool IsUtf8Continuation(uint8_t byte) { return (byte & 0xC0) == 0x80; }

// The parts of an origin, left to right ("db"."table".field); nothing when a part
// is too long to be a name.
std::optional<std::vector<std::string>> OriginParts(std::string_view origin) {
  // Leading blanks and dots are skipped before each part, so a..b gives a and b. Inside quotes a
  // dot belongs to the part, and a backslash makes the next character literal, so \" does not
  // close it.
  std::vector<std::string> parts;
  size_t i = 0;
  for (;;) {
    while (i < origin.size() && (static_cast<uint8_t>(origin[i]) <= ' ' || origin[i] == '.')) ++i;
    std::string part;
    const bool quoted = i < origin.size() && origin[i] == '"';
    if (quoted) ++i;
    while (i < origin.size() && origin[i] != (quoted ? '"' : '.')) {
      if (origin[i] == '\\' && i + 1 < origin.size()) ++i;
      part += origin[i++];
      while (i < origin.size() && IsUtf8Continuation(static_cast<uint8_t>(origin[i]))) part += origin[i++];
      if (part.size() > kMaxOriginPart) return std::nullopt;
    }
    // Steps over the closing quote; otherwise the next round would take it for an opening one and
    // read the separator dot as a name.
    if (quoted && i < origin.size()) ++i;
    // At the end of the input nothing is collected, and that empty part is what ends the loop.
    if (part.empty()) break;
    parts.push_back(std::move(part));
  }
  return parts;
}

}  // namespace

const std::array<TFieldType, kFieldTypeCount> FldTypeMap = MakeTypeMap();

// Indexed by the TFieldType ordinal, so the order must follow that enum. Entries without an
// initialiser are empty views, which BadConstant takes as the sign to ask vcl::Name instead.
const std::array<std::u16string_view, kFieldTypeCount> FldTypeStringMap = {
    u"ftUnknown",    u"ftString",     u"ftSmallint", u"ftInteger",     u"ftWord",      u"ftBoolean",
    u"ftFloat",      u"ftCurrency",   u"ftBCD",      u"ftDate",        u"ftTime",      u"ftDateTime",
    u"ftBytes",      u"ftVarBytes",   u"ftAutoInc",  u"ftBlob",        u"ftMemo",      u"ftGraphic",
    u"ftFmtMemo",    u"ftParadoxOle", u"ftDBaseOle", u"ftTypedBinary", u"ftCursor",    u"ftFixedChar",
    u"ftWideString", u"ftLargeint",   u"ftADT",      u"ftArray",       u"ftReference", u"ftDataSet"};

// Only stores its arguments. The dataset and the bit set are kept as plain pointers that Destroy
// does not free, so they must outlive the making of nodes and the writing of the blob; dep_fields
// may be null.
void TFilterExpr::Create(vcl::TDataSet* data_set, vcl::TFilterOptions options, TParserOptions parse_options,
                         const String& field_name, vcl::TBits* dep_fields) {
  inherited::Create();
  data_set_ = data_set;
  options_ = options;
  parser_options_ = parse_options;
  field_name_ = field_name;
  dependent_fields_ = dep_fields;
}

// Follows FNext alone, never FLeft, FRight or FArgs, so each node is deleted once even if it was
// shared or never attached to a tree.
void TFilterExpr::Destroy() {
  buffer_.clear();
  while (nodes_ != nullptr) {
    TExprNode* next = nodes_->FNext;
    delete nodes_;
    nodes_ = next;
  }
  inherited::Destroy();
}

TExprNode* TFilterExpr::NewNode(TExprNodeKind kind, tCANOp op, const vcl::Variant& data, TExprNode* left,
                                TExprNode* right) {
  auto* node = new TExprNode;
  // Linked into the chain before the field lookup below, which can raise: the node then already
  // has an owner and is freed by Destroy.
  node->FNext = nodes_;
  nodes_ = node;
  node->FKind = kind;
  node->FOperator = op;
  node->FData = data;
  node->FLeft = left;
  node->FRight = right;
  if (kind == enField) {
    TField* field = GetFieldByName(vcl::VarToStr(data));
    node->FDataType = FldTypeMap[field->DataType() % kFieldTypeCount];
    node->FDataSize = field->DataSize();
  }
  return node;
}

// The constant takes its type straight from the field, and that type later decides how PutConstant
// encodes the value. The field node goes through the lookup by name again, so parser options such
// as poFieldNameGiven apply to it as well.
TExprNode* TFilterExpr::NewCompareNode(TField* field, tCANOp op, const vcl::Variant& value) {
  TExprNode* constant = NewNode(enConst, canNOTDEFINED, value, nullptr, nullptr);
  constant->FDataType = field->DataType();
  constant->FDataSize = field->DataSize();
  TExprNode* field_node = NewNode(enField, canNOTDEFINED, vcl::Variant(field->FieldName()), nullptr, nullptr);
  return NewNode(enOperator, op, vcl::Unassigned(), field_node, constant);
}

// The returned span points into buffer_, so it is valid only until the next call or Destroy.
// Starting afresh here also drops whatever a previous call left behind when it raised halfway.
std::span<const uint8_t> TFilterExpr::GetFilterData(TExprNode* root) {
  buffer_.assign(sizeof(tCANExpr), 0);
  node_size_ = 0;
  PutExprNode(root, canNOTDEFINED, 0);
  const tCANExpr header{2, static_cast<uint16_t>(buffer_.size()), 0xFFFF, sizeof(tCANExpr),
                        static_cast<uint16_t>(sizeof(tCANExpr) + node_size_)};
  std::memcpy(buffer_.data(), &header, sizeof header);
  return buffer_;
}

// Tries up to three routes: the fixed field name if poFieldNameGiven is set, otherwise the first
// field whose origin ends in the name under poUseOrigNames, and finally the plain field name if
// nothing was found.
TField* TFilterExpr::GetFieldByName(const String& name) {
  TField* field = nullptr;
  if (parser_options_.Contains(poFieldNameGiven)) {
    field = data_set_->FieldByName(field_name_);
  } else if (parser_options_.Contains(poUseOrigNames)) {
    const vcl::AnsiString wanted = vcl::ToAnsi(name);
    for (int32_t i = 0; i < data_set_->Fields()->Count() && field == nullptr; ++i) {
      TField* candidate = data_set_->Fields()->Fields(i);
      if (candidate->Origin().empty()) continue;
      const auto parts = OriginParts(vcl::ToAnsi(candidate->Origin()));
      // Only an origin of two or three parts counts, and its last part is the column:
      // "db"."table".field matches the name field, while an origin of just field is passed over.
      if (!parts || parts->size() < 2 || parts->size() > 3) continue;
      if (vcl::AnsiCompareStr(vcl::FromAnsi(parts->back()), vcl::FromAnsi(wanted)) == 0) field = candidate;
    }
  }
  if (field == nullptr) field = data_set_->FieldByName(name);
  if (field == nullptr) VlDatabaseErrorFmt(data_set_, vcl::SFieldNotFound, {name});
  // Bits are numbered from 0 and field numbers from 1, so field 3 sets bit 2; a field numbered
  // below 1 has no bit.
  if (parser_options_.Contains(poFieldDepend) && dependent_fields_ != nullptr && field->FieldNo() >= 1) {
    dependent_fields_->SetBits(field->FieldNo() - 1, true);
  }
  return field;
}

// Kinds other than fkData and fkInternalCalc are refused here, while writing. NewNode accepts
// them, so the error appears only in GetFilterData.
TField* TFilterExpr::FieldFromNode(const TExprNode* node) {
  TField* field = GetFieldByName(vcl::VarToStr(node->FData));
  if (field->FieldKind() != vcl::fkData && field->FieldKind() != vcl::fkInternalCalc) {
    VlDatabaseErrorFmt(data_set_, SExprBadField, {field->FieldName()});
  }
  return field;
}

// Writes the subtree and returns the offset of its top node. The context is the parent's operator,
// or canNOTDEFINED at the root; it matters only for a Boolean field, which is a condition in NOT
// Active but a plain operand in Active = True.
uint16_t TFilterExpr::PutExprNode(const TExprNode* node, tCANOp context, int32_t depth) {
  if (node == nullptr || depth > kMaxDepth) VlDatabaseError(data_set_, SExprIncorrect);
  switch (node->FKind) {
    case enField: {
      TField* field = FieldFromNode(node);
      const bool condition = context == canNOTDEFINED || context == canNOT || context == canAND || context == canOR;
      if (!condition || field->DataType() != vcl::ftBoolean) return PutFieldNode(field, node);
      // A Boolean field standing alone is the test "field <> False".
      const uint16_t result = PutNode(nodeBINARY, canNE, 2);
      SetWord(result, 0, PutFieldNode(field, node));
      const uint8_t no[2] = {0, 0};
      SetWord(result, 1, PutConstNode(vcl::ftBoolean, no));
      return result;
    }
    case enConst:
      return PutConstant(node);
    case enFunc:
      // Has to leave by raising, since the operator case follows without a break.
      VlDatabaseError(data_set_, SExprNoFunctions);
    case enOperator:
      return PutOperator(node, depth);
  }
  VlDatabaseError(data_set_, SExprIncorrect);
}

// The node is reserved before its operands, so a parent always precedes its children and the root
// sits at offset 0. Operands are then written and their offsets filled in.
uint16_t TFilterExpr::PutOperator(const TExprNode* node, int32_t depth) {
  tCANOp op = node->FOperator;
  switch (op) {
    case canISBLANK:
    case canNOTBLANK:
    case canNOT: {
      const uint16_t result = PutNode(nodeUNARY, op, 1);
      SetWord(result, 0, PutExprNode(node->FLeft, op, depth + 1));
      return result;
    }
    case canIN:
      return PutInList(node, depth);
    case canEQ:
    case canNE:
    case canGT:
    case canLT:
    case canGE:
    case canLE:
    case canAND:
    case canOR:
    case canADD:
    case canSUB:
    case canMUL:
    case canDIV:
    case canLIKE:
    case canASSIGN:
      break;
    default:
      VlDatabaseError(data_set_, SExprIncorrect);
  }
  const TExprNode* left = node->FLeft;
  const TExprNode* right = node->FRight;
  if (left == nullptr || right == nullptr) VlDatabaseError(data_set_, SExprIncorrect);
  // Moves a lone field to the left, where the special cases below look for it. Two fields keep
  // their order, and so do the operands of LIKE and arithmetic.
  if (IsComparison(op) && right->FKind == enField && left->FKind != enField) {
    std::swap(left, right);
    op = Mirrored(op);
  }
  if (left->FKind == enField && right->FKind == enConst && (op == canEQ || op == canNE || op == canLIKE)) {
    // Qty = NULL becomes ISBLANK over Qty and Qty <> NULL becomes NOTBLANK; the constant itself is
    // not written.
    if (vcl::VarIsNull(right->FData)) {
      if (op == canLIKE) VlDatabaseError(data_set_, vcl::SExprBadNullTest);
      const uint16_t result = PutNode(nodeUNARY, op == canEQ ? canISBLANK : canNOTBLANK, 1);
      SetWord(result, 0, PutExprNode(left, node->FOperator, depth + 1));
      return result;
    }
    if (right->FDataType == vcl::ftString) {
      String text = vcl::VarToStr(right->FData);
      if (!text.empty()) {
        const uint16_t case_flag = options_.Contains(vcl::foCaseInsensitive) ? 1 : 0;
        size_t partial = 0;
        // With FPartial the whole text is the prefix and a trailing * stays part of it. Otherwise
        // 'ab*' is cut to 'ab' with a partial length of 2, while a single '*' is too short and
        // stays literal.
        if (right->FPartial) {
          partial = text.size();
        } else if (!options_.Contains(vcl::foNoPartialCompare) && text.size() >= 2 &&
                   (text.back() == u'*' || text.back() == u'%')) {
          text.pop_back();
          partial = text.size();
        }
        if (case_flag != 0 || partial != 0) {
          const uint16_t result = PutNode(nodeCOMPARE, op, 4);
          SetWord(result, 0, case_flag);
          SetWord(result, 1, static_cast<uint16_t>(std::min<size_t>(partial, kMaxText)));
          SetWord(result, 2, PutExprNode(left, node->FOperator, depth + 1));
          SetWord(result, 3, PutStringConstant(text));
          return result;
        }
      }
    }
  }
  // For Qty > 5 with 5 as ftInteger, the binary node takes 6 bytes at offset 0, the field node 6
  // at 6 and the constant 8 at 12. The literals are the name with its terminator at 0 and the
  // four-byte value at 4, if Translate leaves the name alone.
  const uint16_t result = PutNode(nodeBINARY, op, 2);
  SetWord(result, 0, PutExprNode(left, node->FOperator, depth + 1));
  SetWord(result, 1, PutExprNode(right, node->FOperator, depth + 1));
  return result;
}

// For Id IN (1, 2, 3) the IN node is at 0, Id at 6 and the first element at 12; the constants land
// at 18, 26 and 40, and the later elements at 34 and 48. Each element holds its value and the next
// element's offset. The last link stays 0, which no element can have since the IN node comes
// before them. An empty list still gets one element, with both words 0.
uint16_t TFilterExpr::PutInList(const TExprNode* node, int32_t depth) {
  const uint16_t result = PutNode(nodeBINARY, canIN, 2);
  SetWord(result, 0, PutExprNode(node->FLeft, canIN, depth + 1));
  uint16_t element = PutNode(nodeLISTELEM, canLISTELEM2, 2);
  SetWord(result, 1, element);
  bool first = true;
  for (const TExprNode* arg : node->FArgs) {
    const uint16_t value = PutExprNode(arg, canIN, depth + 1);
    if (first) {
      SetWord(element, 0, value);
      first = false;
      continue;
    }
    const uint16_t next = PutNode(nodeLISTELEM, canLISTELEM2, 2);
    SetWord(next, 0, value);
    SetWord(element, 1, next);
    element = next;
  }
  return result;
}

uint16_t TFilterExpr::PutFieldNode(TField* field, const TExprNode* node) {
  // Under poFieldNameGiven the text in the node need not name the field, so the field's own name
  // is written; otherwise the name goes out as the expression spelled it.
  const String name = parser_options_.Contains(poFieldNameGiven) ? field->FieldName() : vcl::VarToStr(node->FData);
  const uint16_t result = PutNode(nodeFIELD, canFIELD2, 2);
  SetWord(result, 0, static_cast<uint16_t>(field->Index()));
  const vcl::AnsiString bytes = Translated(name);
  SetWord(result, 1, PutData({reinterpret_cast<const uint8_t*>(bytes.c_str()), bytes.size() + 1}));
  return result;
}

void TFilterExpr::BadConstant(int32_t type) {
  // A negative type turns into a huge index here and so fails the range test instead of reading
  // before the table.
  const auto index = static_cast<size_t>(type);
  const String name = index < kFieldTypeCount && !FldTypeStringMap[index].empty()
                          ? String(FldTypeStringMap[index])
                          : vcl::Name(static_cast<TFieldType>(type));
  VlDatabaseErrorFmt(data_set_, SExprBadConst, {name});
}

// An empty byte vector is the sign of failure: an unsupported type, a value out of range and a
// raised conversion all end in BadConstant. So 40000 is refused as ftSmallint but stored as
// ftWord, and 70000 is refused as both.
uint16_t TFilterExpr::PutConstant(const TExprNode* node) {
  const int32_t type = node->FDataType;
  if (type == vcl::ftString || type == vcl::ftMemo) return PutStringConstant(vcl::VarToStr(node->FData));
  // Every failed conversion is the one error naming the type.
  std::vector<uint8_t> bytes;
  auto put = [&bytes](const auto& value) {
    bytes.resize(sizeof value);
    std::memcpy(bytes.data(), &value, sizeof value);
  };
  try {
    switch (type) {
      case vcl::ftSmallint:
      case vcl::ftWord:
      case vcl::ftInteger:
      case vcl::ftAutoInc: {
        const int32_t value = vcl::VarToInt32(node->FData);
        if (type == vcl::ftSmallint) {
          if (value < std::numeric_limits<int16_t>::min() || value > std::numeric_limits<int16_t>::max()) break;
          put(static_cast<int16_t>(value));
        } else if (type == vcl::ftWord) {
          if (value < 0 || value > std::numeric_limits<uint16_t>::max()) break;
          put(static_cast<uint16_t>(value));
        } else {
          put(value);
        }
        break;
      }
      case vcl::ftBoolean: {
        // Two bytes, the same form as the False that PutExprNode writes for a lone Boolean field.
        const uint8_t value[2] = {static_cast<uint8_t>(vcl::VarToBool(node->FData) ? 1 : 0), 0};
        put(value);
        break;
      }
      case vcl::ftFloat:
        put(vcl::VarToDouble(node->FData));
        break;
      case vcl::ftBCD:
        put(vcl::VarToCurrency(node->FData).Raw());
        break;
      case vcl::ftDate:
      case vcl::ftTime:
      case vcl::ftDateTime:
        put(vcl::VarToDateTime(node->FData));
        break;
      default:
        break;
    }
  } catch (const vcl::Exception&) {
    bytes.clear();
  }
  if (bytes.empty()) BadConstant(type);
  return PutConstNode(type, bytes);
}

// The three words are type, byte length and literal offset. The offset counts from the start of
// the literal area, so nodes inserted later do not disturb it.
uint16_t TFilterExpr::PutConstNode(int32_t type, std::span<const uint8_t> data) {
  const uint16_t result = PutNode(nodeCONST, canCONST2, 3);
  SetWord(result, 0, static_cast<uint16_t>(type));
  SetWord(result, 1, static_cast<uint16_t>(data.size()));
  SetWord(result, 2, PutData(data));
  return result;
}

uint16_t TFilterExpr::PutStringConstant(const String& text) {
  const vcl::AnsiString bytes = Translated(text);
  // The terminator is stored and counted: 'ab' has length 3. Memo constants come this way too and
  // are labelled ftString.
  return PutConstNode(vcl::ftString, {reinterpret_cast<const uint8_t*>(bytes.c_str()), bytes.size() + 1});
}

// Cuts twice, first to 255 UTF-16 units and again to 255 bytes after conversion, because one unit
// can become several bytes.
vcl::AnsiString TFilterExpr::Translated(const String& text) {
  String head = text.substr(0, kMaxText);
  // A surrogate pair is a single character: keep it whole or not at all.
  if (head.size() == kMaxText && text.size() > kMaxText && head.back() >= 0xD800 && head.back() <= 0xDBFF) {
    head.pop_back();
  }
  const vcl::AnsiString ansi = vcl::ToAnsi(head);
  // Translate gets room for the source length plus a terminator; the zero fill ends the string
  // even if it writes no terminator.
  std::vector<char> dest(ansi.size() + 1, '\0');
  data_set_->Translate(ansi.c_str(), dest.data(), true);
  return vcl::CutAnsi(std::string_view(dest.data(), strnlen(dest.data(), dest.size())), kMaxText);
}

// Must run before every insertion, since the casts of offsets and sizes to uint16_t depend on this
// limit.
void TFilterExpr::Grow(size_t bytes) {
  if (buffer_.size() + bytes > kMaxBlob) VlDatabaseError(data_set_, SExprIncorrect);
}

// A node is two bytes, class and operator, followed by its words: 6 bytes for two words, 8 for
// three. Inserting ahead of the literals shifts them and may reallocate the buffer, so callers
// keep the offset and never a pointer. The words start as 0.
uint16_t TFilterExpr::PutNode(tNODEClass node_class, tCANOp op, int32_t words) {
  const size_t size = 2 + 2 * static_cast<size_t>(words);
  Grow(size);
  const auto offset = static_cast<uint16_t>(node_size_);
  const auto at = buffer_.begin() + static_cast<ptrdiff_t>(sizeof(tCANExpr) + node_size_);
  auto it = buffer_.insert(at, size, 0);
  it[0] = node_class;
  it[1] = op;
  node_size_ += size;
  return offset;
}

// Copies bytes because the address need not be aligned for a uint16_t. The value argument is
// evaluated before the call, so buffer_.data() is read after any growth it caused.
void TFilterExpr::SetWord(uint16_t node, int32_t word, uint16_t value) {
  std::memcpy(buffer_.data() + sizeof(tCANExpr) + node + 2 + 2 * word, &value, 2);
}

// Literals are not shared: a name used twice is stored twice.
uint16_t TFilterExpr::PutData(std::span<const uint8_t> data) {
  Grow(data.size());
  const auto offset = static_cast<uint16_t>(buffer_.size() - sizeof(tCANExpr) - node_size_);
  buffer_.insert(buffer_.end(), data.begin(), data.end());
  return offset;
}

}  // namespace vl
