/*
 * Checks the encoders and decoders in memory, without a socket: valid messages must survive the
 * round trip, and malformed ones must be refused.
 */
#include "platform/ksim/host/host_protocol.h"

#include <gtest/gtest.h>

namespace ksim::host {
namespace {

// The names cover the empty one and one with a unit above 0xFF, which would change if the high
// byte were lost. The status likewise has its top bit set.
TEST(HostProtocol, RequestsAndAnswersComeBackAsSent) {
  for (const Request& request : {Request{Operation::kLoad, u"KeldCache"}, Request{Operation::kPing, u""},
                                 Request{Operation::kStatistics, u""},
                                 Request{Operation::kState, u"Velqor.SQL (relational) \u65e5"}}) {
    const auto decoded = DecodeRequest(EncodeRequest(request));
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->operation, request.operation);
    EXPECT_EQ(decoded->name, request.name);
  }
  const Answer answer{Result::kEntryFailed, 1, 0xC00000BB, "line\n"};
  const auto decoded = DecodeAnswer(EncodeAnswer(answer));
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->result, Result::kEntryFailed);
  EXPECT_EQ(decoded->state, 1u);
  EXPECT_EQ(decoded->status, 0xC00000BBu);
  EXPECT_EQ(decoded->text, "line\n");
}

// Each bad request breaks one rule. The name of 2 units, for example, needs 7 bytes but has 5, and
// the last frame has 6 where 5 are due.
TEST(HostProtocol, MalformedFramesAreRefused) {
  const std::vector<std::vector<uint8_t>> bad = {
      {},                       // empty
      {1, 0},                   // no length
      {0, 0, 0},                // operation 0
      {8, 0, 0},                // unknown operation
      {1, 2, 0, 'K', 0},        // shorter than its name
      {1, 0, 0, 'x'},           // bytes after the name
      {3, 1, 0, 'K', 0, 0},     // one byte too many
  };
  for (const auto& frame : bad) EXPECT_FALSE(DecodeRequest(frame).has_value()) << frame.size();
  // One byte short of the 12 that the fixed fields take.
  EXPECT_FALSE(DecodeAnswer(std::vector<uint8_t>(11)).has_value());
  std::vector<uint8_t> unknown_result = EncodeAnswer({});
  // Byte 0 is the lowest of the result, so this makes it 99, above the last known value of 10.
  unknown_result[0] = 99;
  EXPECT_FALSE(DecodeAnswer(unknown_result).has_value());
}

}  // namespace
}  // namespace ksim::host
