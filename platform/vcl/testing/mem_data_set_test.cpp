// The dataset conformance suite over the in-memory driver, and what is its own.
#include "platform/vcl/testing/mem_data_set.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/vcl/db/field.h"
#include "platform/vcl/testing/data_set_conformance.h"
#include "platform/vcl/testing/hook_recorder.h"

namespace vcl::testing {
namespace {

struct MemFactory {
  static TDataSet* Make() { return NewSampleMemDataSet(); }
};

using MemDataSets = ::testing::Types<WithBuffers<MemFactory, 1>, WithBuffers<MemFactory, 3>>;
INSTANTIATE_TYPED_TEST_SUITE_P(Mem, DataSetConformance, MemDataSets);

// After Open the cursor stands on r1. The first Next reads r2; the second meets the rule, which
// the engine takes as the end of the data, so Eof is set while r2 stays current. The third Next
// asks for no read, hence only two lines.
TEST(MemDataSetTest, FaultRuleFiresOnItsCallOnly) {
  Scoped<MemDataSet> data_set(NewSampleMemDataSet());
  data_set->Open();
  // Calls count from here, so the reads made by Open don't use up the rule.
  data_set->AddFault("GetRecord", 2, MemDataSet::kGrError);
  HookRecorder recorder;
  recorder.Attach(data_set.get());
  data_set->Next();
  data_set->Next();
  data_set->Next();
  recorder.Detach();
  std::vector<std::string> reads;
  // The recorder receives other hooks and data events too; only the reads matter here.
  for (const std::string& line : recorder.Lines()) {
    if (line.starts_with("GetRecord")) reads.push_back(line);
  }
  EXPECT_EQ((std::vector<std::string>{"GetRecord(B1,gmNext)=grOK", "GetRecord(B1,gmNext)=grError"}), reads);
  EXPECT_TRUE(data_set->Eof());
  EXPECT_EQ(String(u"r2"), data_set->FieldByName(u"Name")->AsString());
}

TEST(MemDataSetTest, CurrentOnACrackAnswersBofOrEof) {
  Scoped<MemDataSet> data_set(NewSampleMemDataSet());
  data_set->Open();
  HookRecorder recorder;
  recorder.Attach(data_set.get());
  data_set->First();  // the cursor goes to the crack before r1, then reads it
  data_set->Delete();
  data_set->Delete();
  data_set->Delete();
  recorder.Detach();
  EXPECT_TRUE(data_set->IsEmpty());
  // The last delete's resync finds nothing anywhere.
  const auto& lines = recorder.Lines();
  // With no rows left the row count is 0, so a cursor at 0 is the crack after the last row, while
  // -1 would answer grBOF. Matching just the two ends of the line leaves the buffer's name open.
  EXPECT_NE(lines.end(), std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
              return line.starts_with("GetRecord(") && line.ends_with(",gmCurrent)=grEOF");
            }));
}

TEST(MemDataSetTest, SetRecNoMovesToTheRow) {
  Scoped<MemDataSet> data_set(NewSampleMemDataSet());
  data_set->Open();
  // Record numbers count from 1, so 3 is r3.
  data_set->SetRecNo(3);
  EXPECT_EQ(String(u"r3"), data_set->FieldByName(u"Name")->AsString());
  EXPECT_EQ(3, data_set->RecNo());
  data_set->SetRecNo(9);  // past the rows: stays
  EXPECT_EQ(3, data_set->RecNo());
}

}  // namespace
}  // namespace vcl::testing
