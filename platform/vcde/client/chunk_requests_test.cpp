// The chunk forms the client turns inline: what is sent, where the returned bytes go,
// and the caller's memory read no further than its descriptor says (the buffers are
// exactly as long as their bytes, so ASan sees any read past them).
#include "platform/vcde/client/chunk_requests.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/vcde/wire/frame.h"

namespace vcde::client {
namespace {

using Bytes = std::vector<uint8_t>;

// A request as the library sends it: the descriptor padded to its declared length.
struct Sent {
  // Both stand in for the caller's memory; call points at them.
  Bytes buffer;
  uint32_t dataLength;
  RecordCall call;
  wire::RecordRequest request;

  // Pads the descriptor to the declared length, then builds the call and the request from the same
  // bytes.
  Sent(uint32_t op, int32_t key, Bytes descriptor, uint32_t declared) : buffer(std::move(descriptor)), dataLength(declared) {
    buffer.resize(declared, 0);
    // Holds pointers into this object, so a copied Sent would still refer to the original's buffer
    // and length.
    call = RecordCall{op, nullptr, buffer.data(), &dataLength, declared, nullptr, nullptr, 0, key, nullptr};
    request.op = op;
    request.keyNumber = key;
    // A separate copy, so shaping the request leaves the caller's buffer alone.
    request.data = buffer;
    request.dataBufferSize = declared;
  }
};

void putAddress(Bytes& b, size_t at, const void* address) { wire::putU64(b.data() + at, uint64_t(uintptr_t(address))); }

TEST(ChunkRequestsTest, AReadByReferenceAsksInlineAndNamesTheDestination) {
  Bytes descriptor(28, 0);
  // A read has its subfunction at offset 4; a write has it at offset 0.
  wire::putU32(descriptor.data() + 4, 0x80000001);
  wire::putU32(descriptor.data() + 8, 1);
  wire::putU32(descriptor.data() + 16, 100);
  uint8_t destination[100];
  putAddress(descriptor, 20, destination);
  // 254 is -2 as a signed byte. The declared 1612 bytes are mostly padding after the 28 that
  // matter.
  Sent sent(23, 254, descriptor, 1612);
  ChunkShape shape = shapeChunkRequest(sent.call, sent.request);
  EXPECT_TRUE(shape.chunk);
  EXPECT_EQ(shape.destination, destination);
  ASSERT_EQ(sent.request.data.size(), 20u);
  EXPECT_EQ(wire::getU32(sent.request.data.data() + 4), 0x80000000u);
  // The room is now the length at offset 16, not the declared 1612.
  EXPECT_EQ(sent.request.dataBufferSize, 100u);
}

TEST(ChunkRequestsTest, AnInlineReadSendsOnlyItsDescriptor) {
  Bytes descriptor(28, 0);
  wire::putU32(descriptor.data() + 4, 0x80000000);
  Sent sent(23, -2, descriptor, 4096);
  ChunkShape shape = shapeChunkRequest(sent.call, sent.request);
  EXPECT_EQ(shape.destination, nullptr);
  EXPECT_EQ(sent.request.data.size(), 20u);
  // An inline read returns its bytes in the caller's own buffer, so that buffer's size stays the
  // limit.
  EXPECT_EQ(sent.request.dataBufferSize, 4096u);
}

TEST(ChunkRequestsTest, AWriteByReferenceSendsTheSourceBytesInline) {
  const size_t length = 1808;
  std::unique_ptr<uint8_t[]> source(new uint8_t[length]);
  // A counting pattern, so shifted or missing bytes show up in the comparison.
  for (size_t i = 0; i < length; ++i) source[i] = uint8_t(i);
  Bytes descriptor(24, 0);
  wire::putU32(descriptor.data(), 0x80000001);
  wire::putU32(descriptor.data() + 4, 1);
  wire::putU32(descriptor.data() + 8, 500);
  wire::putU32(descriptor.data() + 12, uint32_t(length));
  putAddress(descriptor, 16, source.get());
  // The declared length, 1608, is smaller than the 1808 source bytes: the amount sent must come
  // from the descriptor.
  Sent sent(53, 254, descriptor, 1608);
  ChunkShape shape = shapeChunkRequest(sent.call, sent.request);
  EXPECT_TRUE(shape.restoreDataLength);
  // The caller gets back the 1608 it declared, although the request now holds 16 + 1808 = 1824
  // bytes.
  EXPECT_EQ(shape.dataLengthSent, 1608u);
  ASSERT_EQ(sent.request.data.size(), 16 + length);
  EXPECT_EQ(wire::getU32(sent.request.data.data()), 0x80000000u);
  // Only the subfunction is replaced; the other descriptor fields pass through.
  EXPECT_EQ(wire::getU32(sent.request.data.data() + 8), 500u);
  EXPECT_EQ(Bytes(sent.request.data.begin() + 16, sent.request.data.end()), Bytes(source.get(), source.get() + length));
}

// Covers three cases: a truncate loses its padding from 1608 down to 8 bytes, operation 23 with
// key 0 is no chunk request and keeps all 4096, and a 10-byte read is below the 20-byte descriptor
// and stays as it is.
TEST(ChunkRequestsTest, ATruncateSendsEightBytesAndOtherRequestsGoAsTheyAre) {
  Bytes truncate(8, 0);
  wire::putU32(truncate.data(), 0x80000004);
  wire::putU32(truncate.data() + 4, 77);
  Sent cut(53, 254, truncate, 1608);
  EXPECT_TRUE(shapeChunkRequest(cut.call, cut.request).chunk);
  EXPECT_EQ(cut.request.data, truncate);
  Sent direct(23, 0, Bytes(4, 0), 4096);
  EXPECT_FALSE(shapeChunkRequest(direct.call, direct.request).chunk);
  EXPECT_EQ(direct.request.data.size(), 4096u);
  Sent shortRead(23, 254, Bytes(10, 0), 10);
  shapeChunkRequest(shortRead.call, shortRead.request);
  EXPECT_EQ(shortRead.request.data.size(), 10u) << "left for the engine to refuse";
}

}  // namespace
}  // namespace vcde::client
