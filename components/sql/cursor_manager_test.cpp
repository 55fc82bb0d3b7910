/*
 * Checks the rules that turn ODBC codes into fetch results, execution verdicts and parameter
 * types. They depend on their arguments alone, so the rows need no driver, connection or dataset.
 */
#include "components/sql/cursor_manager.h"

#include <gtest/gtest.h>

#include "components/sql/vlodbc.h"

namespace vlsql {
namespace {

// The same code and state can differ by direction: 01004 is grOK for gmNext and grBOF for gmPrior.
// For SQL_ERROR neither the state nor the mode matters.
TEST(CursorManagerTest, FetchCodesBecomeFetchResults) {
  const struct {
    int16_t rc;
    const char* state;
    vcl::TGetMode mode;
    vcl::TGetResult result;
  } cases[] = {
      {SQL_SUCCESS, "", vcl::gmNext, vcl::grOK},
      {SQL_SUCCESS_WITH_INFO, "01004", vcl::gmPrior, vcl::grBOF},
      {SQL_SUCCESS_WITH_INFO, "01S06", vcl::gmPrior, vcl::grError},
      {SQL_SUCCESS_WITH_INFO, "01004", vcl::gmNext, vcl::grOK},
      {SQL_SUCCESS_WITH_INFO, "01S02", vcl::gmNext, vcl::grError},
      {SQL_NO_DATA, "", vcl::gmNext, vcl::grEOF},
      {SQL_NO_DATA, "", vcl::gmCurrent, vcl::grEOF},
      {SQL_NO_DATA, "", vcl::gmPrior, vcl::grBOF},
      {SQL_ERROR, "HY000", vcl::gmNext, vcl::grError},
      {SQL_ERROR, "", vcl::gmPrior, vcl::grError},
      {SQL_ERROR, "", vcl::gmCurrent, vcl::grError},
  };
  for (const auto& c : cases) {
    // The mode is printed as a number to tell apart rows that share a code and a state.
    EXPECT_EQ(CheckScrollResult(c.rc, c.state, c.mode), c.result) << c.rc << " " << c.state << " " << int(c.mode);
  }
}

// The return code is judged before the state: 01S02 opens with SQL_SUCCESS_WITH_INFO but fails
// with SQL_ERROR. An information code with an empty state fails as well, since only the listed
// states are accepted.
TEST(CursorManagerTest, ExecutionStatesOpenOpenStaticOrFail) {
  const struct {
    int16_t rc;
    const char* state;
    ExecuteVerdict verdict;
  } cases[] = {
      {SQL_SUCCESS, "", ExecuteVerdict::kOpen},
      {SQL_SUCCESS_WITH_INFO, "01S02", ExecuteVerdict::kOpen},
      {SQL_SUCCESS_WITH_INFO, "01001", ExecuteVerdict::kOpen},
      {SQL_SUCCESS_WITH_INFO, "01000", ExecuteVerdict::kOpenStatic},
      {SQL_SUCCESS_WITH_INFO, "HY000", ExecuteVerdict::kOpenStatic},
      {SQL_SUCCESS_WITH_INFO, "42000", ExecuteVerdict::kFail},
      {SQL_SUCCESS_WITH_INFO, "", ExecuteVerdict::kFail},
      {SQL_ERROR, "01S02", ExecuteVerdict::kFail},
      {SQL_NO_DATA, "", ExecuteVerdict::kFail},
  };
  for (const auto& c : cases) EXPECT_EQ(ExecuteCursorRule(c.rc, c.state), c.verdict) << c.rc << " " << c.state;
}

// A result column and a kind of 0 are no parameters of the procedure, and both come back as
// ptUnknown.
TEST(CursorManagerTest, ProcedureColumnKindsMapToParameterTypes) {
  EXPECT_EQ(ParamTypeOfColumnKind(SQL_PARAM_INPUT), vcl::ptInput);
  EXPECT_EQ(ParamTypeOfColumnKind(SQL_PARAM_INPUT_OUTPUT), vcl::ptInputOutput);
  EXPECT_EQ(ParamTypeOfColumnKind(SQL_PARAM_OUTPUT), vcl::ptOutput);
  EXPECT_EQ(ParamTypeOfColumnKind(SQL_RETURN_VALUE), vcl::ptResult);
  EXPECT_EQ(ParamTypeOfColumnKind(SQL_RESULT_COL), vcl::ptUnknown);
  EXPECT_EQ(ParamTypeOfColumnKind(0), vcl::ptUnknown);
}

}  // namespace
}  // namespace vlsql
