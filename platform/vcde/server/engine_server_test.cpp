// The listener and its connections, run inside the test process: the peer check, the
// socket's mode, malformed frames, and the stop.
#include "platform/vcde/server/engine_server.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <thread>

#include "platform/vcde/wire/frame.h"
#include "platform/vcde/wire/record_reply.h"
#include "platform/vcde/wire/record_request.h"
#include "platform/win32/testing/temp_root.h"

namespace vcde::server {
namespace {

using wire::FrameKind;

// Runs the engine's accept loop on a second thread so the test body can act as the client. start()
// runs in the constructor, on the test's own thread, so once construction returns the socket is
// listening and a Peer can connect without waiting or retrying.
class RunningServer {
 public:
  RunningServer(const std::string& path, uid_t allowed) : server_({path, allowed}) {
    std::string error;
    started_ = server_.start(&error);
    EXPECT_TRUE(started_) << error;
    // run() polls the descriptors that start() sets, so it is entered only after a successful
    // start. After a failure thread_ stays unjoinable and stop() returns at once.
    if (started_) thread_ = std::thread([this] { server_.run(); });
  }
  ~RunningServer() { stop(); }
  // Can be called twice: the join leaves thread_ unjoinable, so the destructor does nothing after
  // an explicit stop(). The join waits for run() to finish its whole shutdown, including the
  // removal of the socket file.
  void stop() {
    if (!thread_.joinable()) return;
    server_.requestStop();
    thread_.join();
  }

 private:
  EngineServer server_;
  bool started_ = false;
  std::thread thread_;
};

// A raw client connection.
class Peer {
 public:
  explicit Peer(const std::string& path) : fd_(wire::connectTo(path)) { EXPECT_GE(fd_, 0); }
  ~Peer() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool send(const std::vector<uint8_t>& bytes) { return wire::sendFrame(fd_, bytes); }
  // The next reply's status, or -1 when the engine closed the connection instead.
  int replyStatus(std::vector<uint8_t>* frame = nullptr) {
    std::vector<uint8_t> reply;
    // Any result but kOk counts as a closed connection. The value -1 cannot be mistaken for a
    // status, because a u16 status is 0 to 65535.
    if (wire::receiveFrame(fd_, reply, wire::kReplyHeaderSize) != wire::ReceiveResult::kOk) return -1;
    if (frame) *frame = reply;
    return wire::getU16(reply.data() + 8);
  }
  int hello() {
    uint8_t cp[4];
    wire::putU32(cp, 8);
    // A failed send also gives -1, since the engine may have closed the socket before the hello
    // was written.
    return send(wire::makeRequestFrame(FrameKind::kHello, cp)) ? replyStatus() : -1;
  }

 private:
  int fd_;
};

// Builds only the first 12 bytes, with no checks, so a test can send values that makeRequestFrame
// would not be asked for.
std::vector<uint8_t> header(uint32_t magic, uint32_t length, uint32_t kind) {
  std::vector<uint8_t> h;
  wire::appendU32(h, magic);
  wire::appendU32(h, length);
  wire::appendU32(h, kind);
  return h;
}

class EngineServerTest : public ::testing::Test {
 protected:
  std::string socketPath() const { return root_.path() + "/engine.sock"; }
  vqwin::testing::TempRoot root_;
};

TEST_F(EngineServerTest, TheSocketIsTheOwnersOnly) {
  RunningServer server(socketPath(), ::geteuid());
  struct stat st;
  ASSERT_EQ(::lstat(socketPath().c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  Peer peer(socketPath());
  EXPECT_EQ(peer.hello(), 0);
}

TEST_F(EngineServerTest, APeerOfAnotherUserIsRefused) {
  // The engine lets only its own uid in; told to expect another, it must refuse us.
  RunningServer server(socketPath(), ::geteuid() + 1);
  // The connect itself succeeds, because the kernel completes it from the listen queue before the
  // engine reads the peer's uid. The refusal shows only afterwards, as a failed send or an ended
  // stream.
  Peer peer(socketPath());
  EXPECT_EQ(peer.hello(), -1);
}

TEST_F(EngineServerTest, FramesWithoutTrustworthyFramingCloseTheConnection) {
  RunningServer server(socketPath(), ::geteuid());
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {"length below the header", header(wire::kRequestMagic, 8, 4)},
      {"length above the maximum", header(wire::kRequestMagic, wire::kMaxFrameSize + 1, 1)},
      {"bad magic", header(0x12345678, 16, 4)},
  };
  // Stays connected through all the cases, so its hello shows that dropping one connection leaves
  // the thread of another running.
  Peer bystander(socketPath());
  for (const Case& c : cases) {
    Peer peer(socketPath());
    std::vector<uint8_t> bytes = c.bytes;
    // Pads the 12 header bytes to 16. In the bad magic case the stated length is 16 too, so the
    // magic is the only thing wrong with that frame.
    bytes.resize(16, 0);
    ASSERT_TRUE(peer.send(bytes)) << c.what;
    EXPECT_EQ(peer.replyStatus(), -1) << c.what;
    EXPECT_EQ(bystander.hello(), 0) << c.what << ": the others are still served";
  }
}

TEST_F(EngineServerTest, WellFramedNonsenseIsAnsweredAndTheConnectionGoesOn) {
  RunningServer server(socketPath(), ::geteuid());
  Peer peer(socketPath());
  // A record request whose data length runs past its frame.
  wire::RecordRequest request;
  request.op = 26;
  request.data = {1, 2, 3};
  std::vector<uint8_t> frame = request.encode();
  // Overwrites the length inside the request body: it claims 1000 bytes where 3 are present. The
  // frame's own length stays right, so the engine can still find the next frame and answers
  // instead of closing.
  wire::putU32(frame.data() + wire::kRequestHeaderSize + 8, 1000);
  ASSERT_TRUE(peer.send(frame));
  std::vector<uint8_t> reply;
  EXPECT_EQ(peer.replyStatus(&reply), 2);
  wire::RecordReply decoded;
  EXPECT_TRUE(wire::RecordReply::decode(reply, &decoded)) << "a record reply the client library can read";
  // A record request too short for its fixed part, an unknown kind, a bad hello.
  ASSERT_TRUE(peer.send(wire::makeRequestFrame(FrameKind::kRecord, std::vector<uint8_t>(10))));
  EXPECT_EQ(peer.replyStatus(), 2);
  ASSERT_TRUE(peer.send(wire::makeRequestFrame(FrameKind(77), {})));
  EXPECT_EQ(peer.replyStatus(), 1);
  ASSERT_TRUE(peer.send(wire::makeRequestFrame(FrameKind::kHello, std::vector<uint8_t>(3))));
  EXPECT_EQ(peer.replyStatus(), 2);
  ASSERT_TRUE(peer.send(wire::makeRequestFrame(FrameKind::kControl, std::vector<uint8_t>{'x'})));
  EXPECT_EQ(peer.replyStatus(), 2) << "control words must be NUL-terminated";
  // The same connection still answers after five bad requests.
  EXPECT_EQ(peer.hello(), 0);
}

TEST_F(EngineServerTest, AStallingPeerNeitherBlocksOthersNorTheStop) {
  auto server = std::make_unique<RunningServer>(socketPath(), ::geteuid());
  Peer staller(socketPath());
  std::vector<uint8_t> half = header(wire::kRequestMagic, 400, 1);
  // Announces 400 bytes and sends 12, which leaves the connection's thread waiting in its read.
  ASSERT_TRUE(staller.send(half));  // and never the rest
  Peer other(socketPath());
  EXPECT_EQ(other.hello(), 0);
  // Returns only because stopAll() shuts the reading side of the staller's socket; otherwise
  // joining its blocked thread would hang the test.
  server->stop();
  EXPECT_EQ(staller.replyStatus(), -1);
  struct stat st;
  EXPECT_NE(::lstat(socketPath().c_str(), &st), 0) << "the socket file goes with the engine";
}

TEST_F(EngineServerTest, AStaleSocketIsReplacedButALiveEngineIsNot) {
  {
    // A socket file nobody listens on any more, as a killed engine leaves it.
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, socketPath().c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);
  }
  RunningServer first(socketPath(), ::geteuid());
  EngineServer second({socketPath(), ::geteuid()});
  std::string error;
  // The probe connection reaches the first engine, so start() gives up before it touches the
  // socket file. The second engine holds no listening descriptor, and its destructor therefore
  // leaves the file alone.
  EXPECT_FALSE(second.start(&error));
  EXPECT_NE(error.find("already answers"), std::string::npos) << error;
  Peer peer(socketPath());
  EXPECT_EQ(peer.hello(), 0);
}

}  // namespace
}  // namespace vcde::server
