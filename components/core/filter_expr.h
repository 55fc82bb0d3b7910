// The expression writer (unit Vlparser): TFilterExpr owns the parse nodes of one
// expression and writes the finished tree as a filter-expression blob
// (filter_blob.h). It resolves field names against the dataset, types and encodes
// constants, turns tests against NULL into blank tests, a string equality with a
// trailing wildcard or under foCaseInsensitive into a compare node, puts fields on the
// left of comparisons and lays IN lists out as chains.
//
// Limits the 16-bit layout cannot hold are refused with "Incorrectly formed
// expression": a blob that would reach 65,536 bytes and a tree deeper than 2,048
// nodes. Names and strings are cut to 255 bytes (whole characters) after Translate.
// Errors of its own are EVlDatabaseError owned by the dataset; the dataset's
// FieldByName and the platform's conversions raise theirs. One writer per
// expression; not synchronised.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "components/core/dacore_api.h"
#include "components/core/filter_blob.h"
#include "platform/vcl/classes/object.h"
#include "platform/vcl/db/db_types.h"
#include "platform/vcl/rtl/variant.h"

namespace vcl {
class TBits;
class TDataSet;
class TField;
}  // namespace vcl

namespace vl {

enum TExprNodeKind : uint8_t { enField, enConst, enOperator, enFunc };
enum TExprScopeKind : uint8_t { skField, skAgg, skConst };
enum TParserOption : uint8_t {
  poExtSyntax,
  poAggregate,
  poDefaultExpr,
  poUseOrigNames,
  poFieldNameGiven,
  poFieldDepend
};
using TParserOptions = vcl::Set<TParserOption, 6>;

// One parse node; made by TFilterExpr::NewNode and freed with its writer.
struct TExprNode {
  TExprNode* FNext = nullptr;  // the writer's chain of every node, newest first
  TExprNodeKind FKind = enField;
  bool FPartial = false;  // a string compared with this constant is a prefix, whole
  tCANOp FOperator = canNOTDEFINED;
  vcl::Variant FData;  // field name, constant value or function name
  TExprNode* FLeft = nullptr;
  TExprNode* FRight = nullptr;
  int32_t FDataType = vcl::ftUnknown;  // a TFieldType ordinal
  int32_t FDataSize = 0;
  std::vector<TExprNode*> FArgs;  // IN elements or call arguments; the nodes are the chain's
  TExprScopeKind FScopeKind = skField;
};

inline constexpr size_t kFieldTypeCount = 52;
// The type the writer records for each field type: itself.
W64DACORE_API extern const std::array<vcl::TFieldType, kFieldTypeCount> FldTypeMap;
// The names of the types 0 to 29; empty for the later ones.
W64DACORE_API extern const std::array<std::u16string_view, kFieldTypeCount> FldTypeStringMap;

class W64DACORE_API TFilterExpr : public vcl::TObject {
 public:
  using inherited = vcl::TObject;

  void Create(vcl::TDataSet* data_set, vcl::TFilterOptions options, TParserOptions parse_options,
              const vcl::String& field_name, vcl::TBits* dep_fields);
  void Destroy() override;

  // A field node resolves its name (FData) and takes the field's type and size.
  TExprNode* NewNode(TExprNodeKind kind, tCANOp op, const vcl::Variant& data, TExprNode* left, TExprNode* right);
  // `op` over a field node for `field` and a constant `value` of the field's type.
  TExprNode* NewCompareNode(vcl::TField* field, tCANOp op, const vcl::Variant& value);
  // Writes the blob for the tree under `root`; the writer keeps it.
  std::span<const uint8_t> GetFilterData(TExprNode* root);

 private:
  vcl::TField* GetFieldByName(const vcl::String& name);
  vcl::TField* FieldFromNode(const TExprNode* node);
  uint16_t PutExprNode(const TExprNode* node, tCANOp context, int32_t depth);
  uint16_t PutOperator(const TExprNode* node, int32_t depth);
  uint16_t PutInList(const TExprNode* node, int32_t depth);
  uint16_t PutFieldNode(vcl::TField* field, const TExprNode* node);
  uint16_t PutConstant(const TExprNode* node);
  uint16_t PutConstNode(int32_t type, std::span<const uint8_t> data);
  uint16_t PutStringConstant(const vcl::String& text);
  // Inserts a node of `words` words at the end of the node area; its offset.
  uint16_t PutNode(tNODEClass node_class, tCANOp op, int32_t words);
  void SetWord(uint16_t node, int32_t word, uint16_t value);
  // Appends literal bytes; their literal offset.
  uint16_t PutData(std::span<const uint8_t> data);
  void Grow(size_t bytes);
  // The 8-bit form of a name or string as the database holds it, at most 255 bytes.
  vcl::AnsiString Translated(const vcl::String& text);
  [[noreturn]] void BadConstant(int32_t type);

  vcl::TDataSet* data_set_ = nullptr;
  vcl::TFilterOptions options_;
  TParserOptions parser_options_;
  vcl::String field_name_;
  vcl::TBits* dependent_fields_ = nullptr;
  TExprNode* nodes_ = nullptr;
  std::vector<uint8_t> buffer_;
  size_t node_size_ = 0;
};

}  // namespace vl
