// Data sources and links: the ring they ask for, the window a link sees, and the
// notices it hears.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/vcl/db/data_link.h"
#include "platform/vcl/db/data_source.h"
#include "platform/vcl/db/field.h"
#include "platform/vcl/testing/mem_data_set.h"

namespace vcl {
namespace {

using testing::MemDataSet;

// Logs each notice without calling the inherited method. The base passes LayoutChanged and
// DataSetScrolled on to DataSetChanged, and that to RecordChanged, so calling it would add further
// entries for one event.
class RecordingLink : public TDataLink {
 public:
  std::vector<std::string> notices;

 protected:
  void ActiveChanged() override { notices.push_back(Active() ? "ActiveChanged(on)" : "ActiveChanged(off)"); }
  void CheckBrowseMode() override { notices.push_back("CheckBrowseMode"); }
  void DataSetChanged() override { notices.push_back("DataSetChanged"); }
  void DataSetScrolled(int32_t distance) override { notices.push_back("DataSetScrolled(" + std::to_string(distance) + ")"); }
  void EditingChanged() override { notices.push_back(Editing() ? "EditingChanged(on)" : "EditingChanged(off)"); }
  void LayoutChanged() override { notices.push_back("LayoutChanged"); }
  void RecordChanged(TField* field) override {
    notices.push_back(field != nullptr ? "RecordChanged(" + std::string(field->FieldName().begin(), field->FieldName().end()) + ")"
                                       : "RecordChanged(nil)");
  }
  void UpdateData() override { notices.push_back("UpdateData"); }
};

// Five rows r1..r5 and a link of `count` records.
struct Linked {
  Scoped<MemDataSet> data_set{testing::NewSampleMemDataSet()};
  Scoped<TDataSource> source{New<TDataSource>(nullptr)};
  Scoped<RecordingLink> link{New<RecordingLink>()};

  // The rows are added before the link is attached, so it hears nothing of them, and the dataset
  // is closed again so that each test chooses when to open it.
  explicit Linked(int32_t count) {
    data_set->Open();
    data_set->AppendRecord({4, u"r4"});
    data_set->AppendRecord({5, u"r5"});
    data_set->Close();
    source->SetDataSet(data_set.get());
    link->SetDataSource(source.get());
    link->SetBufferCount(count);
  }
  // Detaches while the link, source and dataset are all still alive; the members then go in
  // reverse order, the dataset last.
  ~Linked() { link->SetDataSource(nullptr); }

  String Name() { return data_set->FieldByName(u"Name")->AsString(); }
  // Hands over the notices and leaves the list empty, so each check sees only what came since the
  // previous call.
  std::vector<std::string> Take() { return std::exchange(link->notices, {}); }
};

using Notices = std::vector<std::string>;

TEST(DataLinkTest, LinkCountSetsTheRing) {
  Linked l(3);
  l.data_set->Open();
  EXPECT_EQ(3, l.data_set->BufferCount());
  // A ring of 3 has one spare buffer after its records, so index 3 is valid and 4 is past the end.
  EXPECT_NE(nullptr, l.data_set->Buffers(3));
  EXPECT_EQ(nullptr, l.data_set->Buffers(4));
  EXPECT_NE(nullptr, l.data_set->CalcBuffer());
  EXPECT_EQ(3, l.link->RecordCount());
  // Another link of fewer records changes nothing; one of more grows the ring.
  Scoped<TDataLink> small(New<TDataLink>());
  small->SetDataSource(l.source.get());
  EXPECT_EQ(3, l.data_set->BufferCount());
  small->SetBufferCount(6);
  EXPECT_EQ(6, l.data_set->BufferCount());
  // The ring has room for 6, but the table has only five rows.
  EXPECT_EQ(5, small->RecordCount());
  small->SetDataSource(nullptr);
  EXPECT_EQ(3, l.data_set->BufferCount());
}

TEST(DataLinkTest, ActiveRecordFollowsMovesWithinTheWindow) {
  Linked l(3);
  l.data_set->Open();
  // Next from r1 to r5, then Prior back: the active record within 0..2 and the
  // distance the window scrolled.
  struct Step {
    bool next;
    int32_t active;
    const char* scrolled;
  };
  // The first two moves stay inside r1 r2 r3, the next two scroll the window to r3 r4 r5. Going
  // back, the active record first climbs to the top at r3, and only then does the window scroll
  // up, by -1 each time.
  const Step steps[] = {
      {true, 1, "DataSetScrolled(0)"},  {true, 2, "DataSetScrolled(0)"},  {true, 2, "DataSetScrolled(1)"},
      {true, 2, "DataSetScrolled(1)"},  {false, 1, "DataSetScrolled(0)"}, {false, 0, "DataSetScrolled(0)"},
      {false, 0, "DataSetScrolled(-1)"}, {false, 0, "DataSetScrolled(-1)"},
  };
  l.Take();
  for (const Step& step : steps) {
    if (step.next) {
      l.data_set->Next();
    } else {
      l.data_set->Prior();
    }
    EXPECT_EQ(step.active, l.link->ActiveRecord());
    EXPECT_EQ((Notices{"CheckBrowseMode", step.scrolled}), l.Take());
  }
  EXPECT_EQ(String(u"r1"), l.Name());
}

TEST(DataLinkTest, EditingNotices) {
  Linked l(1);
  l.data_set->Open();
  l.Take();
  l.data_set->Edit();
  EXPECT_EQ((Notices{"CheckBrowseMode", "EditingChanged(on)", "RecordChanged(nil)"}), l.Take());
  l.data_set->FieldByName(u"Name")->SetAsString(u"x");
  EXPECT_EQ((Notices{"RecordChanged(Name)"}), l.Take());
  l.data_set->Post();
  // UpdateData comes first, while the record is still being edited, so a control can hand over its
  // pending value. Editing is already off when DataSetChanged asks for a redraw.
  EXPECT_EQ((Notices{"UpdateData", "CheckBrowseMode", "EditingChanged(off)", "DataSetChanged"}), l.Take());
  l.data_set->Edit();
  l.Take();
  l.data_set->Cancel();
  EXPECT_EQ((Notices{"CheckBrowseMode", "EditingChanged(off)", "DataSetChanged"}), l.Take());
  l.data_set->Close();
  // The dataset was back in browse state, so closing flips only the active flag.
  EXPECT_EQ((Notices{"ActiveChanged(off)"}), l.Take());
}

TEST(DataLinkTest, DisabledControlsHearOneChangeAtTheEnd) {
  Linked l(1);
  l.data_set->Open();
  l.Take();
  // Disabled twice, so the first EnableControls only lowers the count to 1 and the link still
  // hears nothing; the second releases one notice for both moves.
  l.data_set->DisableControls();
  l.data_set->DisableControls();
  l.data_set->Next();
  l.data_set->Last();
  l.data_set->EnableControls();
  EXPECT_TRUE(l.Take().empty());
  l.data_set->EnableControls();
  EXPECT_EQ((Notices{"DataSetChanged"}), l.Take());
  // A held layout change is the one sent.
  l.data_set->DisableControls();
  l.data_set->DataEvent(deLayoutChange, 0);
  l.data_set->EnableControls();
  EXPECT_EQ((Notices{"LayoutChanged"}), l.Take());
}

TEST(DataLinkTest, TemporaryStateSendsNothing) {
  Linked l(1);
  // The handler sends an event from inside the calculation, which would show up as an extra
  // DataSetChanged if it got through.
  l.data_set->OnCalcFields = [](TDataSet* d) { d->DataEvent(deDataSetChange, 0); };
  l.data_set->Open();
  l.Take();
  // The calculated fields run in a temporary state; a record is fetched but the
  // notices are the move's only.
  l.data_set->Next();
  EXPECT_EQ((Notices{"CheckBrowseMode", "DataSetScrolled(1)"}), l.Take());
}

TEST(DataLinkTest, ChangingTheCountKeepsTheActiveRecord) {
  Linked l(3);
  l.data_set->Open();
  l.data_set->MoveBy(3);  // r4, at the end of the window r2 r3 r4
  ASSERT_EQ(String(u"r4"), l.Name());
  // A ring of one record can only keep the active one, so r4 moves from index 2 to 0.
  l.link->SetBufferCount(1);
  EXPECT_EQ(1, l.data_set->BufferCount());
  EXPECT_EQ(String(u"r4"), l.Name());
  EXPECT_EQ(0, l.link->ActiveRecord());
  l.link->SetBufferCount(5);
  EXPECT_EQ(String(u"r4"), l.Name());
  // Growing to 5 fetches rows on both sides of r4, which puts it at index 3 of r1..r5.
  EXPECT_EQ(5, l.link->RecordCount());
  EXPECT_EQ(3, l.link->ActiveRecord());
  l.data_set->Next();
  EXPECT_EQ(String(u"r5"), l.Name());
  l.data_set->Next();
  // There is no row after r5, so this move stays there and sets Eof.
  EXPECT_TRUE(l.data_set->Eof());
}

TEST(DataLinkTest, SourceStateAndEvents) {
  Linked l(1);
  std::vector<TDataSetState> states;
  int32_t changes = 0;
  l.source->OnStateChange = [&](TObject*) { states.push_back(l.source->State()); };
  l.source->OnDataChange = [&](TObject*, TField*) { ++changes; };
  l.data_set->Open();
  l.data_set->Edit();
  l.data_set->Cancel();
  // Disabling the source makes it report dsInactive though the dataset stays open. The Next that
  // follows reaches neither handler, so the count of changes stays at 2.
  l.source->SetEnabled(false);
  EXPECT_EQ(dsInactive, l.source->State());
  EXPECT_FALSE(l.link->Active());
  l.data_set->Next();
  EXPECT_EQ((std::vector<TDataSetState>{dsBrowse, dsEdit, dsBrowse, dsInactive}), states);
  EXPECT_EQ(2, changes);  // the edit's record change and the cancel's resync
}

TEST(DataLinkTest, FreedDataSetLeavesTheSourceEmpty) {
  Scoped<TDataSource> source(New<TDataSource>(nullptr));
  Scoped<RecordingLink> link(New<RecordingLink>());
  link->SetDataSource(source.get());
  MemDataSet* data_set = testing::NewSampleMemDataSet();
  source->SetDataSet(data_set);
  data_set->Open();
  EXPECT_TRUE(link->Active());
  // The dataset is freed while still attached and open, so the source must drop its pointer and
  // switch the link off by itself. A plain pointer is used because the test does the freeing.
  Free(data_set);
  EXPECT_EQ(nullptr, source->DataSet());
  EXPECT_FALSE(link->Active());
  link->SetDataSource(nullptr);
}

}  // namespace
}  // namespace vcl
