// TVlAbsDatabase::ApplyUpdates: the cached updates of several datasets in one
// transaction.
#include "components/core/data_set.h"
#include "components/core/database.h"
#include "components/core/db_errors.h"
#include "components/core/vlconst.h"

namespace vl {

void TVlAbsDatabase::ApplyUpdates(std::initializer_list<TVlDataSet*> data_sets) {
  // The span only borrows the list's array, which lives until this call returns.
  ApplyUpdates(std::span<TVlDataSet* const>(data_sets.begin(), data_sets.size()));
}

void TVlAbsDatabase::ApplyUpdates(std::span<TVlDataSet* const> data_sets) {
  // Stays outside the try, so a start that raises reaches the caller without a Rollback.
  StartTransaction();
  try {
    for (TVlDataSet* data_set : data_sets) {
      // Checked on reaching each dataset, so earlier ones are already applied when this raises.
      if (data_set->Database() != this) VlDatabaseErrorFmt(this, SUpdateWrongDB, {data_set->Name(), Name()});
      data_set->ApplyUpdates();
    }
    Commit();
  } catch (...) {
    Rollback();
    throw;
  }
  for (TVlDataSet* data_set : data_sets) data_set->CommitUpdates();
}

}  // namespace vl
