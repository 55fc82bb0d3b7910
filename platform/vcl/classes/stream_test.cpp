/*
 * Exercises the shared TStream operations through TMemoryStream, and the abstract stream by
 * itself. Most tests start from a stream whose bytes count upwards, so a byte's value tells which
 * offset it came from. Several depend on where the previous call left the position, so the order
 * of statements matters.
 */
#include "platform/vcl/classes/memory_stream.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "platform/vcl/rtl/exceptions.h"

namespace vcl {
namespace {

// Byte i holds i modulo 256, and the position is left at the end.
Scoped<TMemoryStream> StreamOf(int32_t size) {
  Scoped<TMemoryStream> stream(New<TMemoryStream>());
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  std::iota(bytes.begin(), bytes.end(), uint8_t{0});
  stream->WriteBuffer(bytes.data(), size);
  return stream;
}

TEST(StreamTest, SeekFromEachOrigin) {
  Scoped<TMemoryStream> stream = StreamOf(10);
  struct Case {
    int32_t offset;
    uint16_t origin;
    int32_t position;
  };
  // Run in order on one stream, the relative cases starting where the last one ended: 3, then
  // 3+2=5, then 5-1=4. Seeking past the end gives 15, while 15-50 stops at 0.
  const Case cases[] = {
      {3, soFromBeginning, 3}, {2, soFromCurrent, 5}, {-1, soFromCurrent, 4}, {-2, soFromEnd, 8},
      {0, soFromEnd, 10},      {5, soFromEnd, 15},    {-50, soFromCurrent, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(stream->Seek(c.offset, c.origin), c.position) << c.offset << " " << c.origin;
    EXPECT_EQ(stream->Position(), c.position);
  }
  stream->SetPosition(8);
  uint8_t byte = 0;
  stream->ReadBuffer(&byte, 1);
  EXPECT_EQ(byte, 8);
  // Seeking to 15 did not grow the stream.
  EXPECT_EQ(stream->Size(), 10);
}

TEST(StreamTest, ReadBufferPastTheEndRaises) {
  Scoped<TMemoryStream> stream = StreamOf(4);
  stream->SetPosition(2);
  uint8_t buffer[4] = {};
  EXPECT_THROW(stream->ReadBuffer(buffer, 3), EReadError);
  // Set again so that the short read does not depend on where the failed one left the position.
  stream->SetPosition(2);
  EXPECT_EQ(stream->Read(buffer, 4), 2);
  EXPECT_EQ(stream->Read(buffer, 4), 0);
}

TEST(StreamTest, WritingPastTheEndLeavesZerosInTheGap) {
  Scoped<TMemoryStream> stream = StreamOf(2);
  // Two bytes past the end: the write lands at offset 4, offsets 2 and 3 become the gap, and the
  // size is 5.
  stream->SetPosition(4);
  const uint8_t last = 9;
  stream->WriteBuffer(&last, 1);
  ASSERT_EQ(stream->Size(), 5);
  EXPECT_EQ(std::vector<uint8_t>(stream->Memory(), stream->Memory() + 5), (std::vector<uint8_t>{0, 1, 0, 0, 9}));
}

TEST(StreamTest, CopyFromZeroCopiesTheWholeSource) {
  Scoped<TMemoryStream> source = StreamOf(200000);
  // A position other than 0 shows that a zero count rewinds; the size takes CopyFrom through
  // several chunks.
  source->SetPosition(1234);
  Scoped<TMemoryStream> target(New<TMemoryStream>());
  EXPECT_EQ(target->CopyFrom(source.get(), 0), 200000);
  ASSERT_EQ(target->Size(), 200000);
  EXPECT_TRUE(std::equal(source->Memory(), source->Memory() + 200000, target->Memory()));

  // A nonzero count copies from here, bytes 10 to 14.
  source->SetPosition(10);
  Scoped<TMemoryStream> part(New<TMemoryStream>());
  EXPECT_EQ(part->CopyFrom(source.get(), 5), 5);
  EXPECT_EQ(part->Memory()[0], 10);
  // One byte is left where five are asked for.
  source->SetPosition(199999);
  EXPECT_THROW(part->CopyFrom(source.get(), 5), EReadError);
}

TEST(StreamTest, SetSizeBelowThePositionMovesItBack) {
  Scoped<TMemoryStream> stream = StreamOf(10);
  EXPECT_EQ(stream->Position(), 10);
  stream->SetSize(4);
  EXPECT_EQ(stream->Position(), 4);
  stream->SetPosition(1);
  // Growing keeps the position. Offset 7 held 7 before the cut to 4, so the zero below shows that
  // the old byte does not come back.
  stream->SetSize(8);
  EXPECT_EQ(stream->Position(), 1);
  EXPECT_EQ(stream->Memory()[7], 0);
  stream->Clear();
  EXPECT_EQ(stream->Size(), 0);
  EXPECT_EQ(stream->Position(), 0);
}

TEST(StreamTest, TheAbstractStreamRaises) {
  // TStream can be created because its primitives have bodies that raise instead of being pure
  // virtual.
  Scoped<TStream> stream(New<TStream>());
  uint8_t byte = 0;
  EXPECT_THROW(stream->Read(&byte, 1), EAbstractError);
  EXPECT_THROW(stream->Seek(0, soFromBeginning), EAbstractError);
}

}  // namespace
}  // namespace vcl
