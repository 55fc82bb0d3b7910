/*
 * Drives a master dataset through opening, moving, editing and closing, and checks what a detail
 * linked to it hears. The detail's link appends "change" or "disable" to a list of notices, and
 * the tests compare that list after each step. Take returns and empties it, so a call to Take
 * whose result is ignored discards the notices of the preparation. The other tests cover unknown
 * names, circular links and the order of destruction.
 */
#include "platform/vcl/db/master_data_link.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/vcl/classes/list.h"
#include "platform/vcl/db/data_source.h"
#include "platform/vcl/db/db_errors.h"
#include "platform/vcl/db/field.h"
#include "platform/vcl/db/field_defs.h"
#include "platform/vcl/testing/mem_data_set.h"

namespace vcl {
namespace {

using testing::MemDataSet;

// A detail dataset (MasterId) that follows its master through a master link.
class DetailSet : public MemDataSet {
 public:
  using inherited = MemDataSet;
  void Create(TComponent* owner) {
    inherited::Create(owner);
    FieldDefs()->Add(u"MasterId", ftInteger);
    link = New<TMasterDataLink>(this);
    link->OnMasterChange = [this](TObject*) { notices.push_back("change"); };
    link->OnMasterDisable = [this](TObject*) { notices.push_back("disable"); };
  }
  void Destroy() override {
    FreeAndNil(link);
    inherited::Destroy();
  }
  TDataSource* GetDataSource() override { return link->DataSource(); }

  TMasterDataLink* link = nullptr;
  std::vector<std::string> notices;
};

using Notices = std::vector<std::string>;

// Members are destroyed in reverse order, so the detail and its link go while the source and the
// master still exist.
struct MasterDetail : ::testing::Test {
  Scoped<MemDataSet> master{testing::NewSampleMemDataSet()};
  Scoped<TDataSource> source{New<TDataSource>(nullptr)};
  Scoped<DetailSet> detail{New<DetailSet>(nullptr)};

  void SetUp() override {
    source->SetDataSet(master.get());
    detail->link->SetFieldNames(u"Id");
    detail->link->SetDataSource(source.get());
    // Opened last: while the detail is closed, setting the names and the source raises no event,
    // so the tests start without notices.
    detail->Open();
  }
  Notices Take() { return std::exchange(detail->notices, {}); }
};

TEST_F(MasterDetail, TheMasterOpeningResolvesTheFieldsAndTellsOnce) {
  EXPECT_EQ(detail->link->Fields()->Count(), 0);
  master->Open();
  ASSERT_EQ(detail->link->Fields()->Count(), 1);
  EXPECT_EQ(detail->link->Fields()->Get(0), master->FieldByName(u"Id"));
  EXPECT_EQ(Take(), Notices{"change"});
}

TEST_F(MasterDetail, EachMoveOrEndOfAnEditOfTheMasterTellsOnce) {
  master->Open();
  Take();
  const struct {
    const char* what;
    void (*run)(MemDataSet&);
    Notices expected;
  } cases[] = {
      {"Next", [](MemDataSet& m) { m.Next(); }, {"change"}},
      {"Insert", [](MemDataSet& m) { m.Insert(); }, {"change"}},
      {"Cancel", [](MemDataSet& m) { m.Cancel(); }, {"change"}},
      // Setting the linked Id in the insert tells once more.
      {"Insert and set Id", [](MemDataSet& m) {
         m.Insert();
         m.FieldByName(u"Id")->SetAsInteger(9);
       }, {"change", "change"}},
      {"Post", [](MemDataSet& m) { m.Post(); }, {"change"}},
      {"Last", [](MemDataSet& m) { m.Last(); }, {"change"}},
  };
  // The cases share one master and build on each other: "Cancel" ends the insert before it, and
  // "Post" stores the record whose Id was just set to 9.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.run(*master);
    EXPECT_EQ(Take(), c.expected);
  }
}

TEST_F(MasterDetail, OnlyAChangeOfALinkedFieldTells) {
  master->Open();
  master->Edit();
  Take();
  master->FieldByName(u"Name")->SetAsString(u"other");
  // Name is not among the link's fields, so RecordChanged returns before the event.
  EXPECT_EQ(Take(), Notices{});
  master->FieldByName(u"Id")->SetAsInteger(7);
  EXPECT_EQ(Take(), Notices{"change"});
  master->Cancel();
}

TEST_F(MasterDetail, ClosingTheMasterOrClearingTheSourceDisables) {
  master->Open();
  Take();
  master->Close();
  EXPECT_EQ(Take(), Notices{"disable"});
  EXPECT_EQ(detail->link->Fields()->Count(), 0);
  master->Open();
  Take();
  // The master is still open here; losing the source alone is enough to disable.
  detail->link->SetDataSource(nullptr);
  EXPECT_EQ(Take(), Notices{"disable"});
}

TEST_F(MasterDetail, AClosedDetailHearsNothing) {
  detail->Close();
  master->Open();
  master->Next();
  master->Close();
  EXPECT_EQ(Take(), Notices{});
  // The list is empty because the master closed again, not because the detail is closed: fields
  // are resolved for a closed detail too.
  EXPECT_EQ(detail->link->Fields()->Count(), 0);
}

TEST_F(MasterDetail, AnUnknownFieldNameRaisesWhenTheMasterOpens) {
  // The master is closed, so the unknown name is only stored; it raises once opening the master
  // resolves it.
  detail->link->SetFieldNames(u"Nope");
  EXPECT_THROW(master->Open(), EDatabaseError);
  EXPECT_FALSE(master->Active());
  EXPECT_EQ(detail->link->Fields()->Count(), 0);
  // Names that exist resolve at once on an open master.
  detail->link->SetFieldNames(u"Id;Name");
  master->Open();
  EXPECT_EQ(detail->link->Fields()->Count(), 2);
  Take();
  // One field instead of two shows that the old list is cleared before the new names are resolved.
  detail->link->SetFieldNames(u"Name");
  EXPECT_EQ(detail->link->Fields()->Count(), 1);
  EXPECT_EQ(Take(), Notices{"change"});
}

TEST_F(MasterDetail, ASourceLedBackToItselfIsCircular) {
  Scoped<TDataSource> detail_source(New<TDataSource>(nullptr));
  detail_source->SetDataSet(detail.get());
  // The detail already follows this source, so making the detail its dataset would close a loop.
  EXPECT_TRUE(source->IsLinkedTo(detail.get()));
  EXPECT_FALSE(detail_source->IsLinkedTo(master.get()));
  try {
    source->SetDataSet(detail.get());
    ADD_FAILURE() << "no raise";
  } catch (const EDatabaseError& e) {
    EXPECT_NE(e.Message().find(u"Circular datalinks are not allowed"), String::npos);
  }
  // The refused assignment leaves the former dataset in place.
  EXPECT_EQ(source->DataSet(), master.get());
}

TEST_F(MasterDetail, TheDetailGoingFirstLeavesTheMasterWorking) {
  master->Open();
  // Freeing the detail frees its link, which leaves the source first. The moves below would
  // otherwise notify a destroyed link; the test passes if they run through.
  detail.reset();
  master->Next();
  master->Close();
}

}  // namespace
}  // namespace vcl
