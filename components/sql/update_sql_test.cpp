// The update object over the mock driver: the parameters its statements take from the
// served dataset's row, the row count it insists on, the reuse of its prepared queries
// and its pairing with a dataset.
#include "components/sql/update_sql.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "components/sql/query.h"
#include "components/sql/testing/message_of.h"
#include "components/sql/testing/mock_query_test.h"
#include "platform/vcl/db/field.h"
#include "platform/vcl/db/params.h"

namespace vlsql {
namespace {

using testing::MessageOf;
using testing::MockColumn;

// The tests that apply changes first add their statement's result to script_ and call WriteScript,
// then open the dataset and change rows. They clear the log just before ApplyUpdates, so that what
// they check comes from the applying alone.
class UpdateSqlTest : public testing::MockQueryTest {
 protected:
  // A live query over t (ID, NAME) with rows (1, 'Ann') and (2, 'Bob'), with cached
  // updates through Update1.
  void SetUp() override {
    MockQueryTest::SetUp();
    script_.Result("select * from t")
        .Column(MockColumn("ID", SQL_INTEGER, 10, 0, SQL_NO_NULLS))
        .Column(MockColumn("NAME", SQL_VARCHAR, 10, 0, SQL_NULLABLE))
        .Row({"1", "Ann"})
        .Row({"2", "Bob"});
    update_ = vcl::New<TVlUpdateSQL>(form_);
    update_->SetName(u"Update1");
    data_set_ = NewQuery(u"select * from t");
    data_set_->SetRequestLive(true);
    data_set_->SetCachedUpdates(true);
    // This also makes data_set_ the dataset that update_ serves, from whose row the parameters are
    // taken.
    data_set_->SetUpdateObject(update_);
  }
  static void SetText(vcl::TStrings* lines, const char16_t* text) { lines->SetText(text); }

  TVlUpdateSQL* update_ = nullptr;
  TVlQuery* data_set_ = nullptr;
};

TEST_F(UpdateSqlTest, ModifyBindsNewAndOldValuesAndReusesItsStatement) {
  script_.Result("update t set name = ? where id = ? and ? = 5")
      .Param(1, SQL_VARCHAR, 10, 0, 1)
      .Param(2, SQL_INTEGER, 10, 0, 1)
      .Param(3, SQL_INTEGER, 10, 0, 1)
      .RowCount(1);
  WriteScript();
  SetText(update_->ModifySQL(), u"update t set name = :name where id = :old_id and :extra = 5");
  // A parameter naming no field keeps the value it was given.
  vcl::TParam* extra = update_->Query(vcl::ukModify)->ParamByName(u"extra");
  // No field supplies a type for this parameter, so it is given by hand along with the value.
  extra->SetDataType(vcl::ftInteger);
  extra->SetValue(vcl::Variant(5));
  data_set_->Open();
  ASSERT_TRUE(data_set_->CanModify());
  data_set_->Edit();
  data_set_->FieldByName(u"NAME")->SetAsString(u"Zed");
  data_set_->Post();
  // The second edit falls on Bob's row, so two changes are cached and the update statement has to
  // run twice.
  data_set_->Next();
  data_set_->Edit();
  data_set_->FieldByName(u"NAME")->SetAsString(u"Yo");
  data_set_->Post();
  log_->Clear();
  data_set_->ApplyUpdates();
  // Each entry gives the parameter's number, C type, SQL type, size, digits, length and bytes in
  // hex. In the first, 5a6564 is "Zed" with length 3; integers have their low byte first, so
  // 01000000 is the old ID 1.
  EXPECT_EQ(log_->Params(), (std::vector<std::string>{"param 1 1 12 10 0 3 5a6564", "param 2 -16 4 10 0 4 01000000",
                                                      "param 3 -16 4 10 0 4 05000000", "param 1 1 12 10 0 2 596f",
                                                      "param 2 -16 4 10 0 4 02000000", "param 3 -16 4 10 0 4 05000000"}));
  // Two rows changed but one preparation: the hidden query is reused for the second.
  EXPECT_EQ(log_->Count("SQLPrepare"), 1u);
  EXPECT_EQ(log_->Count("SQLExecute"), 2u);
}

// NAME is never assigned on the appended row, so its new value is empty and the old one is taken,
// which is null. It is bound with length -1 (SQL_NULL_DATA) and no bytes.
TEST_F(UpdateSqlTest, UnassignedInsertFieldBindsNull) {
  script_.Result("insert into t values (?, ?)").Param(1, SQL_INTEGER, 10, 0, 1).Param(2, SQL_VARCHAR, 10, 0, 1).RowCount(1);
  WriteScript();
  SetText(update_->InsertSQL(), u"insert into t values (:ID, :NAME)");
  data_set_->Open();
  data_set_->Append();
  data_set_->FieldByName(u"ID")->SetAsInteger(3);
  data_set_->Post();
  log_->Clear();
  data_set_->ApplyUpdates();
  EXPECT_EQ(log_->Params(), (std::vector<std::string>{"param 1 -16 4 10 0 4 03000000", "param 2 1 12 10 0 -1 "}));
}

// The script reports two deleted rows for a single cached delete. The error must come out of
// ApplyUpdates, yet the log shows one execution, because the count is known only after the
// statement ran.
TEST_F(UpdateSqlTest, DeleteOfTwoRowsFailsAfterItRan) {
  script_.Result("delete from t where name = ?").Param(1, SQL_VARCHAR, 10, 0, 1).RowCount(2);
  WriteScript();
  SetText(update_->DeleteSQL(), u"delete from t where name = :OLD_NAME");
  data_set_->Open();
  data_set_->Delete();
  log_->Clear();
  EXPECT_NE(MessageOf([&] { data_set_->ApplyUpdates(); }).find(u"Update failed"), std::u16string::npos);
  EXPECT_EQ(log_->Count("SQLExecute"), 1u);
}

// The second text is set after the query was made, so it can reach it only through the change
// event. The parameters are rebuilt with it: one marker becomes two.
TEST_F(UpdateSqlTest, TextChangeReachesTheQuery) {
  SetText(update_->ModifySQL(), u"update t set name = :name");
  TVlQuery* query = update_->Query(vcl::ukModify);
  EXPECT_EQ(query->Text(), "update t set name = ?");
  // Taken over from the served dataset when the query was made.
  EXPECT_EQ(query->DatabaseName(), "DB");
  SetText(update_->ModifySQL(), u"update t set id = :id, name = :name");
  EXPECT_EQ(query->Text(), "update t set id = ?, name = ?");
  EXPECT_EQ(query->ParamCount(), 2);
}

// An update object serves one dataset at a time: giving it to a second takes it from the first,
// and freeing it clears the second's reference. update_ dangles after the Free and must not be
// used again.
TEST_F(UpdateSqlTest, PairingWithDataSets) {
  TVlQuery* second = NewQuery(u"select * from t", u"Query2");
  second->SetUpdateObject(update_);
  EXPECT_EQ(data_set_->UpdateObject(), nullptr);
  EXPECT_EQ(update_->GetDataSet(), second);
  vcl::Free(update_);
  EXPECT_EQ(second->UpdateObject(), nullptr);
}

}  // namespace
}  // namespace vlsql
