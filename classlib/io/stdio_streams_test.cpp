// The streams on the C runtime's streams: standard output and input (redirected to
// files for the test), streams given to the C-stream output, pipes whose writes are
// cut short by signals, and devices that fail.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

#include "classlib/io/io_exceptions.h"
#include "classlib/io/stdio_file_output_stream.h"
#include "classlib/io/stdio_input_stream.h"
#include "classlib/io/stdio_output_stream.h"
#include "classlib/reference.h"
#include "classlib/result_exception.h"
#include "classlib/string.h"
#include "classlib/testing/library_environment.h"
#include "classlib/testing/string_text.h"
#include "platform/win32/testing/host_files.h"
#include "platform/win32/testing/temp_root.h"

namespace vq::io {
namespace {

// Registered during static initialization, so the library is set up before the first test;
// googletest owns and deletes the environment.
const auto* const kLibrary = ::testing::AddGlobalTestEnvironment(new vq::testing::LibraryEnvironment);

using vq::testing::text;
using vq::testing::messageOf;

// F_GETFD only queries the descriptor and fails when the number is not open, so the probe changes
// nothing.
bool descriptorIsOpen(int descriptor) { return fcntl(descriptor, F_GETFD) != -1; }

// Points one of the process's standard descriptors at a file while it lives.
class Redirect {
 public:
  Redirect(int descriptor, const std::string& path, int flags) : m_descriptor(descriptor) {
    // Text still in stdout's buffer belongs to the old target; flushed after the dup2, it would
    // land in the file.
    std::fflush(stdout);
    // The duplicate keeps the original target open while its number points at the file; the
    // destructor needs it to switch back.
    m_saved = dup(descriptor);
    int file = open(path.c_str(), flags, 0600);
    dup2(file, descriptor);
    ::close(file);
  }
  ~Redirect() {
    // What the test left in stdout's buffer must reach the file before the descriptor turns back.
    std::fflush(stdout);
    dup2(m_saved, m_descriptor);
    ::close(m_saved);
  }

 private:
  int m_descriptor;
  int m_saved;
};

class StdioStreams : public ::testing::Test {
 protected:
  std::string path(const std::string& name) const { return root_.path() + "/" + name; }

  vqwin::testing::TempRoot root_;
};

// The 'a' waits in stdout's buffer until the counted write of "bc" pushes it out first; without
// that the file would begin with "bc". The 'd' goes out at the flush, and the 'e' shows that close
// leaves standard output usable.
TEST_F(StdioStreams, StandardOutputKeepsTheOrderOfBufferedAndDirectWrites) {
  {
    Redirect redirect(STDOUT_FILENO, path("out.txt"), O_WRONLY | O_CREAT | O_TRUNC);
    Reference<StdioOutputStream> out(new StdioOutputStream);
    out->write(static_cast<signed char>('a'));
    out->write("bc", 2);
    out->write(static_cast<signed char>('d'));
    out->flush();
    out->close();
    out->write("e", 1);
  }
  EXPECT_EQ(vqwin::testing::read_file(path("out.txt")), "abcde");
}

// The inner block ends with the stream object destroyed, so the checks after it cover both close
// and the destructor of an object that does not own its stream.
TEST_F(StdioStreams, StreamThatIsNotOwnedStaysOpenAndUsable) {
  FILE* file = std::fopen(path("shared.txt").c_str(), "w");
  ASSERT_NE(file, nullptr);
  {
    Reference<StdioFileOutputStream> out(new StdioFileOutputStream(file, false));
    out->write(static_cast<signed char>('1'));
    out->write("23", 2);
    out->close();
    out->write("4", 1);
    out->flush();
  }
  ASSERT_TRUE(descriptorIsOpen(fileno(file)));
  std::fputs("5", file);
  std::fclose(file);
  EXPECT_EQ(vqwin::testing::read_file(path("shared.txt")), "12345");
}

TEST_F(StdioStreams, OwnedStreamIsClosedOnceByTheFirstClose) {
  FILE* file = std::fopen(path("owned.txt").c_str(), "w");
  ASSERT_NE(file, nullptr);
  int descriptor = fileno(file);
  Reference<StdioFileOutputStream> out(new StdioFileOutputStream(file, true));
  out->write(static_cast<signed char>('x'));
  out->close();
  EXPECT_FALSE(descriptorIsOpen(descriptor));
  // The 'x' was only buffered; the fclose inside close wrote it out, with no flush call before it.
  EXPECT_EQ(vqwin::testing::read_file(path("owned.txt")), "x");
  // The descriptor number is reused; neither a second close nor the destructor
  // touches what now holds it.
  FILE* other = std::fopen(path("other.txt").c_str(), "w");
  // POSIX gives out the lowest free number, so the new file gets the one just released and a stray
  // second close would hit it.
  ASSERT_EQ(fileno(other), descriptor);
  out->close();
  EXPECT_EQ(messageOf([&] { out->write("y", 1); }), u"stream closed");
  EXPECT_EQ(messageOf([&] { out->write(static_cast<signed char>('y')); }), u"stream closed");
  EXPECT_EQ(messageOf([&] { out->flush(); }), u"stream closed");
  out.reset();
  EXPECT_TRUE(descriptorIsOpen(descriptor));
  std::fclose(other);
}

TEST_F(StdioStreams, DeviceFailuresAreWriteAndFlushErrors) {
  // Opening /dev/full succeeds, but writes to it fail with "no space left".
  FILE* full = std::fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  Reference<StdioFileOutputStream> out(new StdioFileOutputStream(full, true));
  EXPECT_EQ(messageOf([&] { out->write("abc", 3); }), u"stream write error");
  std::clearerr(full);
  out->write(static_cast<signed char>('a'));  // buffered: the device sees it at the flush
  EXPECT_EQ(messageOf([&] { out->flush(); }), u"stream flush error");

  // Creates the file, since opening with "r" below needs it to exist.
  FILE* readOnly = std::fopen(path("ro.txt").c_str(), "w+");
  ASSERT_NE(readOnly, nullptr);
  std::fclose(readOnly);
  readOnly = std::fopen(path("ro.txt").c_str(), "r");
  Reference<StdioFileOutputStream> wrong(new StdioFileOutputStream(readOnly, true));
  EXPECT_EQ(messageOf([&] { wrong->write(static_cast<signed char>('a')); }), u"stream write error");
  // The counted form goes past fputc to the descriptor, which was opened for reading only, and has
  // to fail with the same message.
  EXPECT_EQ(messageOf([&] { wrong->write("a", 1); }), u"stream write error");
}

TEST_F(StdioStreams, NullStreamIsRefused) {
  // Without ownership, close returns before it looks at the null stream.
  Reference<StdioFileOutputStream> out(new StdioFileOutputStream(nullptr, false));
  EXPECT_EQ(messageOf([&] { out->write("a", 1); }), u"stream closed");
  out->close();
}

// An empty handler is enough, but there must be one: the default action of SIGUSR1 ends the
// process, and an ignored signal would not interrupt the write.
void ignoreSignal(int) {}

TEST_F(StdioStreams, WritesCutShortBySignalsAreContinued) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  FILE* writeEnd = fdopen(ends[1], "w");
  // A handler without restart: a blocked write returns early (partly done, or EINTR).
  struct sigaction action = {};
  action.sa_handler = &ignoreSignal;
  struct sigaction saved;
  ASSERT_EQ(sigaction(SIGUSR1, &action, &saved), 0);

  const std::string payload = [] {
    std::string bytes(1 << 20, '\0');
    // The cycle of 23 letters does not divide the reader's 4096-byte pieces: byte 4096 is 'c', not
    // 'a'. A lost or repeated piece therefore shifts the pattern and shows in the comparison.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('a' + i % 23);
    return bytes;
  }();
  std::string received;
  pthread_t writer = pthread_self();
  std::atomic<bool> writing{true};
  std::thread reader([&] {
    char piece[4096];
    for (ssize_t got; (got = read(ends[0], piece, sizeof piece)) > 0;) {
      received.append(piece, static_cast<size_t>(got));
      // Each piece read makes room in the pipe and interrupts the writer again; once writing is
      // false the reader only drains what is left.
      if (writing.load()) pthread_kill(writer, SIGUSR1);
    }
  });
  {
    Reference<StdioFileOutputStream> out(new StdioFileOutputStream(writeEnd, true));
    EXPECT_NO_THROW(out->write(payload.data(), static_cast<int32_t>(payload.size())));
    writing.store(false);
  }
  // The end of the block closed the owned write end, which gives the reader its end of input.
  // Joining while that end was still open would wait forever.
  reader.join();
  // Put back only after the reader has ended, as it is the one that sends SIGUSR1.
  sigaction(SIGUSR1, &saved, nullptr);
  ::close(ends[0]);
  EXPECT_EQ(received.size(), payload.size());
  // A plain comparison, so a mismatch does not print a megabyte of text twice.
  EXPECT_TRUE(received == payload);
}

TEST_F(StdioStreams, StandardInputReadsLineByLine) {
  // The explicit length of 13 keeps the text after the embedded zero byte, where a plain literal
  // would end.
  vqwin::testing::write_file(path("in.txt"), std::string("ab\ncd\0e\nfinal", 13));
  Redirect redirect(STDIN_FILENO, path("in.txt"), O_RDONLY);
  Reference<StdioInputStream> in(new StdioInputStream);
  char buffer[16];
  EXPECT_EQ(in->read(buffer, 0), 0);
  buffer[0] = 'z';
  EXPECT_EQ(in->read(buffer, 1), -1);  // room for the zero byte only
  EXPECT_EQ(buffer[0], '\0');
  EXPECT_EQ(in->read(buffer, 16), 3);
  EXPECT_EQ(std::string(buffer, 4), std::string("ab\n\0", 4));
  EXPECT_EQ(in->read(), 'c');
  EXPECT_EQ(in->read(buffer, 16), 4);  // a zero byte inside the line is counted
  EXPECT_EQ(std::string(buffer, 4), std::string("d\0e\n", 4));
  // Takes "fin" and leaves "al": skip(1) then passes the 'a', and the next read gets the 'l'.
  EXPECT_EQ(in->read(buffer, 4), 3);  // at most count - 1 bytes
  EXPECT_EQ(std::string(buffer, 3), "fin");
  EXPECT_EQ(in->skip(1), 1);
  EXPECT_EQ(in->read(), 'l');
  EXPECT_EQ(in->read(buffer, 16), -1);
  EXPECT_EQ(in->read(), -1);
  EXPECT_EQ(in->available(), 0);
  EXPECT_FALSE(in->markSupported());
  in->close();
  // stdin outlives this test, and its end-of-file flag would stay set after the descriptor is
  // switched back.
  std::clearerr(stdin);
}

}  // namespace
}  // namespace vq::io
