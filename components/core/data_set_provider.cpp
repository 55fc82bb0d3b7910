// TVlDataSet: the provider-support methods, with flag 10 holding the database around
// the provider's transaction calls.
#include "components/core/data_set.h"
#include "components/core/database.h"
#include "components/core/db_errors.h"
#include "components/core/session.h"
#include "components/core/session_list.h"

namespace vl {

namespace {

// The database-use flag of the provider's calls.
constexpr int32_t kProviderFlag = 10;

}  // namespace

// Puts flag 10 back to its earlier value rather than clearing it, so a hold taken by
// PSStartTransaction survives this question.
bool TVlDataSet::PSIsSQLBased() {
  const bool was = SetDBFlag(kProviderFlag, true);
  try {
    const bool result = Database()->IsSQLBased();
    SetDBFlag(kProviderFlag, was);
    return result;
  } catch (...) {
    SetDBFlag(kProviderFlag, was);
    throw;
  }
}

// Finds the database through its session instead of Database(), so asking takes no use of it; a
// database that isn't found answers false.
bool TVlDataSet::PSInTransaction() {
  TVlAbsDatabase* database = GetSessions()->GetSessionByName(FSessionName)->DoFindDatabase(FDatabaseName, Owner());
  return database != nullptr && database->InTransaction();
}

void TVlDataSet::PSStartTransaction() {
  // Stays set after a successful start, so the database is held until PSEndTransaction clears the
  // flag.
  SetDBFlag(kProviderFlag, true);
  try {
    Database()->StartTransaction();
  } catch (...) {
    SetDBFlag(kProviderFlag, false);
    throw;
  }
}

void TVlDataSet::PSEndTransaction(bool commit) {
  try {
    Database()->EndTransaction(commit ? teCommit : teRollback);
  } catch (...) {
    SetDBFlag(kProviderFlag, false);
    throw;
  }
  // Cleared after EndTransaction has returned, so the database is still held while the transaction
  // ends.
  SetDBFlag(kProviderFlag, false);
}

void TVlDataSet::PSReset() {
  inherited::PSReset();
  if (IsHandleNull()) return;
  InternalRefresh();
  First();
}

bool TVlDataSet::PSUpdateRecord(vcl::TUpdateKind kind, vcl::TDataSet* delta) {
  if (!FOnUpdateRecord.Assigned()) return false;
  // Preset to failure, so a handler that leaves the action alone answers false.
  vcl::TUpdateAction action = vcl::uaFail;
  FOnUpdateRecord(delta, kind, action);
  return action == vcl::uaApplied;
}

// An engine error without records carries code 0.
vcl::EUpdateError TVlDataSet::PSGetUpdateException(const vcl::Exception& error, const vcl::EUpdateError* previous) {
  const auto* engine = dynamic_cast<const EVlDBEngineError*>(&error);
  // Errors of other types take the inherited conversion.
  if (engine == nullptr) return inherited::PSGetUpdateException(error, previous);
  // Uses the first record alone, even when the engine reported several.
  const int32_t code = engine->ErrorCount() > 0 ? engine->Errors(0)->NativeError() : 0;
  return vcl::EUpdateError(engine->Message(), u"", code, previous != nullptr ? previous->ErrorCode() : 0, &error);
}

}  // namespace vl
