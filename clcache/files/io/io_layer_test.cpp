// The file I/O layer over the Windows stand-in (drives, shares, connections, files) and
// over the fake system for what the stand-in cannot make.
#include "clcache/files/io/io_layer.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <string>

#include "clcache/files/io/fake_io_platform.h"
#include "clcache/support/messages/memory_tags.h"
#include "platform/win32/testing/temp_root.h"
#include "platform/win32/windows.h"

namespace clcache::io {
namespace {

// On return size excludes the terminator, so the range covers just the name. Each unit is narrowed
// to one byte, which suits ASCII host names only.
std::string hostName() {
  char16_t buffer[32];
  DWORD size = 32;
  EXPECT_TRUE(GetComputerNameW(buffer, &size));
  return std::string(buffer, buffer + size);
}

// Returns nothing because the ASSERT macros need a void function; a failure ends this helper but
// not the test that called it. The byte count includes the terminator: the 11 units of \\SRV\SHARE
// are stored as 24 bytes.
void setValue(HKEY root, const std::u16string& key, const std::u16string& name, DWORD type,
              const std::u16string& data) {
  HKEY open = nullptr;
  ASSERT_EQ(RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &open, nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(open, name.c_str(), 0, type, reinterpret_cast<const BYTE*>(data.c_str()),
                           DWORD((data.size() + 1) * 2)),
            ERROR_SUCCESS);
  RegCloseKey(open);
}

// Builds drives from directories in a temporary root and describes them through environment
// variables and registry values. The layer is declared last, so it is destroyed before the
// platform it refers to and before the root.
class StandInIoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::mkdir((root_.path() + "/d").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((root_.path() + "/m").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((root_.drive_c() + "/SUBST").c_str(), 0700), 0);
    setenv("KORDB_DRIVE_D", (root_.path() + "/d").c_str(), 1);
    setenv("KORDB_DRIVE_M", (root_.path() + "/m").c_str(), 1);
    // Drive S points to a directory inside drive C, which is why names on S are expected to come
    // back as paths under C:\SUBST.
    setenv("KORDB_DRIVE_S", (root_.drive_c() + "/SUBST").c_str(), 1);
    // Two settings make M a network drive: this one marks it remote, and the RemotePath value
    // below names the share it stands for.
    setenv("KORDB_REMOTE_DRIVES", "M", 1);
    setValue(HKEY_CURRENT_USER, u"Network\\M", u"RemotePath", REG_SZ, u"\\\\SRV\\SHARE");
    // The explicit length is needed because the lines are separated by NULs, at which a plain
    // literal would end. It counts 11 + 19 + 15 units for the first three lines with their NULs,
    // and 6 for the last line.
    setValue(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Services\\LanmanServer\\Shares", u"DATA",
             REG_MULTI_SZ, std::u16string(u"CSCFlags=0\0MaxUses=4294967295\0Path=C:\\Shared\0Type=0\0", 51));
    // Option 4 asks for neither pool nor events. The starts come after the drives and registry
    // values are in place.
    ASSERT_EQ(layer_.IoStart(4, 0), 0);
    ASSERT_EQ(layer_.IoSystemStart(true), 0);
  }
  void TearDown() override {
    // The environment belongs to the whole process, so drives left set would show up in later
    // tests.
    for (const char* name : {"KORDB_DRIVE_D", "KORDB_DRIVE_M", "KORDB_DRIVE_S", "KORDB_REMOTE_DRIVES"}) unsetenv(name);
  }

  // Returns the buffer even on failure; the empty path expected for refused names therefore checks
  // that MapToLocalPath leaves a terminated empty string.
  std::string mapped(const std::string& name, uint16_t* status) {
    char out[kIoPathBytes];
    *status = layer_.MapToLocalPath(name.c_str(), out);
    return out;
  }

  vqwin::testing::TempRoot root_;
  StandInIoPlatform platform_;
  IoLayer layer_{platform_};
};

// The table covers drive paths, shares of this computer under several spellings, a remote drive
// and a substituted one. An unknown share keeps its UNC form instead of failing. Case folding goes
// beyond ASCII: the bytes C3 A9 become C3 89. A lead byte C3 followed by a parenthesis is
// malformed UTF-8 and is refused.
TEST_F(StandInIoTest, MapsNamesToTheirCanonicalLocalPaths) {
  const std::string host = hostName();
  // The two long names sit on either side of the limit: 3 units of drive prefix plus 256 letters
  // plus the terminator fill exactly 260 bytes, while 257 letters need 261 and give status 11.
  struct Case {
    std::string name;
    uint16_t status;
    std::string path;
  } cases[] = {
      {"c:/data/x.dat", 0, "C:\\DATA\\X.DAT"},
      {"\\\\" + host + "\\DATA\\sub\\f.dat", 0, "C:\\SHARED\\SUB\\F.DAT"},
      {"//" + host + "/data/sub/f.dat", 0, "C:\\SHARED\\SUB\\F.DAT"},
      {"\\\\" + host + "\\D$\\x", 0, "D:\\X"},
      {"\\\\localhost\\c$", 0, "C:\\"},
      {"\\\\" + host + "\\NOSHARE\\x", 0, "\\\\" + host + "\\NOSHARE\\X"},
      {"M:\\x", 0, "\\\\SRV\\SHARE\\X"},
      {"s:\\dir\\f.dat", 0, "C:\\SUBST\\DIR\\F.DAT"},
      {"c:\\a\\..\\b\\.\\f.dat", 0, "C:\\B\\F.DAT"},
      {"c:\\prog~1\\f.dat", 0, "C:\\PROG~1\\F.DAT"},  // no short names here: kept
      {"c:\\" + std::string(256, 'a'), 0, "C:\\" + std::string(256, 'A')},
      {"c:\\" + std::string(257, 'a'), kIoBadName, ""},
      {"c:\\\xC3\xA9t\xC3\xA9.dat", 0, "C:\\\xC3\x89T\xC3\x89.DAT"},
      {"c:\\\xC3(", kIoBadName, ""},
  };
  for (const Case& c : cases) {
    uint16_t status = 0;
    std::string path = mapped(c.name, &status);
    EXPECT_EQ(status, c.status) << c.name;
    EXPECT_EQ(path, c.path) << c.name;
  }
}

TEST_F(StandInIoTest, KnowsRemoteDrivesAndServers) {
  const std::string name = hostName();
  const std::u16string host(name.begin(), name.end());
  EXPECT_EQ(layer_.DriveKind(u"C:\\x"), kDriveLocal);
  // A lone letter is accepted as a drive, and lower case finds the same remote drive as M.
  EXPECT_EQ(layer_.DriveKind(u"m"), kDriveRemote);
  EXPECT_EQ(layer_.DriveKind(u"M:\\x"), kDriveRemote);
  EXPECT_EQ(layer_.DriveKind(u"\\\\" + host + u"\\DATA"), kDriveLocal);
  EXPECT_EQ(layer_.DriveKind(u"\\\\SRV\\SHARE"), kDriveRemote);
  EXPECT_FALSE(layer_.clusterMode());  // the stand-in is a workstation
}

TEST_F(StandInIoTest, TellsTheLengthOfAFile) {
  {
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before it is opened below.
    std::ofstream(root_.drive_c() + "/len.dat") << std::string(1234, 'x');
  }
  HANDLE file = CreateFileW(u"C:\\len.dat", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  VcdeIoObject object;
  ASSERT_EQ(layer_.IoObjectOpen(object, file), 0);
  uint64_t length = 0;
  EXPECT_EQ(layer_.FileLength(&object, &length), 0);
  EXPECT_EQ(length, 1234u);
  // A missing object gives the same status as a bad handle.
  EXPECT_EQ(layer_.FileLength(nullptr, &length), kIoNoFile);
  EXPECT_EQ(layer_.IoObjectClose(object), 0);
  // IoObjectClose released only the object's own resources, so the handle still has to be closed
  // here.
  CloseHandle(file);

  VcdeIoObject closed;
  // Opening an object does not examine the handle, so a closed one is accepted; the error first
  // appears when the length is asked for.
  ASSERT_EQ(layer_.IoObjectOpen(closed, file), 0);  // the handle is gone now
  EXPECT_EQ(layer_.FileLength(&closed, &length), kIoNoFile);
  layer_.IoObjectClose(closed);
}

TEST_F(StandInIoTest, OpensAndExaminesFilesByUtf8Name) {
  {
    std::ofstream(root_.drive_c() + "/\xC3\xA9t\xC3\xA9.cfg") << "abc";
  }
  FILE* file = layer_.OpenByUtf8Name("C:\\\xC3\xA9t\xC3\xA9.cfg", "rb");
  ASSERT_NE(file, nullptr);
  // Four zeroed bytes for a read of three keep the text terminated for the string comparison.
  char text[4] = {};
  EXPECT_EQ(std::fread(text, 1, 3, file), 3u);
  EXPECT_STREQ(text, "abc");
  std::fclose(file);
  struct stat info {};
  // Forward slashes and a lower-case drive letter reach the same file.
  EXPECT_EQ(layer_.StatByUtf8Name("c:/\xC3\xA9t\xC3\xA9.cfg", &info), 0);
  EXPECT_EQ(info.st_size, 3);
  EXPECT_EQ(layer_.StatByUtf8Name("C:\\missing.cfg", &info), -1);
  // The byte FF cannot occur in UTF-8, so the name fails to convert.
  EXPECT_EQ(layer_.OpenByUtf8Name("C:\\\xFF.cfg", "rb"), nullptr);
}

class FakeIoTest : public ::testing::Test {
 protected:
  // Called by the tests themselves and not from SetUp, because the computer name and edition are
  // read during the start and must be scripted before it.
  void start(uint32_t flags = 4, bool cluster = false) {
    ASSERT_EQ(layer_.IoStart(flags, 0), 0);
    ASSERT_EQ(layer_.IoSystemStart(cluster), 0);
  }
  // Folds the status into the text, so one comparison covers both the path and a refusal such as
  // "status 11".
  std::string mapped(const std::string& name) {
    char out[kIoPathBytes];
    uint16_t status = layer_.MapToLocalPath(name.c_str(), out);
    return status == 0 ? std::string(out) : "status " + std::to_string(status);
  }

  FakeIoPlatform fake_;
  VcdeMemoryTags tags_;
  IoLayer layer_{fake_, &tags_};
};

TEST_F(FakeIoTest, CutsTheComputerNameBeforeAWholeCharacter) {
  fake_.name = u"\u00C9COLE";
  start();
  // The name takes 6 bytes, two of them for its first letter. Size 2 has no room for that letter
  // and a terminator, so the result is empty; size 3 holds just the letter; only size 7 holds the
  // whole name and returns 0. The expected literals are split after \x89 because the following C
  // would be read as another hex digit.
  struct Case {
    uint32_t size;
    const char* text;
    int result;
  } cases[] = {{1, "", 1}, {2, "", 1}, {3, "\xC3\x89", 1}, {6, "\xC3\x89" "COL", 1}, {7, "\xC3\x89" "COLE", 0}};
  for (const Case& c : cases) {
    char buffer[8];
    // Filling with a non-zero byte makes a missing terminator show up in the comparison.
    std::memset(buffer, 'z', sizeof buffer);
    EXPECT_EQ(layer_.ComputerNameUtf8(buffer, c.size), c.result) << c.size;
    EXPECT_STREQ(buffer, c.text) << c.size;
  }
  EXPECT_EQ(layer_.ComputerNameUtf8(nullptr, 8), 1);
}

TEST_F(FakeIoTest, StartOptionsMakeThePoolAndTheEvents) {
  struct Case {
    uint32_t flags;
    bool pool;
    bool event;
  } cases[] = {{4, false, false}, {1, true, false}, {2, true, true}, {3, true, true}};
  // Each case has its own layer because the pool, once made, stays until the layer stops. Option 2
  // alone brings the pool as well as the events.
  for (const Case& c : cases) {
    FakeIoPlatform fake;
    // The fake's own address serves as a file handle; any distinct pointer would do.
    fake.files[&fake] = 10;
    IoLayer layer(fake, &tags_);
    ASSERT_EQ(layer.IoStart(c.flags, 0), 0);
    VcdeIoObject a, b;
    ASSERT_EQ(layer.IoObjectOpen(a, &fake), 0);
    ASSERT_EQ(layer.IoObjectOpen(b, &fake), 0);
    // Checked after the opens, since the start itself makes no pool.
    EXPECT_EQ(layer.hasRequestPool(), c.pool) << c.flags;
    EXPECT_EQ(a.event != nullptr, c.event) << c.flags;
    // Two opened files mean two events, one for each file and none shared; closing both brings the
    // count back to 0.
    EXPECT_EQ(fake.eventsOpen, c.event ? 2 : 0) << c.flags;
    EXPECT_EQ(layer.IoObjectClose(a), 0);
    EXPECT_EQ(layer.IoObjectClose(b), 0);
    EXPECT_EQ(fake.eventsOpen, 0);
  }
}

TEST_F(FakeIoTest, ReportsEventAndLengthFailures) {
  start(2);
  fake_.eventsFail = true;
  VcdeIoObject object;
  EXPECT_EQ(layer_.IoObjectOpen(object, &fake_), kIoNoEvent);
  fake_.eventsFail = false;
  // The failed open left nothing to release, so the same object can be opened again without a
  // close.
  ASSERT_EQ(layer_.IoObjectOpen(object, &fake_), 0);
  fake_.closesFail = true;
  // The close reports the event's failure but still empties the object, which is why it can be
  // reopened below.
  EXPECT_EQ(layer_.IoObjectClose(object), kIoNoEvent);
  fake_.closesFail = false;

  fake_.files[&fake_] = UINT64_MAX;  // a file whose seek fails
  ASSERT_EQ(layer_.IoObjectOpen(object, &fake_), 0);
  uint64_t length = 7;
  EXPECT_EQ(layer_.FileLength(&object, &length), kIoFailed);
  // The low 32 bits of this length are zero, so a result cut to 32 bits would come out as 0 and be
  // noticed.
  fake_.files[&fake_] = uint64_t(5) << 32;
  EXPECT_EQ(layer_.FileLength(&object, &length), 0);
  EXPECT_EQ(length, uint64_t(5) << 32);
  layer_.IoObjectClose(object);
}

TEST_F(FakeIoTest, ResolvesDevicesVolumesFileServersAndShortNames) {
  // C maps to a plain volume device and keeps its letter, while P and Q map to another path and
  // are replaced by it: P by the share \\NAS\PUB and Q by C:\Deep.
  fake_.devices[u'C'] = u"\\Device\\HarddiskVolume3";
  fake_.devices[u'P'] = u"\\??\\UNC\\NAS\\PUB\\";
  fake_.devices[u'Q'] = u"\\??\\C:\\Deep\\";
  // The volume's folder is taken from its path= line, which is not the first. SYS is reached with
  // or without the server name and also as a UNC share, whereas the unknown NOVOL is just
  // rewritten in UNC form.
  fake_.keys[u"SYSTEM\\CurrentControlSet\\Services\\FPNW\\Volumes"][u"SYS"] = {u"Flags=0", u"path=C:\\Vol"};
  fake_.keys[u"SYSTEM\\CurrentControlSet\\Services\\FPNW\\Parameters"][u"ComputerName"] = {u"NWSERVER"};
  fake_.longNames[u"C:\\PROGRA~1"] = u"Program Files";
  // The key contains the long form of its parent, so the second component is found only after the
  // first has been expanded. A component without an entry, such as MISSIN~1, stays short, and so
  // does the one behind it.
  fake_.longNames[u"C:\\Program Files\\VELQOR~1"] = u"Velqor Vault";
  start();
  struct Case {
    const char* name;
    std::string path;
  } cases[] = {
      {"p:\\docs\\a.txt", "\\\\NAS\\PUB\\DOCS\\A.TXT"},
      {"q:\\f", "C:\\DEEP\\F"},
      {"NWSERVER\\SYS:apps\\x", "C:\\VOL\\APPS\\X"},
      {"SYS:\\apps\\x", "C:\\VOL\\APPS\\X"},
      {"NWSERVER\\NOVOL:x", "\\\\NWSERVER\\NOVOL:X"},
      {"\\\\nwserver\\sys\\apps\\x", "C:\\VOL\\APPS\\X"},
      {"C:\\PROGRA~1\\VELQOR~1\\f.dat", "C:\\PROGRAM FILES\\VELQOR VAULT\\F.DAT"},
      {"C:\\PROGRA~1\\MISSIN~1\\VELQOR~1", "C:\\PROGRAM FILES\\MISSIN~1\\VELQOR~1"},
  };
  for (const Case& c : cases) EXPECT_EQ(mapped(c.name), c.path) << c.name;

  // An expansion that would pass the limit leaves the short names.
  std::string tail(240, 'b');
  // The short form has 10 + 240 = 250 characters and fits; the expanded one would have 3 + 30 + 1
  // + 240 = 274.
  fake_.longNames[u"C:\\LONG~1"] = std::u16string(30, u'l');
  EXPECT_EQ(mapped("C:\\LONG~1\\" + tail), "C:\\LONG~1\\" + std::string(240, 'B'));
}

TEST_F(FakeIoTest, AsksForTheFileServerNameUntilItsKeyIsMissing) {
  start();
  EXPECT_EQ(mapped("\\\\OTHER\\S\\x"), "\\\\OTHER\\S\\X");
  EXPECT_EQ(mapped("\\\\OTHER\\S\\y"), "\\\\OTHER\\S\\Y");
  // Two names were mapped but the key was read once: its absence is remembered, and the second
  // name does not ask again.
  EXPECT_EQ(fake_.fileServerReads, 1u);
}

TEST_F(FakeIoTest, FindsClusterSharesOnlyInClusterMode) {
  // The first resource holds a different share, so the search has to go on to the second to find
  // CLU.
  fake_.keys[u"Cluster\\Resources\\R1\\Parameters\\OTHER"][u"Path"] = {u"E:\\Other"};
  fake_.keys[u"Cluster\\Resources\\R2\\Parameters\\CLU"][u"Path"] = {u"E:\\Clustered"};
  // The node counts as up in all cases, which leaves product type and major version to decide.
  // With cluster mode off the share is not found, and the name stays in UNC form.
  fake_.nodeState = 19;
  struct Case {
    uint8_t productType;
    uint32_t major;
    std::string path;
  } cases[] = {{3, 6, "E:\\CLUSTERED\\X"}, {2, 10, "E:\\CLUSTERED\\X"}, {1, 10, "\\\\FAKEHOST\\CLU\\X"},
               {3, 5, "\\\\FAKEHOST\\CLU\\X"}};
  for (const Case& c : cases) {
    fake_.productType = c.productType;
    fake_.majorVersion = c.major;
    // A new layer per case, because the cluster mode is settled once in IoSystemStart.
    IoLayer layer(fake_);
    ASSERT_EQ(layer.IoStart(4, 0), 0);
    ASSERT_EQ(layer.IoSystemStart(true), 0);
    char out[kIoPathBytes];
    ASSERT_EQ(layer.MapToLocalPath("\\\\fakehost\\clu\\x", out), 0);
    EXPECT_EQ(std::string(out), c.path) << int(c.productType) << " " << c.major;
  }
}

TEST_F(FakeIoTest, RefusesNamesThatDoNotFit) {
  start();
  fake_.devices[u'W'] = u"\\??\\C:\\" + std::u16string(250, u'w');
  // The given name is short, but its drive expands to 253 characters, and with a backslash and 20
  // more that makes 274, so the limit also applies to the result.
  EXPECT_EQ(mapped("w:\\" + std::string(20, 'x')), "status 11");
  // This name is too long as given, before any expansion. Empty and null names are refused with
  // the same status.
  EXPECT_EQ(mapped(std::string(261, 'a')), "status 11");
  EXPECT_EQ(mapped(""), "status 11");
  char out[kIoPathBytes];
  EXPECT_EQ(layer_.MapToLocalPath(nullptr, out), kIoBadName);
}

}  // namespace
}  // namespace clcache::io
