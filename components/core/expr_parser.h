// The filter and constraint parser (unit Vlparser): TExprParser reads the text of a
// filter, a check constraint or a default-value expression, builds its parse tree
// through a TFilterExpr, checks operand types and scopes and leaves the blob in
// FilterData. 8-bit text is UTF-8: a lead byte takes its continuation bytes along.
// Numbers use FormatSettings().DecimalSeparator. Nesting (parentheses, NOT, IN lists,
// calls) deeper than 256 levels is "Incorrectly formed expression". Errors are
// EVlDatabaseError owned by the dataset; after one, FilterData is empty. Not
// synchronised.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "components/core/dacore_api.h"
#include "components/core/filter_expr.h"
#include "platform/vcl/classes/object.h"
#include "platform/vcl/db/db_types.h"

namespace vl {

enum TExprToken : uint8_t {
  etEnd,
  etSymbol,
  etName,
  etLiteral,
  etLParen,
  etRParen,
  etEQ,
  etNE,
  etGE,
  etLE,
  etGT,
  etLT,
  etADD,
  etSUB,
  etMUL,
  etDIV,
  etComma,
  etLIKE,
  etISNULL,
  etISNOTNULL,
  etIN,
};

class W64DACORE_API TExprParser : public vcl::TObject {
 public:
  using inherited = vcl::TObject;

  void Create(vcl::TDataSet* data_set, const vcl::String& text, vcl::TFilterOptions options,
              TParserOptions parser_options, const vcl::String& field_name, vcl::TBits* dep_fields);
  void Destroy() override;
  // Parses `text` anew; the previous writer and blob go first.
  void SetExprParams(const vcl::String& text, vcl::TFilterOptions options, TParserOptions parser_options,
                     const vcl::String& field_name);

  std::span<const uint8_t> FilterData() const { return filter_data_; }
  int32_t DataSize() const { return static_cast<int32_t>(filter_data_.size()); }

 private:
  class Nesting;

  void NextToken();
  void ReadNumber();
  void ReadSymbol();
  // The next word of letters after the cursor (blanks skipped).
  std::string_view NextWord();
  bool TokenSymbolIs(std::string_view word) const;
  vcl::String TokenName() const;
  bool NextIsLParen() const;

  TExprNode* ParseExpr();
  TExprNode* ParseExpr2();
  TExprNode* ParseExpr3();
  TExprNode* ParseExpr4();
  TExprNode* ParseExpr5();
  TExprNode* ParseExpr6();
  TExprNode* ParseExpr7();
  TExprNode* ParseInList(TExprNode* tested);
  TExprNode* ParseCall();
  TExprNode* Operator(tCANOp op, TExprNode* left, TExprNode* right);
  void TypeCheckCompare(TExprNode* node);
  void TypeCheckArithOp(TExprNode* node);
  void GetFuncResultInfo(TExprNode* node);
  void SetScope(TExprNode* node);
  TExprNode* DefaultAssignment(TExprNode* root);

  vcl::TDataSet* data_set_ = nullptr;
  vcl::TBits* dependent_fields_ = nullptr;
  TFilterExpr* filter_ = nullptr;
  vcl::String text_;
  vcl::String field_name_;
  TParserOptions parser_options_;
  vcl::AnsiString source_;
  size_t source_pos_ = 0;
  size_t token_pos_ = 0;
  vcl::AnsiString token_string_;
  vcl::AnsiString str_true_;
  vcl::AnsiString str_false_;
  TExprToken token_ = etEnd;
  TExprToken prev_token_ = etEnd;
  bool numeric_lit_ = false;
  int32_t depth_ = 0;
  std::span<const uint8_t> filter_data_;
};

}  // namespace vl
