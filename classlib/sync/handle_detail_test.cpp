// What a timed wait answers for each kind of core result.
#include "classlib/sync/handle_detail.h"

#include <gtest/gtest.h>

#include "classlib/result_exception.h"

namespace vq::sync::detail {
namespace {

struct Answer {
  VQRESULT core;
  bool answer;
};

class TimedWaitAnswerTest : public ::testing::TestWithParam<Answer> {};

TEST_P(TimedWaitAnswerTest, MapsTheCoreAnswer) {
  EXPECT_EQ(timedWaitAnswer(GetParam().core), GetParam().answer) << std::hex << GetParam().core;
}

INSTANTIATE_TEST_SUITE_P(Answers, TimedWaitAnswerTest,
                         ::testing::Values(Answer{0, true}, Answer{VQ_E_TIMEOUT, false},
                                           // A success that is not "signalled" is not a pass.
                                           Answer{1, false}, Answer{0x7FFFFFFF, false}),
                         [](const auto& info) { return "answer" + std::to_string(info.index); });

TEST(TimedWaitAnswerTest, OtherFailuresThrowTheirCode) {
  for (VQRESULT failure : {E_FAIL, E_HANDLE, static_cast<VQRESULT>(0x80070006)}) {
    try {
      timedWaitAnswer(failure);
      ADD_FAILURE() << std::hex << failure;
    } catch (const ResultException& e) {
      EXPECT_EQ(e.getResult(), failure);
    }
  }
}

}  // namespace
}  // namespace vq::sync::detail
