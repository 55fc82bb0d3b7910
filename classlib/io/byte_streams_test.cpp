// The byte-stream bases, the memory and null streams, and the file streams on core
// file handles in a stand-in root of their own.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "classlib/io/byte_array_input_stream.h"
#include "classlib/io/byte_array_output_stream.h"
#include "classlib/io/file_input_stream.h"
#include "classlib/io/file_output_stream.h"
#include "classlib/io/io_exceptions.h"
#include "classlib/io/null_output_stream.h"
#include "classlib/io/testing/scripted_streams.h"
#include "classlib/reference.h"
#include "classlib/result_exception.h"
#include "classlib/string.h"
#include "classlib/testing/library_environment.h"
#include "classlib/testing/string_text.h"
#include "core/vq_file.h"
#include "platform/win32/files_io.h"
#include "platform/win32/testing/host_files.h"
#include "platform/win32/testing/temp_root.h"

namespace vq::io {
namespace {

const auto* const kLibrary = ::testing::AddGlobalTestEnvironment(new vq::testing::LibraryEnvironment);

using testing::RecordingOutputStream;
using testing::ScriptedInputStream;

using vq::testing::text;
using vq::testing::messageOf;

// Turns a thrown Exception into its code so that it can be compared, with S_OK standing for no
// throw. Exceptions of other types, such as std::bad_alloc, pass through and fail the test.
template <class Call>
HRESULT resultOf(Call call) {
  try {
    call();
  } catch (const Exception& exception) {
    return exception.getResult();
  }
  return S_OK;
}

// A stream that never delivers: answers 0 to every read.
class SilentInputStream : public InputStream {
 public:
  using InputStream::read;
  int32_t read(signed char*, int32_t) override {
    // The count lets a test tell one fruitless attempt from repeated ones.
    ++reads;
    return 0;
  }
  int reads = 0;
};

TEST(InputStreamBase, ReadsOneByteAsUnsignedAndMinusOneAtTheEnd) {
  // The byte 0xFF must come out as 255, since sign extension would make it -1, the answer for the
  // end. The explicit length keeps the zero byte in the string.
  Reference<ScriptedInputStream> in(new ScriptedInputStream(std::string("\xFF\x00\x41", 3), {1}));
  EXPECT_EQ(in->read(), 255);
  EXPECT_EQ(in->read(), 0);
  EXPECT_EQ(in->read(), 0x41);
  EXPECT_EQ(in->read(), -1);
}

TEST(InputStreamBase, SkipsInPiecesOfAtMost256AndStopsAtTheEnd) {
  Reference<ScriptedInputStream> in(new ScriptedInputStream(std::string(1000, 'x'), {4096}));
  EXPECT_EQ(in->skip(600), 600);
  // 600 is taken as 256 + 256 + 88, so the last piece asks for the remainder and reads nothing
  // beyond the skip.
  EXPECT_EQ(in->requests, (std::vector<int32_t>{256, 256, 88}));
  // 400 of the 1000 bytes are left, and the skip reports those instead of the 600 asked for.
  EXPECT_EQ(in->skip(600), 400);
  EXPECT_EQ(in->skip(0), 0);
  EXPECT_EQ(in->skip(-5), 0);
}

TEST(InputStreamBase, SkipStopsWhenAReadDeliversNothing) {
  Reference<SilentInputStream> in(new SilentInputStream);
  EXPECT_EQ(in->skip(100000), 0);
  // An answer of 0 ends the skip after a single read; going on would never finish with a stream
  // like this one.
  EXPECT_EQ(in->reads, 1);
}

TEST(InputStreamBase, HasNoMark) {
  Reference<SilentInputStream> in(new SilentInputStream);
  EXPECT_FALSE(in->markSupported());
  EXPECT_EQ(in->available(), 0);
  // mark is accepted silently even without support; the refusal comes from reset.
  in->mark(10);
  EXPECT_EQ(messageOf([&] { in->reset(); }), u"mark/reset not supported");
}

TEST(OutputStreamBase, EveryFormEndsInTheCountedWrite) {
  Reference<RecordingOutputStream> out(new RecordingOutputStream);
  out->write("ab", 2);
  out->write(reinterpret_cast<const unsigned char*>("cd"), 2);
  out->write(static_cast<signed char>('e'));
  EXPECT_EQ(out->bytes, "abcde");
  // The single byte arrives as a counted write of 1, so a stream that overrides just the counted
  // form still receives the other forms.
  EXPECT_EQ(out->writes, (std::vector<int32_t>{2, 2, 1}));
}

TEST(ByteArrayInputStream, ReadsTheBytesInPiecesThenAnswersTheEndAgainAndAgain) {
  // The literal is split after \xFF because a hex escape takes in every hex digit that follows,
  // and "cdef" would be swallowed. The length of 9 keeps the embedded zero byte.
  const std::string bytes("ab\0\xFF" "cdefg", 9);
  Reference<ByteArrayInputStream> in(new ByteArrayInputStream(bytes.data(), 9));
  EXPECT_EQ(in->available(), 9);
  char piece[4];
  EXPECT_EQ(in->read(piece, 4), 4);
  EXPECT_EQ(std::string(piece, 4), bytes.substr(0, 4));
  EXPECT_EQ(in->read(piece, 0), 0);
  EXPECT_EQ(in->available(), 5);
  EXPECT_EQ(in->skip(2), 2);
  // 4 bytes read and 2 skipped leave 3 of the 9, so a request for 4 comes back short before the
  // end is answered.
  EXPECT_EQ(in->read(piece, 4), 3);
  EXPECT_EQ(std::string(piece, 3), "efg");
  EXPECT_EQ(in->available(), 0);
  EXPECT_EQ(in->read(piece, 4), -1);
  EXPECT_EQ(in->read(), -1);
  // The stream is already at its end, yet the null array is reported: the argument is checked
  // before the end test.
  EXPECT_EQ(resultOf([&] { in->read(static_cast<char*>(nullptr), 1); }), E_POINTER);
}

TEST(ByteArrayInputStream, NoBytesIsAnImmediateEnd) {
  const struct {
    const void* bytes;
    // Null with a count of 5 is taken as no bytes, so no read can reach through the null pointer.
    int32_t count;
  } cases[] = {{nullptr, 0}, {nullptr, 5}, {"x", 0}, {"x", -3}};
  for (const auto& c : cases) {
    Reference<ByteArrayInputStream> in(new ByteArrayInputStream(c.bytes, c.count));
    char byte;
    EXPECT_EQ(in->available(), 0);
    EXPECT_EQ(in->read(&byte, 1), -1);
  }
}

TEST(ByteArrayOutputStream, GrowsToFiveQuartersOfWhatItMustHold) {
  Reference<ByteArrayOutputStream> empty(new ByteArrayOutputStream(0));
  EXPECT_EQ(empty->getCapacity(), 0);
  empty->write(static_cast<signed char>(7));
  // 1 * 5 / 4 is 1 in whole numbers, so the smallest array grows without any spare room.
  EXPECT_EQ(empty->getCapacity(), 1);

  Reference<ByteArrayOutputStream> out(new ByteArrayOutputStream(256));
  std::string full(256, 'a');
  out->write(full.data(), 256);
  // A write that fills the array exactly does not make it grow.
  EXPECT_EQ(out->getCapacity(), 256);
  out->write(static_cast<signed char>('b'));
  // 257 bytes are needed, and 257 * 5 / 4 = 321; the growth counts from the bytes needed, not from
  // the old capacity of 256.
  EXPECT_EQ(out->getCapacity(), 321);
  EXPECT_EQ(out->getCount(), 257);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(out->getBytes()), 257), full + "b");
}

TEST(ByteArrayOutputStream, DecodesItsBytesWithTheDefaultEncoding) {
  Reference<ByteArrayOutputStream> out(new ByteArrayOutputStream(256));
  out->write("caf\xC3\xA9", 5);
  // C3 A9 is the UTF-8 form of U+00E9, so five bytes give four characters.
  EXPECT_EQ(text(out->toString()), u"caf\u00E9");
  // With no room there is no array, so toString has to cope with a null pointer and a count of 0.
  Reference<ByteArrayOutputStream> empty(new ByteArrayOutputStream(0));
  EXPECT_EQ(text(empty->toString()), u"");
}

TEST(ByteArrayOutputStream, RefusesANullArrayAndIgnoresCountsBelowOne) {
  Reference<ByteArrayOutputStream> out(new ByteArrayOutputStream(4));
  EXPECT_EQ(resultOf([&] { out->write(static_cast<const char*>(nullptr), 3); }), E_POINTER);
  // Null is refused just when there are bytes to copy; with a count of 0 it is ignored like any
  // other empty write.
  out->write(static_cast<const char*>(nullptr), 0);
  out->write("abc", -1);
  EXPECT_EQ(out->getCount(), 0);
}

TEST(NullOutputStream, TakesEverything) {
  Reference<NullOutputStream> out(new NullOutputStream);
  out->write("abc", 3);
  out->write(static_cast<signed char>(1));
  out->flush();
  out->close();
  // Writing after close is accepted too, unlike with the file streams.
  out->write("abc", 3);
}

// File streams in a stand-in root of their own; C:\ is the root's drive_c.
class FileStreams : public ::testing::Test {
 protected:
  // The table of host calls outlives a single test, so it is taken out after each one; otherwise
  // the faults of FaultyDisk would reach the tests that follow.
  void TearDown() override { vqwin::set_file_io(nullptr); }

  std::string hostPath(const std::string& name) const { return root_.drive_c() + "/" + name; }

  static VQHANDLE open(const char16_t* path, uint32_t access) {
    VQHANDLE handle = VQ_NO_HANDLE;
    // EXPECT is used because ASSERT returns without a value and cannot stand in a function that
    // returns a handle.
    EXPECT_EQ(VQFileOpen(path, access, 0, &handle), S_OK);
    return handle;
  }

  // Everything the stream answers until its end.
  static std::string readAll(InputStream& in) {
    std::string content;
    // 7 does not divide the 16 bytes the test reads, so the loop also meets a short last piece: 7,
    // 7 and 2.
    char piece[7];
    for (int32_t got; (got = in.read(piece, 7)) > 0;) content.append(piece, static_cast<size_t>(got));
    return content;
  }

  // GoogleTest builds a new fixture object for each test, so files made by one test are not seen
  // by the next.
  vqwin::testing::TempRoot root_;
};

TEST_F(FileStreams, PathStreamCreatesTheFileForItsOwnerOnly) {
  Reference<FileOutputStream> out(new FileOutputStream(String(u"C:\\new.txt"), false));
  out->write("line\n", 5);
  out->close();
  EXPECT_EQ(vqwin::testing::read_file(hostPath("new.txt")), "line\n");
  // Read and write for the owner, nothing for group and others.
  EXPECT_EQ(vqwin::testing::host_mode(hostPath("new.txt")), 0600u);
}

TEST_F(FileStreams, PathStreamEmptiesOrAppends) {
  vqwin::testing::write_file(hostPath("list.txt"), "old\n");
  {
    // No close is called: the end of the block drops the stream, and the file is read after that.
    Reference<FileOutputStream> out(new FileOutputStream(String(u"C:\\list.txt"), true));
    out->write("more\n", 5);
  }
  EXPECT_EQ(vqwin::testing::read_file(hostPath("list.txt")), "old\nmore\n");
  {
    Reference<FileOutputStream> out(new FileOutputStream(String(u"C:\\list.txt"), false));
    out->write("new\n", 4);
  }
  EXPECT_EQ(vqwin::testing::read_file(hostPath("list.txt")), "new\n");
  // Appending to a file that does not exist creates it.
  Reference<FileOutputStream> fresh(new FileOutputStream(String(u"C:\\appended.txt"), true));
  fresh->write("x", 1);
  fresh->close();
  EXPECT_EQ(vqwin::testing::read_file(hostPath("appended.txt")), "x");
}

TEST_F(FileStreams, PathThatCannotBeOpenedThrowsTheCoresCode) {
  // The directory is missing, and the constructor itself throws, so no stream is left behind to
  // close.
  EXPECT_EQ(resultOf([] { Reference<FileOutputStream> out(new FileOutputStream(String(u"C:\\no\\such.txt"), false)); }),
            VQ_E_NOT_FOUND);
}

TEST_F(FileStreams, ReadsTheFileAndAnswersMinusOneAtItsEnd) {
  vqwin::testing::write_file(hostPath("in.txt"), "0123456789abcdef");
  Reference<FileInputStream> in(new FileInputStream(open(u"C:\\in.txt", VQ_FILE_READ), true));
  char piece[4];
  EXPECT_EQ(in->read(piece, 0), 0);
  EXPECT_EQ(readAll(*in), "0123456789abcdef");
  EXPECT_EQ(in->read(piece, 4), -1);
  EXPECT_EQ(in->read(), -1);
  // The file is at its end, but a count of 0 still answers 0.
  EXPECT_EQ(in->read(piece, 0), 0);
  EXPECT_EQ(in->available(), 0);
  EXPECT_FALSE(in->markSupported());
}

TEST_F(FileStreams, OwnedHandleIsClosedByCloseAndLaterCallsFail) {
  vqwin::testing::write_file(hostPath("in.txt"), "abc");
  Reference<FileInputStream> in(new FileInputStream(open(u"C:\\in.txt", VQ_FILE_READ), true));
  in->close();
  char piece[4];
  // Once the owned handle is closed, the stream answers E_HANDLE instead of using the old handle
  // value.
  EXPECT_EQ(resultOf([&] { in->read(piece, 4); }), E_HANDLE);
  in->close();  // a second close has nothing left to close

  Reference<FileOutputStream> out(new FileOutputStream(String(u"C:\\out.txt"), false));
  out->close();
  EXPECT_EQ(resultOf([&] { out->write("x", 1); }), E_HANDLE);
  EXPECT_EQ(resultOf([&] { out->flush(); }), E_HANDLE);
}

TEST_F(FileStreams, HandleThatIsNotOwnedOutlivesTheStream) {
  VQHANDLE handle = open(u"C:\\shared.txt", VQ_FILE_WRITE | VQ_FILE_CREATE);
  {
    // With false the stream borrows the handle, so neither close nor the destructor may close it.
    // The second stream then writes on from where the first one stopped.
    Reference<FileOutputStream> first(new FileOutputStream(handle, false));
    first->write("one ", 4);
    first->close();
  }
  {
    Reference<FileOutputStream> second(new FileOutputStream(handle, false));
    second->write("two", 3);
  }
  // S_OK shows that the handle was still open after both streams were gone.
  EXPECT_EQ(VQFileClose(handle), S_OK);
  EXPECT_EQ(vqwin::testing::read_file(hostPath("shared.txt")), "one two");
}

TEST_F(FileStreams, FailedCloseIsReportedByCloseAndSwallowedByTheDestructor) {
  // A null handle marked as owned is a simple way to make the close fail.
  Reference<FileOutputStream> out(new FileOutputStream(nullptr, true));
  EXPECT_EQ(resultOf([&] { out->close(); }), E_HANDLE);
  out->close();  // the handle is gone after the failure: nothing is retried
  // A destructor is noexcept unless declared otherwise, so an exception leaving it would end the
  // whole program; getting past this line is part of the proof.
  EXPECT_NO_THROW({ Reference<FileOutputStream> dropped(new FileOutputStream(nullptr, true)); });
  EXPECT_NO_THROW({ Reference<FileInputStream> dropped(new FileInputStream(nullptr, true)); });
}

TEST_F(FileStreams, ReadOfAHandleWithoutReadAccessThrows) {
  Reference<FileInputStream> in(new FileInputStream(open(u"C:\\w.txt", VQ_FILE_WRITE | VQ_FILE_CREATE), true));
  char piece[4];
  // The handle was opened for writing alone. Building the stream on it succeeds, and the refusal
  // comes with the first read.
  EXPECT_EQ(resultOf([&] { in->read(piece, 4); }), E_ACCESSDENIED);
}

// The host calls under the stand-in: writes that take at most 3 bytes, a data sync
// that counts its calls, and a switch that makes writes or the sync fail.
struct FaultyDisk {
  // The state is static because the table below holds plain function pointers, which carry no
  // object. It therefore lasts from test to test, and each test that uses it sets what it needs
  // first.
  static inline int syncs = 0;
  static inline bool failWrites = false;
  static inline bool failSync = false;
  static ssize_t write(int fd, const void* data, size_t count) {
    if (failWrites) {
      errno = EIO;
      return -1;
    }
    // Taking fewer bytes than offered is allowed for a POSIX write, so the caller has to go on
    // with the rest.
    return ::write(fd, data, count < 3 ? count : 3);
  }
  static int fdatasync(int fd) {
    ++syncs;
    if (failSync) {
      errno = EIO;
      return -1;
    }
    return ::fdatasync(fd);
  }
  // Reads go to the host's own call; just writing and syncing are replaced.
  static constexpr vqwin::FileIo kCalls{&::read, &FaultyDisk::write, &FaultyDisk::fdatasync};
};

TEST_F(FileStreams, ShortWritesAreContinuedAndFlushSyncsTheData) {
  FaultyDisk::syncs = 0;
  FaultyDisk::failWrites = FaultyDisk::failSync = false;
  // Installed before the stream is opened, so its writes and the sync go through the table.
  vqwin::set_file_io(&FaultyDisk::kCalls);
  Reference<FileOutputStream> out(new FileOutputStream(String(u"C:\\short.txt"), false));
  // At 3 bytes a call, 10 bytes need four host writes: 3, 3, 3 and 1. Without the continuation the
  // file would hold "012".
  out->write("0123456789", 10);
  out->flush();
  // Checked before close, so the one sync counted comes from flush.
  EXPECT_EQ(FaultyDisk::syncs, 1);
  out->close();
  EXPECT_EQ(vqwin::testing::read_file(hostPath("short.txt")), "0123456789");
}

TEST_F(FileStreams, FailingWriteOrSyncThrows) {
  FaultyDisk::failWrites = FaultyDisk::failSync = false;
  vqwin::set_file_io(&FaultyDisk::kCalls);
  Reference<FileOutputStream> out(new FileOutputStream(String(u"C:\\failing.txt"), false));
  FaultyDisk::failWrites = true;
  // Failure codes are negative as HRESULTs; the test asks for a failure without fixing which one.
  EXPECT_LT(resultOf([&] { out->write("abc", 3); }), 0);
  // Writes work again, so the failure of flush below comes from the sync alone.
  FaultyDisk::failWrites = false;
  FaultyDisk::failSync = true;
  EXPECT_LT(resultOf([&] { out->flush(); }), 0);
  // The stream is dropped at the end of this body, before TearDown takes the table out, so the
  // fault is switched off first.
  FaultyDisk::failSync = false;
}

}  // namespace
}  // namespace vq::io
