// The fixture of the query and update-object tests: the mock form's database with the
// query helpers.
#pragma once

#include <string>
#include <vector>

#include "components/sql/query.h"
#include "components/sql/testing/mock_form_test.h"
#include "platform/vcl/classes/string_list.h"

namespace vlsql::testing {

class MockQueryTest : public MockFormTest {
 protected:
  TVlQuery* NewQuery(const std::u16string& sql, const char16_t* name = u"Query1") {
    auto* query = vcl::New<TVlQuery>(form_);
    query->SetName(name);
    query->SetSessionName("S1");
    query->SetDatabaseName("DB");
    if (!sql.empty()) query->SQL()->SetText(sql);
    return query;
  }
  // The calls of `function`, their statement handle left out: "SQLBindParameter(1, ...".
  std::vector<std::string> CallsOf(const char* function) const {
    std::vector<std::string> calls = log_->Calls(function);
    for (std::string& call : calls) {
      const size_t open = call.find('(') + 1;
      const size_t end = call.find_first_of(",)", open);
      call.erase(open, end - open + (call[end] == ',' ? 2 : 0));
    }
    return calls;
  }
  // Database-use flags held by the query: it is a client of the database.
  bool Holds(TVlQuery* query) const {
    for (int32_t i = 0; i < database_->DataSetCount(); ++i) {
      if (database_->DataSets(i) == query) return true;
    }
    return false;
  }
};

}  // namespace vlsql::testing
