// Class identifiers, program identifiers and component activation over the stand-in
// registry, with the fixture component library (core/testing/fixture_component.h).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstring>
#include <fstream>
#include <latch>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/testing/fixture_component.h"
#include "core/vq_com.h"
#include "core/vq_registry.h"
#include "platform/win32/path_map.h"
#include "platform/win32/testing/temp_root.h"
#include "platform/win32/utf.h"
#include "platform/win32/windows.h"

// Handed to posix_spawn, so that the child process sees the same environment as the test.
extern char** environ;

namespace {

using namespace vq::core::testing;

// The top bit is set, so as a signed result the value is negative and counts as a failure in a
// test such as `r < 0`.
constexpr VQRESULT kNotRegistered = static_cast<VQRESULT>(0x80040154);
// 0861D18E-197F-4E3A-A03F-7CD02F9A5C75
constexpr GUID kBundleGuid = {0x0861D18E, 0x197F, 0x4E3A, {0xA0, 0x3F, 0x7C, 0xD0, 0x2F, 0x9A, 0x5C, 0x75}};
constexpr char16_t kCounterProgId[] = u"Velqor.CoreFixture.Counter";
constexpr char16_t kNestedProgId[] = u"Velqor.CoreFixture.Nested";

// The fields take 4 + 2 + 2 + 8 = 16 bytes without padding, so comparing the bytes compares
// exactly the fields.
bool same(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }

// readlink writes no terminator, so the length comes from its result. If it fails, n is -1, the
// path is empty, rfind finds nothing and the answer is an empty string.
std::string test_folder() {
  char buffer[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
  std::string path(buffer, n > 0 ? static_cast<size_t>(n) : 0);
  return path.substr(0, path.rfind('/'));
}

// The fixture library lands beside the test in the build's bin folder.
std::u16string fixture_path() { return vqwin::windows_path(test_folder() + "/libcore_fixture_component.so"); }

// The buffer starts zeroed, so the returned text is terminated even where the conversion writes
// nothing.
std::u16string text_of(const GUID& guid) {
  char16_t text[VQ_GUID_BUFFER_SIZE] = {};
  VQComStringFromGUID(&guid, text, VQ_GUID_BUFFER_SIZE);
  return text;
}

// Sizes of registry text count bytes and include the terminator: a braced identifier of 38
// characters gives (38 + 1) * 2 = 78.
uint32_t bytes_of(const std::u16string& text) { return static_cast<uint32_t>((text.size() + 1) * 2); }

// Through the stand-in, so that names the core refuses can still be registered.
void put_text(const std::u16string& path, const std::u16string& text, DWORD type = REG_SZ, DWORD size = UINT32_MAX) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), 0);
  // UINT32_MAX stands for "measure the text". Another size is passed on as given, which lets a
  // test store text without its terminator.
  EXPECT_EQ(RegSetValueExW(key, u"", 0, type, reinterpret_cast<const BYTE*>(text.c_str()),
                           size == UINT32_MAX ? bytes_of(text) : size),
            0);
  RegCloseKey(key);
}

// Goes through the core's own registry call, unlike put_text. A failed ASSERT in a helper leaves
// just the helper; the calling test is marked failed but runs on.
void register_prog_id(const std::u16string& prog_id, const std::u16string& clsid_text) {
  std::u16string path = prog_id + u"\\CLSID";
  ASSERT_EQ(
      VQRegistrySetValue(VQ_REG_CLASSES_ROOT, path.c_str(), u"", VQ_REG_TEXT, clsid_text.c_str(), bytes_of(clsid_text)),
      0);
}

// Writing the same class again replaces its server path. Tests use this to move a class from a
// library that fails to one that works.
void register_server(const GUID& clsid, const std::u16string& server) {
  std::u16string path = u"CLSID\\" + text_of(clsid) + u"\\InprocServer32";
  ASSERT_EQ(VQRegistrySetValue(VQ_REG_CLASSES_ROOT, path.c_str(), u"", VQ_REG_TEXT, server.c_str(), bytes_of(server)),
            0);
}

// Each test runs on its own stand-in machine with a freshly started static core.
class ComTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(VQCoreLibInit(), 0); }
  void TearDown() override {
    if (core_up_) {
      EXPECT_EQ(VQCoreLibUninit(), 0);
    }
  }

  vqwin::testing::TempRoot root_;
  // False while a test has stopped the core itself, so that TearDown does not stop it a second
  // time. A test that starts the core again sets it back to true.
  bool core_up_ = true;
};

TEST(GuidTextTest, WritesUpperCaseBracedText) {
  char16_t text[VQ_GUID_BUFFER_SIZE];
  ASSERT_EQ(VQComStringFromGUID(&kBundleGuid, text, VQ_GUID_BUFFER_SIZE), 0);
  EXPECT_EQ(std::u16string(text), u"{0861D18E-197F-4E3A-A03F-7CD02F9A5C75}");
  // 0x00EF must keep its leading zeros, and the first two bytes of the tail form the fourth group,
  // 0001.
  const GUID high = {0xFFFFFFFF, 0xABCD, 0x00EF, {0, 1, 0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54}};
  ASSERT_EQ(VQComStringFromGUID(&high, text, 40), 0);
  EXPECT_EQ(std::u16string(text), u"{FFFFFFFF-ABCD-00EF-0001-FEDCBA987654}");
}

TEST(GuidTextTest, ShortBufferIsCutTerminatedAndRefused) {
  char16_t text[VQ_GUID_BUFFER_SIZE];
  std::fill(std::begin(text), std::end(text), u'#');
  // Ten units hold nine characters and the terminator at index 9, so the '#' at index 10 must
  // survive.
  EXPECT_EQ(VQComStringFromGUID(&kBundleGuid, text, 10), E_INVALIDARG);
  EXPECT_EQ(std::u16string(text), u"{0861D18E");
  EXPECT_EQ(text[10], u'#');
  // One unit short: the full text has 38 characters and needs 39 units, so 37 characters and the
  // terminator fit.
  EXPECT_EQ(VQComStringFromGUID(&kBundleGuid, text, VQ_GUID_TEXT_LENGTH), E_INVALIDARG);
  EXPECT_EQ(std::u16string(text).size(), 37u);
  text[0] = u'#';
  // With no units at all there is no room even for a terminator, so the buffer must stay as it
  // was.
  EXPECT_EQ(VQComStringFromGUID(&kBundleGuid, text, 0), E_INVALIDARG);
  EXPECT_EQ(text[0], u'#');
  EXPECT_EQ(VQComStringFromGUID(nullptr, text, VQ_GUID_BUFFER_SIZE), E_INVALIDARG);
  EXPECT_EQ(VQComStringFromGUID(&kBundleGuid, nullptr, VQ_GUID_BUFFER_SIZE), E_INVALIDARG);
}

TEST_F(ComTest, ParsesRegisteredClassIdentifiers) {
  struct Row {
    const char16_t* text;
    VQRESULT result;
  } rows[] = {
      {u"{0861D18E-197F-4E3A-A03F-7CD02F9A5C75}", 0},
      {u"0861D18E-197F-4E3A-A03F-7CD02F9A5C75", 0},
      {u"{0861d18e-197f-4e3a-a03f-7cd02f9a5c75}", 0},
      {u"0861d18e-197F-4e3A-a03F-7Cd02f9A5c75", 0},
      // Characters after the pattern are not looked at.
      {u"0861D18E-197F-4E3A-A03F-7CD02F9A5C75}x", 0},
      {u"0861D18E-197F-4E3A-A03F-7CD02F9A5C7", E_INVALIDARG},     // 35 characters
      {u"{0861D18E-197F-4E3A-A03F-7CD02F9A5C75", E_INVALIDARG},   // no closing brace
      {u"{0861D18E-197F-4E3A-A03F-7CD02F9A5C75x", E_INVALIDARG},  // another 38th character
      {u"{0861D18E-197F-4E3A-A03F-7CD02F9A5C7}", E_INVALIDARG},   // brace too early
      {u"0861D18G-197F-4E3A-A03F-7CD02F9A5C75", E_INVALIDARG},    // not a hex digit
      {u"0861D18E_197F-4E3A-A03F-7CD02F9A5C75", E_INVALIDARG},    // not a dash
      {u"0861D18E-197F-4E3A-A03F7-CD02F9A5C75", E_INVALIDARG},    // dash moved
      {u"", E_INVALIDARG},
  };
  // Numbers the program identifiers, so each row is read from a key of its own and cannot pass on
  // what an earlier row stored.
  int n = 0;
  for (const Row& row : rows) {
    std::u16string prog_id = u"Velqor.CoreTest.Parse" + vqwin::to_utf16(std::to_string(n++));
    SCOPED_TRACE(testing::Message() << "text " << vqwin::to_utf8(row.text).value());
    register_prog_id(prog_id, row.text);
    CLSID clsid{};
    ASSERT_EQ(VQComClassIDFromProgID(prog_id.c_str(), &clsid), row.result);
    // The identifier is compared just for accepted rows; for a refused one the result code is the
    // whole expectation.
    if (row.result == 0) {
      EXPECT_TRUE(same(clsid, kBundleGuid)) << vqwin::to_utf8(text_of(clsid)).value();
    }
  }
}

TEST_F(ComTest, ReadsTheFieldsInOrder) {
  // Every byte differs from the others, so a swapped field or byte order shows. The first three
  // groups are read as numbers, the last two as bytes in text order: 8899 becomes 0x88, 0x99 at
  // the start of Data4.
  register_prog_id(u"Velqor.CoreTest.Fields", u"{00112233-4455-6677-8899-AABBCCDDEEFF}");
  CLSID clsid{};
  ASSERT_EQ(VQComClassIDFromProgID(u"Velqor.CoreTest.Fields", &clsid), 0);
  EXPECT_EQ(clsid.Data1, 0x00112233u);
  EXPECT_EQ(clsid.Data2, 0x4455u);
  EXPECT_EQ(clsid.Data3, 0x6677u);
  const uint8_t tail[8] = {0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
  EXPECT_EQ(std::memcmp(clsid.Data4, tail, 8), 0);
}

TEST_F(ComTest, UnregisteredProgramIdentifiers) {
  CLSID clsid{};
  EXPECT_EQ(VQComClassIDFromProgID(u"Velqor.CoreTest.Nowhere", &clsid), kNotRegistered);
  // The key without its CLSID subkey, and the subkey without a default value.
  put_text(u"Velqor.CoreTest.NoSubkey", u"description");
  EXPECT_EQ(VQComClassIDFromProgID(u"Velqor.CoreTest.NoSubkey", &clsid), kNotRegistered);
  // The value is stored under the name "Other", so the CLSID subkey exists while its default value
  // does not. 78 is the 38 characters plus terminator, times two bytes.
  ASSERT_EQ(VQRegistrySetValue(VQ_REG_CLASSES_ROOT, u"Velqor.CoreTest.NoDefault\\CLSID", u"Other", VQ_REG_TEXT,
                               u"{0861D18E-197F-4E3A-A03F-7CD02F9A5C75}", 78),
            0);
  EXPECT_EQ(VQComClassIDFromProgID(u"Velqor.CoreTest.NoDefault", &clsid), kNotRegistered);
}

TEST_F(ComTest, UnterminatedTextFillingTheBufferIsCutAtItsEnd) {
  // 39 units (78 bytes) and no terminator: the whole buffer, and nothing after it may
  // be read.
  const std::u16string text = u"{0861D18E-197F-4E3A-A03F-7CD02F9A5C75}X";
  ASSERT_EQ(text.size(), 39u);
  // The explicit size leaves out the terminator that bytes_of would count: 39 units of two bytes
  // are 78.
  put_text(u"Velqor.CoreTest.Unterminated\\CLSID", text, REG_BINARY, 78);
  CLSID clsid{};
  ASSERT_EQ(VQComClassIDFromProgID(u"Velqor.CoreTest.Unterminated", &clsid), 0);
  // The first 38 units are the complete braced pattern; the X behind them must not spoil it.
  EXPECT_TRUE(same(clsid, kBundleGuid));
}

TEST_F(ComTest, RefusesBadProgramIdentifiersBeforeReadingTheRegistry) {
  const std::u16string valid = u"{0861D18E-197F-4E3A-A03F-7CD02F9A5C75}";
  // Every one of these is registered, so only a check before the read refuses it.
  const std::u16string longest(249, u'P');  // key path of exactly 255 characters
  // One more than the longest allowed name: 250 characters and the 6 of "\CLSID" make a path of
  // 256.
  const std::u16string too_long(250, u'P');
  // Each entry breaks the rule in its own way: a space, path separators in both directions, a
  // parent folder, a colon, a letter outside ASCII, percent signs, a tab, and the length.
  std::u16string bad[] = {u"Bad Name",  u"Velqor\\Sub", u"..\\Velqor", u"Velqor/Sub", u"Velqor:1",
                          u"Caf\u00e9", u"%Velqor%",    u"Velqor\tX",  too_long};
  for (const std::u16string& prog_id : bad) put_text(prog_id + u"\\CLSID", valid);
  put_text(longest + u"\\CLSID", valid);

  for (const std::u16string& prog_id : bad) {
    SCOPED_TRACE(testing::Message() << "prog id " << vqwin::to_utf8(prog_id).value());
    CLSID clsid{};
    EXPECT_EQ(VQComClassIDFromProgID(prog_id.c_str(), &clsid), E_INVALIDARG);
  }
  CLSID clsid{};
  EXPECT_EQ(VQComClassIDFromProgID(u"", &clsid), E_INVALIDARG);
  EXPECT_EQ(VQComClassIDFromProgID(nullptr, &clsid), E_INVALIDARG);
  EXPECT_EQ(VQComClassIDFromProgID(u"Velqor.CoreTest.X", nullptr), E_INVALIDARG);
  // The accepting side of the length limit: 249 + 6 = 255 still goes through and finds its class.
  ASSERT_EQ(VQComClassIDFromProgID(longest.c_str(), &clsid), 0);
  EXPECT_TRUE(same(clsid, kBundleGuid));
  // Letters, digits, dots, underscores and dashes pass the name check. The name is not registered,
  // so the answer shows that the registry was asked.
  ASSERT_EQ(VQComClassIDFromProgID(u"Velqor.Core_Test-1.x", &clsid), kNotRegistered);
}

// A load of the fixture library of the test's own: its counters stay readable, and
// the core's closing of the library does not unload it.
class FixtureLibrary {
 public:
  // If the load fails, both function pointers stay null and ready() answers false.
  FixtureLibrary() : module_(LoadLibraryW(fixture_path().c_str())) {
    if (!module_) return;
    stats_ = reinterpret_cast<FixtureStatsFunction>(GetProcAddress(module_, "fixture_stats"));
    set_activator_ = reinterpret_cast<FixtureSetActivatorFunction>(GetProcAddress(module_, "fixture_set_activator"));
  }
  // The core's cached factory may keep the library loaded after this handle is given up, so the
  // activator is cleared first and cannot be called in a later test.
  ~FixtureLibrary() {
    if (set_activator_) set_activator_(nullptr);
    if (module_) FreeLibrary(module_);
  }
  // A copy would free the same module handle twice.
  FixtureLibrary(const FixtureLibrary&) = delete;
  FixtureLibrary& operator=(const FixtureLibrary&) = delete;

  // Must be checked before stats() or set_activator(), which call through the pointers without a
  // test of their own.
  bool ready() const { return stats_ && set_activator_; }
  FixtureStats stats() const {
    FixtureStats s{};
    stats_(&s);
    return s;
  }
  void set_activator(FixtureActivator activator) { set_activator_(activator); }

 private:
  HMODULE module_;
  FixtureStatsFunction stats_ = nullptr;
  FixtureSetActivatorFunction set_activator_ = nullptr;
};

class ActivationTest : public ComTest {
 protected:
  // The base goes first, because the registrations below are written through the started core.
  // Both classes name the same library, so one file serves two identifiers.
  void SetUp() override {
    ComTest::SetUp();
    register_prog_id(kCounterProgId, text_of(CLSID_FixtureCounter));
    register_prog_id(kNestedProgId, text_of(CLSID_FixtureNested));
    register_server(CLSID_FixtureCounter, fixture_path());
    register_server(CLSID_FixtureNested, fixture_path());
  }

  // On success the caller owns one reference and must Release it.
  static VQRESULT create(const CLSID& clsid, IFixtureObject** object) {
    return VQComCreateObject(&clsid, nullptr, &IID_IFixtureObject, reinterpret_cast<void**>(object));
  }
};

TEST_F(ActivationTest, CreatesByProgramIdentifierAndCachesTheFactory) {
  FixtureLibrary fixture;
  ASSERT_TRUE(fixture.ready());
  // Counters are compared as differences from this snapshot, so the test does not depend on what
  // they held before.
  const FixtureStats before = fixture.stats();

  CLSID clsid{};
  ASSERT_EQ(VQComClassIDFromProgID(kCounterProgId, &clsid), 0);
  ASSERT_TRUE(same(clsid, CLSID_FixtureCounter));
  IFixtureObject* first = nullptr;
  IFixtureObject* second = nullptr;
  // A marker value: two successful creations, including the library load behind the first, must
  // leave the thread's last error as the caller set it.
  SetLastError(0xdeadbeef);
  ASSERT_EQ(create(clsid, &first), 0);
  ASSERT_EQ(create(clsid, &second), 0);
  EXPECT_EQ(GetLastError(), 0xdeadbeefu);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  // Consecutive serial numbers show that the second call made a new object and did not return the
  // first again.
  EXPECT_EQ(first->Serial() + 1, second->Serial());

  FixtureStats after = fixture.stats();
  // Two creations but a single request for the class object: the second one was served from the
  // cache.
  EXPECT_EQ(after.class_object_requests - before.class_object_requests, 1);
  EXPECT_EQ(after.instances_created - before.instances_created, 2);
  EXPECT_EQ(after.factories_alive, 1);
  // The library's own reference and the core's cached one: none leaks to the callers.
  EXPECT_EQ(after.factory_references, 2);
  first->Release();
  second->Release();
  EXPECT_EQ(fixture.stats().instances_alive, 0);
}

TEST_F(ActivationTest, ShutdownReleasesTheCachedFactory) {
  FixtureLibrary fixture;
  ASSERT_TRUE(fixture.ready());
  IFixtureObject* object = nullptr;
  ASSERT_EQ(create(CLSID_FixtureCounter, &object), 0);
  object->Release();
  ASSERT_EQ(fixture.stats().factory_references, 2);

  // Set before the call, so that TearDown does not stop the core again if the assertion below ends
  // the test.
  core_up_ = false;
  ASSERT_EQ(VQCoreLibUninit(), 0);
  EXPECT_EQ(fixture.stats().factory_references, 1);  // only the library's own
  ASSERT_EQ(VQCoreLibInit(), 0);
  core_up_ = true;

  // A new start has an empty cache.
  const int32_t requests = fixture.stats().class_object_requests;
  // The request count rises by one, which shows that the factory was fetched anew and not kept
  // from before the shutdown.
  ASSERT_EQ(create(CLSID_FixtureCounter, &object), 0);
  object->Release();
  EXPECT_EQ(fixture.stats().class_object_requests, requests + 1);
}

// No FixtureLibrary here: its own load would keep the module in the process and hide whether the
// core closed it.
TEST_F(ActivationTest, ShutdownClosesTheLibrary) {
  IFixtureObject* object = nullptr;
  ASSERT_EQ(create(CLSID_FixtureCounter, &object), 0);
  object->Release();
  EXPECT_NE(GetModuleHandleW(fixture_path().c_str()), nullptr);
  core_up_ = false;
  ASSERT_EQ(VQCoreLibUninit(), 0);
  // GetModuleHandleW adds no reference, so asking for the module does not itself keep it loaded.
  EXPECT_EQ(GetModuleHandleW(fixture_path().c_str()), nullptr);
  ASSERT_EQ(VQCoreLibInit(), 0);
  core_up_ = true;
}

// Runs in a separate process, since what happens at process exit can be judged just from outside,
// by exit status and error output.
TEST_F(ActivationTest, ProcessExitsCleanlyWhileFactoriesAreCached) {
  const std::string child = test_folder() + "/core_fixture_com_child";
  const std::string errors = root_.path() + "/child.err";
  const std::string prog_id = vqwin::to_utf8(kCounterProgId).value();
  const std::string library = vqwin::to_utf8(fixture_path()).value();
  // posix_spawn wants a null-terminated array of non-const pointers; they point into the strings
  // above, which therefore have to live until the call returns.
  char* argv[] = {const_cast<char*>(child.c_str()), const_cast<char*>(prog_id.c_str()),
                  const_cast<char*>(library.c_str()), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Sends descriptor 2 of the child to a file under the test's root, so that its messages can be
  // added to a failure report below.
  posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  int spawned = posix_spawn(&pid, child.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ASSERT_EQ(spawned, 0) << child;

  // The child inherits KORDB_ROOT and so this test's registry. It is stopped however
  // it goes.
  int status = 0;
  pid_t done = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  // With WNOHANG, waitpid answers 0 while the child runs and its pid once it has ended. Polling
  // every 10 ms up to 120 s keeps a hanging child from hanging the test.
  while ((done = waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (done == 0) {
    kill(pid, SIGKILL);
    // SIGKILL cannot be ignored, so this blocking wait returns soon and collects the child before
    // the test fails.
    waitpid(pid, &status, 0);
    FAIL() << "the child did not end";
  }
  std::ifstream in(errors);
  std::stringstream text;
  text << in.rdbuf();
  // A child ended by a signal has no exit status; the message then names the signal.
  ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status) << "\n" << text.str();
  EXPECT_EQ(WEXITSTATUS(status), 0) << text.str();
}

TEST_F(ActivationTest, FailuresCacheNothing) {
  FixtureLibrary fixture;
  ASSERT_TRUE(fixture.ready());
  // Starts as a non-null value, so that the null checks below prove that a failed creation cleared
  // it.
  IFixtureObject* object = reinterpret_cast<IFixtureObject*>(&object);

  // A library that does not load: the loader's error.
  register_server(CLSID_FixtureCounter, vqwin::windows_path(test_folder() + "/libcore_fixture_missing.so"));
  EXPECT_EQ(create(CLSID_FixtureCounter, &object), E_FAIL);
  EXPECT_EQ(object, nullptr);
  // A library without DllGetClassObject: the look-up's error.
  register_server(CLSID_FixtureCounter, vqwin::windows_path(test_folder() + "/libvqwin.so"));
  EXPECT_EQ(create(CLSID_FixtureCounter, &object), E_FAIL);
  // Registered properly now, and found, since nothing was cached.
  register_server(CLSID_FixtureCounter, fixture_path());
  ASSERT_EQ(create(CLSID_FixtureCounter, &object), 0);
  object->Release();

  // A class its library does not serve: the component's answer, every time.
  register_server(CLSID_FixtureAbsent, fixture_path());
  const FixtureStats before = fixture.stats();
  EXPECT_EQ(create(CLSID_FixtureAbsent, &object), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(create(CLSID_FixtureAbsent, &object), CLASS_E_CLASSNOTAVAILABLE);
  // Both refusals reached the library, so the count rises by two; a remembered refusal would have
  // raised it by one. The unchanged reference count shows that no factory was kept either.
  EXPECT_EQ(fixture.stats().class_object_requests, before.class_object_requests + 2);
  EXPECT_EQ(fixture.stats().factory_references, before.factory_references);

  // A class without a server entry.
  const GUID unknown = {0x12345678, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
  EXPECT_EQ(VQComCreateObject(&unknown, nullptr, &IID_IFixtureObject, reinterpret_cast<void**>(&object)),
            kNotRegistered);
}

TEST_F(ActivationTest, LoadsOnlyAbsoluteServerPaths) {
  FixtureLibrary fixture;
  ASSERT_TRUE(fixture.ready());
  const std::u16string full = fixture_path();
  // Guards the cuts made below. With "Z:\bin\a.so" as the path, substr(2) gives "\bin\a.so", and
  // leaving out index 2 gives "Z:bin\a.so".
  ASSERT_EQ(full.substr(1, 2), u":\\");
  // Each of these would find the fixture: a bare name is searched for beside the
  // program, which is the fixture's folder.
  const std::u16string refused[] = {
      u"core_fixture_component.dll",
      u"libcore_fixture_component.so",
      u"bin\\libcore_fixture_component.so",
      full.substr(2),                      // rooted, but on no drive
      full.substr(0, 2) + full.substr(3),  // relative to the drive's current folder
      u"\\\\localhost\\share\\libcore_fixture_component.so",
      u"",
  };
  const int32_t requests = fixture.stats().class_object_requests;
  for (const std::u16string& server : refused) {
    SCOPED_TRACE(testing::Message() << "server " << vqwin::to_utf8(server).value());
    register_server(CLSID_FixtureCounter, server);
    IFixtureObject* object = nullptr;
    EXPECT_EQ(create(CLSID_FixtureCounter, &object), kNotRegistered);
    EXPECT_EQ(object, nullptr);
  }
  // An unchanged count shows that none of the refused paths led to a request to the library.
  EXPECT_EQ(fixture.stats().class_object_requests, requests);
  // The counter-check: the same class works with the full path, so the refusals above were due to
  // the form of the path.
  register_server(CLSID_FixtureCounter, full);
  IFixtureObject* object = nullptr;
  ASSERT_EQ(create(CLSID_FixtureCounter, &object), 0);
  object->Release();
}

// Called by the fixture library while it creates a nested object. It releases what it made, so the
// inner activation leaves no instance behind, and returns the result of the creation.
HRESULT activate_counter() {
  IFixtureObject* object = nullptr;
  HRESULT r = VQComCreateObject(&CLSID_FixtureCounter, nullptr, &IID_IFixtureObject, reinterpret_cast<void**>(&object));
  if (object) object->Release();
  return r;
}

TEST_F(ActivationTest, ComponentStartingAnotherOnTheSameThreadDoesNotBlock) {
  FixtureLibrary fixture;
  ASSERT_TRUE(fixture.ready());
  fixture.set_activator(activate_counter);
  const int32_t requests = fixture.stats().class_object_requests;
  IFixtureObject* object = nullptr;
  // The activator enters VQComCreateObject again on this thread while this call is still running.
  // A non-recursive lock held across the component's code would hang here.
  ASSERT_EQ(create(CLSID_FixtureNested, &object), 0);
  object->Release();
  EXPECT_EQ(fixture.stats().class_object_requests, requests + 2);  // nested, then counter inside it
  // Both are cached now.
  ASSERT_EQ(create(CLSID_FixtureCounter, &object), 0);
  object->Release();
  ASSERT_EQ(create(CLSID_FixtureNested, &object), 0);
  object->Release();
  EXPECT_EQ(fixture.stats().class_object_requests, requests + 2);
}

TEST_F(ActivationTest, ConcurrentFirstCreationsLoadTheClassOnce) {
  FixtureLibrary fixture;
  ASSERT_TRUE(fixture.ready());
  const FixtureStats before = fixture.stats();
  constexpr int kThreads = 8;
  // Holds the threads until all eight have arrived, so that their first look-ups overlap as far as
  // possible.
  std::latch start(kThreads);
  // Thread i writes just slot i of both arrays, and the joins come before the reads, so no lock is
  // needed.
  VQRESULT results[kThreads];
  IFixtureObject* objects[kThreads] = {};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    // `i` is captured by value, because the loop changes it while earlier threads may still be
    // starting.
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      results[i] = create(CLSID_FixtureCounter, &objects[i]);
    });
  }
  for (auto& thread : threads) thread.join();
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_EQ(results[i], 0) << i;
    if (objects[i]) objects[i]->Release();
  }
  const FixtureStats after = fixture.stats();
  // Threads that lose the race must use the winner's factory: one request and eight instances,
  // with no factory reference left over from the others.
  EXPECT_EQ(after.class_object_requests - before.class_object_requests, 1);
  EXPECT_EQ(after.instances_created - before.instances_created, kThreads);
  EXPECT_EQ(after.factory_references, 2);
}

TEST_F(ActivationTest, PassesTheComponentsAnswers) {
  IFixtureObject* object = reinterpret_cast<IFixtureObject*>(&object);
  // The fixture's factory refuses aggregation and unknown interfaces.
  int outer = 0;
  // The outer object is just a non-null address here; it makes the request one for aggregation.
  EXPECT_EQ(VQComCreateObject(&CLSID_FixtureCounter, &outer, &IID_IFixtureObject, reinterpret_cast<void**>(&object)),
            CLASS_E_NOAGGREGATION);
  EXPECT_EQ(object, nullptr);
  // An interface identifier the fixture does not know, so the class is found and its factory gives
  // the refusal.
  const IID other = {0xDEADBEEF, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
  EXPECT_EQ(VQComCreateObject(&CLSID_FixtureCounter, nullptr, &other, reinterpret_cast<void**>(&object)),
            E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);
}

TEST_F(ActivationTest, BadArguments) {
  // The variable holds its own address, a handy non-null value that makes the clearing visible. It
  // is set again before the second call, because the first one leaves null.
  void* object = &object;
  EXPECT_EQ(VQComCreateObject(nullptr, nullptr, &IID_IFixtureObject, &object), E_INVALIDARG);
  EXPECT_EQ(object, nullptr);
  object = &object;
  EXPECT_EQ(VQComCreateObject(&CLSID_FixtureCounter, nullptr, nullptr, &object), E_INVALIDARG);
  EXPECT_EQ(object, nullptr);
  // Without an address for the result there is nothing to clear, so the result code is all there
  // is to check.
  EXPECT_EQ(VQComCreateObject(&CLSID_FixtureCounter, nullptr, &IID_IFixtureObject, nullptr), E_INVALIDARG);
}

}  // namespace

TEST_F(ActivationTest, CreatesByProgramIdentifierInOneCall) {
  struct Row {
    const char16_t* prog_id;
    const IID* iid;
    bool created;
    VQRESULT result;
  } rows[] = {
      {kCounterProgId, &IID_IFixtureObject, true, 0},
      {u"Velqor.CoreFixture.Missing", &IID_IFixtureObject, false, kNotRegistered},
      {u"bad name!", &IID_IFixtureObject, false, E_INVALIDARG},
      {nullptr, &IID_IFixtureObject, false, E_INVALIDARG},
      {kCounterProgId, nullptr, false, E_INVALIDARG},
  };
  // The rows fail at different stages: the unregistered, malformed and null names end in the class
  // look-up, while the null interface identifier passes it and is refused by the creation.
  for (const Row& row : rows) {
    // Not a usable pointer, just non-null, so that each failing row shows the output was cleared.
    void* object = reinterpret_cast<void*>(uintptr_t{1});
    EXPECT_EQ(VQComCreateObjectByProgID(row.prog_id, nullptr, row.iid, &object), row.result);
    EXPECT_EQ(object != nullptr, row.created);
    if (object) static_cast<IFixtureObject*>(object)->Release();
  }
  // The name resolves first; the null result address is then refused by the creation step.
  EXPECT_EQ(VQComCreateObjectByProgID(kCounterProgId, nullptr, &IID_IFixtureObject, nullptr), E_INVALIDARG);
}
