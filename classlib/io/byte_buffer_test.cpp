// vq::io::ByteBuffer and its streams: limit and position, the overflow indicator
// instead of a write past the limit, reading to the limit, readFully, read-only.
#include "classlib/io/byte_buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "classlib/exceptions.h"
#include "classlib/io/byte_array_input_stream.h"
#include "classlib/reference.h"

namespace vq::io {
namespace {

TEST(ByteBufferTest, OutputStreamStopsAtTheLimitAndRaisesItsOverflowIndicator) {
  char memory[12];
  // The filler makes any byte written beyond the limit visible in the final comparison.
  std::memset(memory, '#', sizeof memory);
  Reference<ByteBuffer> buffer(new ByteBuffer(memory, 10, ByteBuffer::kBigEndian, false));
  // The limit of 8 lies below the capacity of 10, which lies below the 12 bytes of the array, so
  // stopping at the wrong one of them would change a '#'.
  buffer->setLimit(8);
  Reference<ByteBufferOutputStream> out(new ByteBufferOutputStream(buffer.get()));
  out->write("abcde", 5);
  EXPECT_FALSE(out->isOverflow());
  out->write("fgh", 3);
  // Filling the buffer exactly to its limit is not an overflow; the next byte is.
  EXPECT_FALSE(out->isOverflow());
  EXPECT_EQ(buffer->getPosition(), 8);
  out->write("i", 1);
  EXPECT_TRUE(out->isOverflow());
  EXPECT_EQ(std::string(memory, 12), "abcdefgh####");

  Reference<ByteBuffer> partial(new ByteBuffer(memory, 4, ByteBuffer::kLittleEndian, false));
  Reference<ByteBufferOutputStream> second(new ByteBufferOutputStream(partial.get()));
  second->write("WXYZ!", 5);  // what fits is written, the rest raises the indicator
  EXPECT_TRUE(second->isOverflow());
  // The 'e' is left from the first half of the test and shows that '!' was not written past the
  // capacity of 4.
  EXPECT_EQ(std::string(memory, 5), "WXYZe");
}

TEST(ByteBufferTest, InputStreamReadsToTheLimit) {
  char memory[] = "0123456789";
  // Read-only refuses put and readFully; get does not look at it, so this buffer can be read.
  Reference<ByteBuffer> buffer(new ByteBuffer(memory, 10, ByteBuffer::kBigEndian, true));
  buffer->setLimit(6);
  buffer->setPosition(2);
  Reference<ByteBufferInputStream> in(new ByteBufferInputStream(buffer.get()));
  EXPECT_EQ(in->available(), 4);
  char got[8] = {};
  EXPECT_EQ(in->read(got, 3), 3);
  EXPECT_EQ(std::string(got, 3), "234");
  // Positions 2 to 5 hold "2345": three bytes went to the first read, so one is left however many
  // are asked for.
  EXPECT_EQ(in->read(got, 8), 1);
  EXPECT_EQ(in->read(got, 8), -1);
  // A count of 0 is looked at before the end, so it answers 0 and not -1.
  EXPECT_EQ(in->read(got, 0), 0);
}

TEST(ByteBufferTest, ReadFullyStopsAtStreamEndOrFullBuffer) {
  const std::string text = "abcdefghij";
  char memory[16] = {};
  Reference<ByteBuffer> big(new ByteBuffer(memory, 16, ByteBuffer::kBigEndian, false));
  Reference<ByteArrayInputStream> source(new ByteArrayInputStream(text.data(), 10));
  // The stream ends first here, with 6 bytes of the buffer still free.
  EXPECT_EQ(big->readFully(*source), 10);
  EXPECT_EQ(big->getPosition(), 10);

  Reference<ByteBuffer> small(new ByteBuffer(memory, 4, ByteBuffer::kBigEndian, false));
  Reference<ByteArrayInputStream> again(new ByteArrayInputStream(text.data(), 10));
  EXPECT_EQ(small->readFully(*again), 4);
  // readFully asks for no more than the room left, so the 6 bytes that did not fit stay in the
  // source for a later reader.
  EXPECT_EQ(again->available(), 6);
}

TEST(ByteBufferTest, RefusesWritesIntoReadOnlyMemoryAndBadBounds) {
  char memory[4] = {};
  Reference<ByteBuffer> buffer(new ByteBuffer(memory, 4, ByteBuffer::kBigEndian, true));
  Reference<ByteBufferOutputStream> out(new ByteBufferOutputStream(buffer.get()));
  // The exception comes from put and passes through the stream's write, so this is not counted as
  // an overflow.
  EXPECT_THROW(out->write("a", 1), ReadOnlyException);
  EXPECT_THROW(buffer->setLimit(5), RangeErrorException);
  EXPECT_THROW(buffer->setPosition(-1), RangeErrorException);
  EXPECT_THROW(ByteBuffer(nullptr, 4, ByteBuffer::kBigEndian, false), RangeErrorException);
  buffer->setPosition(3);
  // Lowering the limit to 2 below the position of 3 pulls the position back with it.
  buffer->setLimit(2);
  EXPECT_EQ(buffer->getPosition(), 2);
}

}  // namespace
}  // namespace vq::io
