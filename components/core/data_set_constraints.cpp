// TVlDataSet: the check constraints of the dataset and its fields, and the fields'
// default values, parsed at open and evaluated against record buffers.
#include "components/core/constraints.h"
#include "components/core/data_set.h"
#include "components/core/db_errors.h"
#include "components/core/expr_parser.h"
#include "components/core/parse_verifier.h"
#include "components/core/trace.h"
#include "platform/vcl/db/check_constraints.h"
#include "platform/vcl/db/field.h"
#include "platform/vcl/db/fields.h"

namespace vl {

namespace {

// Turns constraint and default-value expressions into parsed items and evaluates those items
// later. BeginConstrains fills two lists: FParseConstrains with checks, FDefaultConstrains with
// defaults. In a check item, FieldNum is -1 for the whole record or a field's index in Fields().
// VerifyConstrains runs every check, CheckFieldConstrains only those of one field number, and
// SetDefaultConstraints runs the defaults for their side effect. Each evaluation goes through
// Holds, so the lists must be filled first; on empty lists the loops do nothing.
TExprParser* Parse(TVlDataSet* data_set, const vcl::String& text, TParserOptions options,
                   const vcl::String& field_name = vcl::String()) {
  return vcl::New<TExprParser>(data_set, text, vcl::TFilterOptions{vcl::foNoPartialCompare}, options, field_name,
                               nullptr);
}

// Takes over the parser. If Add throws, no item holds it yet, so it is freed here before the
// exception goes on.
void AddItem(TConstraintCollection* items, int32_t field_num, const vcl::String& expression,
             const vcl::String& message, TExprParser* parser) {
  TConstraintItem* item;
  try {
    item = items->Add();
  } catch (...) {
    vcl::Free(parser);
    throw;
  }
  item->FieldNum = field_num;
  item->Expression = expression;
  item->ErrorMessage = message;
  item->Parser = parser;
}

// A field constraint that does not parse as a record check is a check on its field:
// every name in it then stands for that field.
void AddFieldConstraint(TVlDataSet* data_set, TConstraintCollection* items, int32_t index, vcl::TField* field,
                        const vcl::String& text) {
  TExprParser* parser = nullptr;
  int32_t field_num = -1;
  try {
    parser = Parse(data_set, text, TParserOptions{poExtSyntax});
  } catch (const vcl::Exception&) {
    // An exception from this second attempt is not caught here; it reaches BeginConstrains, which
    // empties both lists.
    parser = Parse(data_set, text, TParserOptions{poExtSyntax, poFieldNameGiven}, field->FieldName());
    field_num = index;
  }
  AddItem(items, field_num, text, field->ConstraintErrorMessage(), parser);
}

// Runs one item's blob on what the fields show now.
bool Holds(TVlDataSet* data_set, const TConstraintItem* item) {
  // The verifier lives for one evaluation, while the parser stays with its item, so the same blob
  // can be run for record after record.
  vcl::Scoped<TParseVerifier> verifier(vcl::New<TParseVerifier>(data_set, item->Parser->FilterData()));
  return verifier->Verify();
}

}  // namespace

// InternalOpen keeps this answer in FConstraintLayer and calls BeginConstrains only when it is
// true.
bool TVlDataSet::HasConstraints() {
  OpenPathTrace trace(u"TVlDataSet.HasConstraints");
  if (Constraints()->Count() > 0) return true;
  for (int32_t i = 0; i < Fields()->Count(); ++i) {
    if (Fields()->Fields(i)->HasConstraints()) return true;
  }
  return false;
}

bool TVlDataSet::ConstraintsStored() const { return Constraints()->Count() > 0; }

// All or nothing: the lists are cleared before filling, so a second open does not double the
// items, and cleared again if any expression fails to parse.
void TVlDataSet::BeginConstrains() {
  try {
    FParseConstrains->Clear();
    for (int32_t i = 0; i < Constraints()->Count(); ++i) {
      const vcl::TCheckConstraint* check = Constraints()->Items(i);
      AddItem(FParseConstrains, -1, check->CustomConstraint(), check->ErrorMessage(),
              Parse(this, check->CustomConstraint(), TParserOptions{poExtSyntax}));
    }
    FDefaultConstrains->Clear();
    for (int32_t i = 0; i < Fields()->Count(); ++i) {
      vcl::TField* field = Fields()->Fields(i);
      // Skipped fields still count in i: with a lookup field at index 1, the next field keeps
      // FieldNum 2.
      if (field->FieldKind() != vcl::fkData && field->FieldKind() != vcl::fkInternalCalc) continue;
      if (!field->DefaultExpression().empty()) {
        AddItem(FDefaultConstrains, i, field->DefaultExpression(), vcl::String(),
                Parse(this, field->DefaultExpression(), TParserOptions{poDefaultExpr}, field->FieldName()));
      }
      // Imported and custom checks become separate items, so both must hold; the imported one is
      // tested first.
      if (!field->ImportedConstraint().empty()) {
        AddFieldConstraint(this, FParseConstrains, i, field, field->ImportedConstraint());
      }
      if (!field->CustomConstraint().empty()) {
        AddFieldConstraint(this, FParseConstrains, i, field, field->CustomConstraint());
      }
    }
  } catch (...) {
    FParseConstrains->Clear();
    FDefaultConstrains->Clear();
    throw;
  }
}

void TVlDataSet::EndConstrains() { FParseConstrains->Clear(); }

// Runs record and field checks alike, in list order, on the values the fields show at the time of
// the call.
void TVlDataSet::VerifyConstrains() {
  for (int32_t i = 0; i < FParseConstrains->Count(); ++i) {
    const TConstraintItem* item = FParseConstrains->Items(i);
    if (!Holds(this, item)) VlDatabaseError(this, item->ErrorMessage);
  }
}

void TVlDataSet::CheckFieldConstrains(int32_t field_no, vcl::TRecordBuffer buffer) {
  FilterState scope(*this, buffer);
  // Drops the flag on every way out, including an exception from an evaluation. Declared after
  // scope, it is destroyed first.
  struct VerifyState {
    bool& flag;
    ~VerifyState() { flag = false; }
  } verify_state{FIsFieldConstrainVerifyState};
  FIsFieldConstrainVerifyState = true;
  for (int32_t i = 0; i < FParseConstrains->Count(); ++i) {
    const TConstraintItem* item = FParseConstrains->Items(i);
    // field_no counts from one and FieldNum from zero: FieldNum 2 answers to field_no 3. Record
    // checks, at -1, answer only to field_no 0.
    if (item->FieldNum + 1 == field_no && !Holds(this, item)) VlDatabaseError(this, item->ErrorMessage);
  }
}

void TVlDataSet::SetDefaultConstraints(vcl::TRecordBuffer buffer) {
  if (FDefaultConstrains->Count() == 0) return;
  FilterState scope(*this, buffer);
  // The expression's assignment writes the value; the answer means nothing.
  for (int32_t i = 0; i < FDefaultConstrains->Count(); ++i) Holds(this, FDefaultConstrains->Items(i));
}

}  // namespace vl
