// The expression evaluator (unit Vlparser): TParseVerifier runs a filter-expression
// blob against the record that the dataset's fields show and answers true or false.
// It walks the blob node by node through TCanView, so a blob from outside is safe: a
// node outside the node area, a field number past the dataset's fields, a list chain
// longer than the node area can hold (a loop) or nesting past 2,048 levels is "Bad
// operand type", a literal outside its area "Bad data type". Errors are
// EVlDatabaseError owned by the dataset; the platform's variant errors pass as they
// come. The blob is borrowed. Holds no state between calls; not synchronised.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "components/core/dacore_api.h"
#include "components/core/filter_blob.h"
#include "platform/vcl/classes/object.h"
#include "platform/vcl/rtl/exceptions.h"
#include "platform/vcl/rtl/variant.h"

namespace vcl {
class TDataSet;
class TField;
}  // namespace vcl

namespace vl {

enum TRetStructType : uint8_t { rstVariant, rstField, rstList };

// One evaluated list element: a value, or a field read when it is used.
struct TListStruct {
  bool IsVariant = true;
  vcl::Variant v;
  vcl::TField* Field = nullptr;
};

class W64DACORE_API TListStructList {
 public:
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  const TListStruct& Get(int32_t index) const { return items_.at(static_cast<size_t>(index)); }
  void Put(int32_t index, const TListStruct& item) { items_.at(static_cast<size_t>(index)) = item; }
  void Add(TListStruct item) { items_.push_back(std::move(item)); }
  void Reserve(int32_t count) { items_.reserve(static_cast<size_t>(count)); }

 private:
  std::vector<TListStruct> items_;
};

// The result of one node.
struct TRetStruct {
  TRetStructType StType = rstVariant;
  vcl::Variant v;
  vcl::TField* Field = nullptr;
  std::unique_ptr<TListStructList> List;
};

// Declared for the continue node; this evaluator answers true there and never raises it.
class W64DACORE_API EStopOnContinueOperator : public vcl::ExceptionClass<EStopOnContinueOperator, vcl::EAbort> {
 public:
  using ExceptionClass::ExceptionClass;
};

class W64DACORE_API TParseVerifier : public vcl::TObject {
 public:
  using inherited = vcl::TObject;

  // An empty `parse_data` is no blob.
  void Create(vcl::TDataSet* data_set, std::span<const uint8_t> parse_data);
  bool Verify();

  // The rules of a two-operand node when either operand is a list (values as
  // evaluated: a field operand is already its value).
  vcl::Variant ListOperation(tCANOp op, const TRetStruct& left, const TRetStruct& right);

 private:
  TRetStruct ProceedNode(const TCanView& view, uint32_t offset, int32_t depth);
  [[gnu::noinline]] TRetStruct Unary(tCANOp op, const TRetStruct& operand);
  TRetStruct Binary(const TCanView& view, const tCANBinary& node, int32_t depth);
  // Kept out of the recursion's frames: the evaluator nests up to 2,048 levels.
  [[gnu::noinline]] vcl::Variant Operation(tCANOp op, const vcl::Variant& a, const vcl::Variant& b);
  TRetStruct Compare(const TCanView& view, const tCANCompare& node, int32_t depth);
  [[gnu::noinline]] TRetStruct Constant(const TCanView& view, const tCANConst& node);
  TRetStruct ListChain(const TCanView& view, uint32_t offset, int32_t depth);
  // The two texts match (partial 0: whole texts).
  [[gnu::noinline]] static bool Match(vcl::String a, vcl::String b, uint16_t partial, bool case_insensitive);
  [[noreturn]] void Fail(const vcl::ResString& message);
  [[noreturn]] void UnknownOperation(uint8_t op);

  vcl::TDataSet* data_set_ = nullptr;
  std::span<const uint8_t> parse_data_;
};

}  // namespace vl
