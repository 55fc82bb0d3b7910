/*
 * Chooses what an error describes for a temporary database: its first dataset, else a table found
 * by the database's name, else itself.
 */
#include "components/rec/testing/test_components.h"

namespace vlrec::testing {

vcl::TComponent* TTestRecDatabase::RecDescribedComponent() {
  if (!Temporary) return this;
  if (FirstDataSet != nullptr) return FirstDataSet;
  vcl::TComponent* table = FindRecTableOfDatabase(Name());
  return table != nullptr ? table : this;
}

}  // namespace vlrec::testing
