// TDataSet: the provider-support defaults of a dataset that has no provider of its own.
#include "platform/vcl/db/data_set.h"

namespace vcl {

void TDataSet::PSEndTransaction(bool) {}

void TDataSet::PSExecute() {}

// Clears the caller's pointer so that it holds no stale dataset; passing null is allowed when no
// result set is wanted. The 0 returned means no rows were affected.
int32_t TDataSet::PSExecuteStatement(const String&, TParams*, TDataSet** result_set) {
  if (result_set != nullptr) *result_set = nullptr;
  return 0;
}

void TDataSet::PSGetAttributes(TList*) {}

String TDataSet::PSGetCommandText() { return {}; }

TPSCommandType TDataSet::PSGetCommandType() { return ctUnknown; }

TIndexDef* TDataSet::PSGetDefaultOrder() { return nullptr; }

TIndexDefs* TDataSet::PSGetIndexDefs(TIndexOptions) { return nullptr; }

String TDataSet::PSGetKeyFields() { return {}; }

TParams* TDataSet::PSGetParams() { return nullptr; }

String TDataSet::PSGetQuoteChar() { return u"\""; }

String TDataSet::PSGetTableName() { return {}; }

// An update error comes back with its own context and codes, and `previous` is then ignored. Any
// other exception is wrapped: its message is kept, the context is empty, the error code is 0, the
// previous code comes from `previous` or is 0, and `error` is handed on as the original.
EUpdateError TDataSet::PSGetUpdateException(const Exception& error, const EUpdateError* previous) {
  if (const auto* update_error = dynamic_cast<const EUpdateError*>(&error)) return *update_error;
  return EUpdateError(error.Message(), String(), 0, previous != nullptr ? previous->ErrorCode() : 0, &error);
}

bool TDataSet::PSInTransaction() { return false; }

bool TDataSet::PSIsSQLBased() { return false; }

bool TDataSet::PSIsSQLSupported() { return false; }

void TDataSet::PSReset() {}

void TDataSet::PSSetCommandText(const String&) {}

void TDataSet::PSSetParams(TParams*) {}

void TDataSet::PSStartTransaction() {}

// False reports that no update was carried out here.
bool TDataSet::PSUpdateRecord(TUpdateKind, TDataSet*) { return false; }

}  // namespace vcl
