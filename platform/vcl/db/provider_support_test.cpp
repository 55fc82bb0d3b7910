// The provider-support defaults of a dataset.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/vcl/db/db_errors.h"
#include "platform/vcl/rtl/exceptions.h"
#include "platform/vcl/testing/mem_data_set.h"

namespace vcl {
namespace {

// One expectation about a default. The method text also becomes the test's name, so it must be
// unique and, as GoogleTest requires, made of letters, digits and underscores.
struct Default {
  const char* method;
  std::function<bool(TDataSet&)> holds;
};

// Each row turns into a test of its own, so a further default needs just another row.
const Default kDefaults[] = {
    {"PSGetQuoteChar", [](TDataSet& d) { return d.PSGetQuoteChar() == u"\""; }},
    {"PSIsSQLBased", [](TDataSet& d) { return !d.PSIsSQLBased(); }},
    {"PSInTransaction", [](TDataSet& d) { return !d.PSInTransaction(); }},
    {"PSIsSQLSupported", [](TDataSet& d) { return !d.PSIsSQLSupported(); }},
    {"PSUpdateRecord", [](TDataSet& d) { return !d.PSUpdateRecord(ukModify, nullptr); }},
    {"PSGetTableName", [](TDataSet& d) { return d.PSGetTableName().empty(); }},
    {"PSGetKeyFields", [](TDataSet& d) { return d.PSGetKeyFields().empty(); }},
    {"PSGetCommandText", [](TDataSet& d) { return d.PSGetCommandText().empty(); }},
    {"PSGetCommandType", [](TDataSet& d) { return d.PSGetCommandType() == ctUnknown; }},
    {"PSGetDefaultOrder", [](TDataSet& d) { return d.PSGetDefaultOrder() == nullptr; }},
    {"PSGetIndexDefs", [](TDataSet& d) { return d.PSGetIndexDefs({ixPrimary}) == nullptr; }},
    {"PSGetParams", [](TDataSet& d) { return d.PSGetParams() == nullptr; }},
    {"PSExecuteStatement",
     [](TDataSet& d) {
       // Starts out pointing at a real dataset, so the check fails unless the call actually sets
       // it to null.
       TDataSet* result = &d;
       return d.PSExecuteStatement(u"delete from t", nullptr, &result) == 0 && result == nullptr;
     }},
    {"PSStartEndResetSetAndExecuteDoNothing",
     [](TDataSet& d) {
       // These calls return nothing to compare, so the row looks for side effects instead: the
       // dataset must still be inactive and the command text still empty, even after one was set.
       d.PSStartTransaction();
       d.PSEndTransaction(true);
       d.PSReset();
       d.PSSetCommandText(u"select 1");
       d.PSSetParams(nullptr);
       d.PSExecute();
       d.PSGetAttributes(nullptr);
       return !d.Active() && d.PSGetCommandText().empty();
     }},
};

class ProviderDefaults : public ::testing::TestWithParam<Default> {};

// Builds a new dataset for each row, so one check cannot influence another.
TEST_P(ProviderDefaults, Hold) {
  Scoped<testing::MemDataSet> data_set(testing::NewSampleMemDataSet());
  EXPECT_TRUE(GetParam().holds(*data_set));
}

// Names the tests after the rows, so a failure shows the method rather than an index.
INSTANTIATE_TEST_SUITE_P(All, ProviderDefaults, ::testing::ValuesIn(kDefaults),
                         [](const ::testing::TestParamInfo<Default>& info) { return std::string(info.param.method); });

// With no previous error, both codes must be 0 and the context empty, while the message carries
// over.
TEST(ProviderUpdateExceptionTest, OtherErrorsAreWrappedWithTheOriginalKept) {
  Scoped<testing::MemDataSet> data_set(testing::NewSampleMemDataSet());
  const EConvertError original(u"'x' is not a valid integer value");
  const EUpdateError wrapped = data_set->PSGetUpdateException(original, nullptr);
  EXPECT_EQ(original.Message(), wrapped.Message());
  EXPECT_EQ(String(), wrapped.Context());
  EXPECT_EQ(0, wrapped.ErrorCode());
  EXPECT_EQ(0, wrapped.PreviousError());
  ASSERT_NE(nullptr, wrapped.OriginalException());
  // The cast succeeds only if the original kept its own class instead of being reduced to a base
  // exception.
  EXPECT_NE(nullptr, dynamic_cast<const EConvertError*>(wrapped.OriginalException()));
  EXPECT_EQ(original.Message(), wrapped.OriginalException()->Message());

  // The earlier error's own code, 13, must turn up as the previous code of the new one.
  const EUpdateError previous(u"earlier", u"ctx", 13, 0, nullptr);
  EXPECT_EQ(13, data_set->PSGetUpdateException(original, &previous).PreviousError());
}

TEST(ProviderUpdateExceptionTest, UpdateErrorsPassAsTheyAre) {
  Scoped<testing::MemDataSet> data_set(testing::NewSampleMemDataSet());
  // Code 7 and previous code 5 differ, and neither is 0, so a swap or a fresh wrapping would be
  // noticed.
  const EUpdateError error(u"key violation", u"row 3", 7, 5, nullptr);
  const EUpdateError passed = data_set->PSGetUpdateException(error, nullptr);
  EXPECT_EQ(error.Message(), passed.Message());
  EXPECT_EQ(String(u"row 3"), passed.Context());
  EXPECT_EQ(7, passed.ErrorCode());
  EXPECT_EQ(5, passed.PreviousError());
}

}  // namespace
}  // namespace vcl
