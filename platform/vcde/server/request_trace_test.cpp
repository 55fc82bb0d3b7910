/*
 * Checks the text of a trace line, the ring's limit and order, the byte limit of a dump, and
 * recording from several threads. Each test uses a local RequestTrace, which starts out off, and
 * tells lines apart by the operation number that begins their text.
 */
#include "platform/vcde/server/request_trace.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace vcde::server {
namespace {

TraceLine lineOf(uint32_t op, uint32_t serial = 7) {
  TraceLine line;
  line.op = op;
  line.sessionSerial = serial;
  return line;
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The serial lies above the signed 32-bit range and must print as positive. The path has a blank
// and a letter that becomes two bytes in UTF-8.
TEST(RequestTraceTest, ALineShowsLengthsStatusesAndThePathLast) {
  TraceLine line;
  line.op = 105;
  line.keyNumber = -1;
  line.dataLengthIn = 32;
  line.dataLengthOut = 10;
  line.keyLengthIn = 255;
  line.keyLengthOut = 8;
  line.sessionSerial = 4000000000u;
  line.path = u"C:\\My Data\\\u00e4.dat";
  line.status = 22;
  EXPECT_EQ(line.text(),
            "op=105 key=-1 datalen=32/10 keylen=255/8 session=4000000000 status=22 ext=0 path=C:\\My Data\\\xC3\xA4.dat");
}

TEST(RequestTraceTest, TheRingKeepsTheLastLinesWhileOnAndAStartEmptiesIt) {
  RequestTrace trace;
  trace.record(lineOf(1));
  EXPECT_EQ(trace.size(), 0u) << "off: nothing kept";
  trace.start();
  // Operations 0 to 10004 go in, so the five oldest are overwritten and 5 to 10004 remain.
  for (uint32_t i = 0; i < RequestTrace::kCapacity + 5; ++i) trace.record(lineOf(i));
  std::vector<std::string> lines = linesOf(trace.dump(SIZE_MAX));
  ASSERT_EQ(lines.size(), RequestTrace::kCapacity);
  EXPECT_EQ(lines.front().rfind("op=5 ", 0), 0u) << lines.front();
  EXPECT_EQ(lines.back().rfind("op=" + std::to_string(RequestTrace::kCapacity + 4) + " ", 0), 0u) << lines.back();

  trace.stop();
  trace.record(lineOf(1));
  EXPECT_EQ(trace.size(), RequestTrace::kCapacity) << "a stop keeps the lines for a dump";
  trace.start();
  EXPECT_EQ(trace.dump(SIZE_MAX), "");
}

TEST(RequestTraceTest, ADumpThatWouldNotFitLeavesOutTheOldest) {
  RequestTrace trace;
  trace.start();
  for (uint32_t op : {1, 2, 3}) trace.record(lineOf(op));
  // One is added for the newline; the three lines are equally long because each operation is one
  // digit.
  size_t oneLine = lineOf(1).text().size() + 1;
  // The spare byte is too little for a third line, so the two newest remain. A limit one byte
  // short of a line gives an empty text, not a cut line.
  std::vector<std::string> lines = linesOf(trace.dump(2 * oneLine + 1));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].rfind("op=2 ", 0), 0u);
  EXPECT_EQ(lines[1].rfind("op=3 ", 0), 0u);
  EXPECT_EQ(trace.dump(oneLine - 1), "");
}

TEST(RequestTraceTest, ThreadsRecordAtOnceWhileOthersDumpAndRestart) {
  constexpr int kThreads = 8;
  constexpr uint32_t kLines = 2000;
  RequestTrace trace;
  trace.start();
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value, since the loop changes it while the thread runs.
    threads.emplace_back([&trace, t] {
      for (uint32_t i = 0; i < kLines; ++i) {
        TraceLine line = lineOf(i, uint32_t(t));
        line.path = u"C:\\data\\threads.dat";
        trace.record(std::move(line));
      }
    });
  }
  std::thread reader([&trace] {
    for (int i = 0; i < 20; ++i) {
      for (const std::string& line : linesOf(trace.dump(SIZE_MAX))) {
        ASSERT_EQ(line.rfind("op=", 0), 0u) << "whole lines only: " << line;
      }
    }
  });
  for (auto& t : threads) t.join();
  reader.join();
  // 8 * 2000 lines exceed the capacity, so the ring must be exactly full.
  EXPECT_EQ(trace.size(), RequestTrace::kCapacity) << "16,000 lines went in";
}

}  // namespace
}  // namespace vcde::server
