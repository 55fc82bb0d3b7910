/*
 * Checks the wire formats by encoding a value, decoding it and comparing the two, then by damaging
 * a good frame or payload and expecting a refusal. The socket tests run over a local socket pair:
 * bytes go in at fds_[1] and are read at fds_[0], through receiveFrame or a FrameReader. A frame
 * that may not fit the socket's own buffer is sent from a second thread, since the sender blocks
 * until someone reads. The remaining tests cover control arguments, the socket path and the
 * network layer's payloads.
 */
#include "platform/vcde/wire/frame.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>
#include <tuple>

#include "platform/vcde/wire/control_arguments.h"
#include "platform/vcde/wire/frame_reader.h"
#include "platform/vcde/wire/record_reply.h"
#include "platform/vcde/wire/record_request.h"
#include "platform/win32/testing/temp_root.h"

namespace vcde::wire {
namespace {

// The good request that the round trip and the refusal cases start from. It encodes to 204 bytes:
// header 12, fixed part 184, data 3 and key min(300, 5) = 5. The marks sit in the first byte of
// the position block and the last of the client record, so a block copied short or shifted shows.
RecordRequest sampleRequest() {
  RecordRequest r;
  r.op = 105;
  r.keyNumber = -1;
  r.dataBufferSize = 40;
  r.keyLength = 300;  // more than the buffer: only the buffer's bytes travel
  r.keyBufferSize = 5;
  r.positionBlock[0] = 'P';
  r.clientRecord[31] = 7;
  r.data = {1, 2, 3};
  r.key = {'a', 'b', 'c', 'd', 'e'};
  return r;
}

TEST(RecordRequestTest, RoundTripKeepsEveryField) {
  RecordRequest in = sampleRequest();
  std::vector<uint8_t> frame = in.encode();
  ASSERT_EQ(frame.size(), in.encodedSize());
  EXPECT_EQ(getU32(frame.data()), kRequestMagic);
  EXPECT_EQ(getU32(frame.data() + 4), frame.size());
  EXPECT_EQ(getU32(frame.data() + 8), uint32_t(FrameKind::kRecord));
  RecordRequest out;
  ASSERT_TRUE(RecordRequest::decode(frame, &out));
  EXPECT_EQ(out.op, in.op);
  // The key number is -1, which travels as the u32 0xFFFFFFFF and has to come back signed.
  EXPECT_EQ(out.keyNumber, in.keyNumber);
  EXPECT_EQ(out.dataBufferSize, in.dataBufferSize);
  EXPECT_EQ(out.keyLength, in.keyLength);
  EXPECT_EQ(out.keyBufferSize, in.keyBufferSize);
  EXPECT_EQ(out.positionBlock, in.positionBlock);
  EXPECT_EQ(out.clientRecord, in.clientRecord);
  EXPECT_EQ(out.data, in.data);
  EXPECT_EQ(out.key, in.key);
}

// Offsets after the 12-byte header: data length in at 8, key length at 16, key buffer
// size at 20.
TEST(RecordRequestTest, DecodeRefusesLengthsThatDisagreeWithTheFrame) {
  struct Case {
    const char* what;
    size_t offset;
    uint32_t value;
  };
  // The sample has 3 data and 5 key bytes, 8 after the fixed part. Data length 4 asks for 9 and 2
  // accounts for only 7; key buffer size 6 makes the key min(300, 6) = 6, and key length 4 makes
  // it min(4, 5) = 4. A sum with 0xFFFFFFFF would wrap in 32 bits and look small.
  const Case cases[] = {
      {"data length beyond the frame", 8, 4},
      {"data length near 2^32", 8, 0xFFFFFFFF},
      {"data length short of the frame", 8, 2},
      {"key buffer size beyond the frame", 20, 6},
      {"key length short of the key bytes", 16, 4},
  };
  for (const Case& c : cases) {
    // A fresh frame for each case, so that the one patched field alone causes the refusal.
    std::vector<uint8_t> frame = sampleRequest().encode();
    putU32(frame.data() + kRequestHeaderSize + c.offset, c.value);
    RecordRequest out;
    EXPECT_FALSE(RecordRequest::decode(frame, &out)) << c.what;
  }
  std::vector<uint8_t> shortFrame = sampleRequest().encode();
  // 12 + 184 - 1 = 195 bytes: the client record lacks its last byte.
  shortFrame.resize(kRequestHeaderSize + kRecordRequestFixedSize - 1);
  RecordRequest out;
  EXPECT_FALSE(RecordRequest::decode(shortFrame, &out));
}

// The engine's largest data buffer (131,072 bytes) with a full key buffer fits a frame
// both ways, and a frame of exactly the maximum is taken.
TEST(RecordRequestTest, TheLargestRequestAndReplyFitAFrame) {
  RecordRequest request;
  request.data.assign(131072, 0x5A);
  request.dataBufferSize = 131072;
  request.key.assign(255, 'k');
  request.keyLength = request.keyBufferSize = 255;
  // 12 + 184 + 131,072 + 255 = 131,523 bytes, under the limit of 135,168. The reply below has a
  // fixed part of 140 and comes to 131,479.
  EXPECT_LE(request.encodedSize(), kMaxFrameSize);
  RecordReply reply;
  reply.data.assign(131072, 0x5A);
  reply.key.assign(255, 'k');
  reply.keyLength = 255;
  EXPECT_LE(reply.encode().size(), kMaxFrameSize);
}

TEST(RecordReplyTest, RoundTripAndRefusals) {
  RecordReply in;
  in.status = 22;
  // The key length says 255 while one key byte travels, and both have to survive: the reported
  // length is not the number of key bytes that follow.
  in.keyLength = 255;
  in.positionBlock[127] = 9;
  in.transactionWord = 0xABCD;
  in.data = {4, 5};
  in.key = {6};
  std::vector<uint8_t> frame = in.encode();
  RecordReply out;
  ASSERT_TRUE(RecordReply::decode(frame, &out));
  EXPECT_EQ(out.status, 22);
  EXPECT_EQ(out.keyLength, 255u);
  EXPECT_EQ(out.positionBlock, in.positionBlock);
  EXPECT_EQ(out.transactionWord, 0xABCDu);
  EXPECT_EQ(out.data, in.data);
  EXPECT_EQ(out.key, in.key);

  std::vector<uint8_t> badLength = frame;
  // The first word after the reply header is the data length. Only 2 data bytes and 1 key byte
  // follow the fixed part, so 4 cannot be met.
  putU32(badLength.data() + kReplyHeaderSize, 4);  // more data than the frame holds
  EXPECT_FALSE(RecordReply::decode(badLength, &out));
  std::vector<uint8_t> badMagic = frame;
  badMagic[0] ^= 1;
  EXPECT_FALSE(RecordReply::decode(badMagic, &out));
  std::vector<uint8_t> torn = frame;
  torn.pop_back();  // the length word no longer matches
  EXPECT_FALSE(RecordReply::decode(torn, &out));
}

// Gives a test a fresh connected pair. A test that needs the reader to see the end of the stream
// calls closeWriter(), as a read would otherwise wait for more bytes.
class SocketPairTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds_), 0); }
  void TearDown() override {
    ::close(fds_[0]);
    if (fds_[1] >= 0) ::close(fds_[1]);
  }
  void closeWriter() {
    ::close(fds_[1]);
    // Marks the descriptor as closed, so TearDown does not close the same number twice; by then it
    // could belong to another open file.
    fds_[1] = -1;
  }
  int fds_[2] = {-1, -1};
};

TEST_F(SocketPairTest, ReceiveFrameReadsWholeFramesAndTellsCloseFromTear) {
  std::vector<uint8_t> payload(1000, 0x5A);
  std::vector<uint8_t> frame = makeRequestFrame(FrameKind::kControl, payload);
  ASSERT_TRUE(sendFrame(fds_[1], frame));
  // 20 of the 1,012 bytes hold the full header, so the length is accepted and the stream ends
  // inside the payload: kError, not kClosed.
  ASSERT_TRUE(sendFrame(fds_[1], std::span<const uint8_t>(frame.data(), 20)));  // a torn second frame
  closeWriter();
  std::vector<uint8_t> got;
  ASSERT_EQ(receiveFrame(fds_[0], got, kRequestHeaderSize), ReceiveResult::kOk);
  EXPECT_EQ(got, frame);
  EXPECT_EQ(receiveFrame(fds_[0], got, kRequestHeaderSize), ReceiveResult::kError);
}

TEST_F(SocketPairTest, ReceiveFrameTakesAFrameOfTheMaximumSize) {
  std::vector<uint8_t> frame = makeRequestFrame(FrameKind::kControl, std::vector<uint8_t>(kMaxFrameSize - 12, 3));
  ASSERT_EQ(frame.size(), kMaxFrameSize);
  // Sending the whole frame and only then reading could block forever if the socket holds less
  // than 135,168 bytes, so the two run side by side.
  std::thread writer([&] { sendFrame(fds_[1], frame); });
  std::vector<uint8_t> got;
  // EXPECT and not ASSERT: returning before join() would destroy a joinable thread, which
  // terminates the process.
  EXPECT_EQ(receiveFrame(fds_[0], got, kRequestHeaderSize), ReceiveResult::kOk);
  writer.join();
  EXPECT_EQ(got, frame);
}

TEST_F(SocketPairTest, ReceiveFrameReportsACleanClose) {
  closeWriter();
  std::vector<uint8_t> got;
  EXPECT_EQ(receiveFrame(fds_[0], got, kRequestHeaderSize), ReceiveResult::kClosed);
}

TEST_F(SocketPairTest, ReceiveFrameRefusesLengthsOutsideTheBoundsBeforeReadingOn) {
  // 11 is one below the 12-byte header and kMaxFrameSize + 1 is one above the limit; the other two
  // are the ends of the u32 range.
  for (uint32_t length : {0u, 11u, kMaxFrameSize + 1, 0xFFFFFFFFu}) {
    uint8_t head[12];
    putU32(head, kRequestMagic);
    putU32(head + 4, length);
    putU32(head + 8, 1);
    ASSERT_TRUE(sendFrame(fds_[1], head));
    std::vector<uint8_t> got;
    EXPECT_EQ(receiveFrame(fds_[0], got, kRequestHeaderSize), ReceiveResult::kMalformed) << length;
    // Only the length's 8 bytes were taken: the kind word is still there.
    uint8_t rest[4];
    // Taking these 4 bytes also empties the socket, so the next round starts at its own magic.
    ASSERT_EQ(::recv(fds_[0], rest, sizeof rest, 0), 4);
  }
}

TEST_F(SocketPairTest, FrameReaderSplitsBytesSentAheadIntoFrames) {
  std::vector<uint8_t> small = makeRequestFrame(FrameKind::kHello, std::vector<uint8_t>(4, 1));
  std::vector<uint8_t> large = makeRequestFrame(FrameKind::kControl, std::vector<uint8_t>(40000, 2));
  std::vector<uint8_t> both = small;
  both.insert(both.end(), large.begin(), large.end());
  // 10 bytes are enough to read the length, 16, but not to complete the frame, so the third next()
  // ends in kError once the writer has closed.
  both.insert(both.end(), small.begin(), small.begin() + 10);  // a third, torn
  std::thread writer([&] {
    sendFrame(fds_[1], both);
    closeWriter();
  });
  FrameReader reader(fds_[0], kRequestHeaderSize);
  std::vector<uint8_t> got;
  ASSERT_EQ(reader.next(got), ReceiveResult::kOk);
  EXPECT_EQ(got, small);
  // The frame is 40,012 bytes and the buffer starts at 16,384, so fill() has to move the bytes
  // already read ahead to the front and then grow the buffer.
  ASSERT_EQ(reader.next(got), ReceiveResult::kOk);
  EXPECT_EQ(got, large) << "larger than the reader's buffer";
  EXPECT_EQ(reader.next(got), ReceiveResult::kError);
  // The writer thread also sets fds_[1], so it has to be finished before TearDown looks at that
  // field.
  writer.join();
}

TEST_F(SocketPairTest, FrameReaderRefusesBadLengthsAndTellsACleanClose) {
  uint8_t head[12];
  putU32(head, kRequestMagic);
  putU32(head + 4, kMaxFrameSize + 1);
  putU32(head + 8, 1);
  ASSERT_TRUE(sendFrame(fds_[1], head));
  FrameReader reader(fds_[0], kRequestHeaderSize);
  std::vector<uint8_t> got;
  EXPECT_EQ(reader.next(got), ReceiveResult::kMalformed);
  // A second pair whose peer closes without sending: this reader's window is empty at the end of
  // the stream, which is what makes the result kClosed.
  int other[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, other), 0);
  ::close(other[1]);
  FrameReader closed(other[0], kRequestHeaderSize);
  EXPECT_EQ(closed.next(got), ReceiveResult::kClosed);
  ::close(other[0]);
}

TEST(ControlArgumentsTest, RoundTripAndRefusal) {
  // The last word is empty and has to come back as a word of its own, not vanish.
  std::vector<std::string> words = {"zmi-fault", "VlGetOpenFilesData", "7014", ""};
  std::vector<std::string> back;
  ASSERT_TRUE(decodeControlArguments(encodeControlArguments(words), &back));
  EXPECT_EQ(back, words);
  // The 'b' has no zero byte after it, so the list is refused although its first word is complete.
  const uint8_t unterminated[] = {'a', 0, 'b'};
  EXPECT_FALSE(decodeControlArguments(unterminated, &back));
}

TEST(SocketPathTest, EnvironmentFirstThenTheRoot) {
  vqwin::testing::TempRoot root;
  const char* savedSocket = std::getenv("VCDE_SOCKET");
  // Copied before the first setenv, which may invalidate the pointer that getenv returned.
  std::string saved = savedSocket ? savedSocket : "";
  ::setenv("VCDE_SOCKET", "/tmp/x.sock", 1);
  EXPECT_EQ(socketPath(), "/tmp/x.sock");
  ::setenv("VCDE_SOCKET", "", 1);
  EXPECT_EQ(socketPath(), root.path() + "/vcde/engine.sock");
  // Tells a variable that was unset from one that was set but empty, and puts back whichever it
  // was.
  if (savedSocket) {
    ::setenv("VCDE_SOCKET", saved.c_str(), 1);
  } else {
    ::unsetenv("VCDE_SOCKET");
  }
}

TEST(NetworkLayerFramesTest, PayloadsRoundTrip) {
  // The numbers all differ, so two fields swapped in encode or decode would show.
  NlOpenRequest open{38, 30, 26, 4242, "Server One"};
  NlOpenRequest openBack;
  ASSERT_TRUE(NlOpenRequest::decode(open.encode(), &openBack));
  EXPECT_EQ(std::tie(openBack.p38, openBack.p30, openBack.p26, openBack.ownerPid, openBack.serverName),
            std::tie(open.p38, open.p30, open.p26, open.ownerPid, open.serverName));

  std::vector<uint8_t> block = {1, 2, 3, 4, 5};
  NlTransactRequest transact{7, 99, 65536, block};
  // Kept in a variable because the decoded block is a span into these bytes; a temporary would be
  // gone before the comparison below.
  std::vector<uint8_t> bytes = transact.encode();
  NlTransactRequest transactBack;
  ASSERT_TRUE(NlTransactRequest::decode(bytes, &transactBack));
  EXPECT_EQ(transactBack.session, 7u);
  EXPECT_EQ(transactBack.ownerPid, 99u);
  EXPECT_EQ(transactBack.capacity, 65536u);
  EXPECT_EQ(std::vector<uint8_t>(transactBack.block.begin(), transactBack.block.end()), block);

  NlInfoRequest info{8, 3, 26, 30, 34, 38, "srv", 8};
  NlInfoRequest infoBack;
  ASSERT_TRUE(NlInfoRequest::decode(info.encode(), &infoBack));
  EXPECT_EQ(std::tie(infoBack.what, infoBack.session, infoBack.p26, infoBack.p30, infoBack.p34, infoBack.p38,
                     infoBack.serverName, infoBack.capacity),
            std::tie(info.what, info.session, info.p26, info.p30, info.p34, info.p38, info.serverName, info.capacity));

  uint32_t session = 0;
  ASSERT_TRUE(decodeSessionPayload(encodeSessionPayload(12), &session));
  EXPECT_EQ(session, 12u);
}

TEST(NetworkLayerFramesTest, ShortOrInconsistentPayloadsAreRefused) {
  std::vector<uint8_t> open = NlOpenRequest{1, 2, 3, 4, "name"}.encode();
  // The temporary block lives until the end of this statement, long enough for encode() to read it
  // through the span.
  std::vector<uint8_t> transact = NlTransactRequest{1, 2, 100, std::vector<uint8_t>(20, 9)}.encode();
  std::vector<uint8_t> info = NlInfoRequest{8, 1, 0, 0, 0, 0, "x", 8}.encode();
  // Every cut of a payload, and one byte more, is refused.
  for (const std::vector<uint8_t>* payload : {&open, &transact, &info}) {
    for (size_t n = 0; n <= payload->size() + 1; ++n) {
      if (n == payload->size()) continue;
      // The min keeps the end iterator inside the payload when n is one past its size; the resize
      // then adds the extra zero byte.
      std::vector<uint8_t> cut(payload->begin(), payload->begin() + std::ptrdiff_t(std::min(n, payload->size())));
      cut.resize(n, 0);
      NlOpenRequest o;
      NlTransactRequest t;
      NlInfoRequest i;
      bool decoded = payload == &open ? NlOpenRequest::decode(cut, &o)
                     : payload == &transact ? NlTransactRequest::decode(cut, &t)
                                            : NlInfoRequest::decode(cut, &i);
      EXPECT_FALSE(decoded) << "a payload of " << n << " of " << payload->size() << " bytes";
    }
  }
  uint32_t session = 0;
  // 3 and 5 bytes lie on either side of the session's single u32.
  EXPECT_FALSE(decodeSessionPayload(std::vector<uint8_t>(3), &session));
  EXPECT_FALSE(decodeSessionPayload(std::vector<uint8_t>(5), &session));
}

TEST(NetworkLayerFramesTest, NotifyFramesCarryAtMost340Entries) {
  // 340 entries of 12 bytes are 4,080, and with the 16-byte header the frame is 4,096.
  std::vector<uint8_t> entries(kMaxNotifyEntries * kNotifyEntrySize, 7);
  std::vector<uint8_t> frame = makeNotifyFrame(5, entries);
  EXPECT_EQ(getU32(frame.data()), 0x31544E56u);
  EXPECT_EQ(frame.size(), kNotifyHeaderSize + entries.size());
  uint32_t session = 0;
  std::span<const uint8_t> back;
  ASSERT_TRUE(decodeNotifyFrame(frame, &session, &back));
  EXPECT_EQ(session, 5u);
  EXPECT_EQ(back.size(), entries.size());

  // 341 entries, one over the limit, with a matching length: the count alone has to cause the
  // refusal.
  std::vector<uint8_t> tooMany = makeNotifyFrame(5, std::vector<uint8_t>((kMaxNotifyEntries + 1) * kNotifyEntrySize));
  EXPECT_FALSE(decodeNotifyFrame(tooMany, &session, &back));
  std::vector<uint8_t> wrongCount = makeNotifyFrame(5, std::vector<uint8_t>(24));
  // 24 bytes are 2 entries; the count word, at offset 12 after magic, length and session, now
  // claims 3.
  putU32(wrongCount.data() + 12, 3);
  EXPECT_FALSE(decodeNotifyFrame(wrongCount, &session, &back));
  std::vector<uint8_t> badMagic = makeNotifyFrame(5, {});
  badMagic[0] = 'X';
  EXPECT_FALSE(decodeNotifyFrame(badMagic, &session, &back));
}

}  // namespace
}  // namespace vcde::wire
