/*
 * Runs keldmgr commands against a simulated machine and compares everything they print with
 * literal transcripts. The text tests need only the message tables and a locale. The fixture tests
 * get a root of their own with KeldCache installed for automatic start, usually boot it, then
 * change the registry or service states between commands. The order inside a test matters, because
 * each command acts on the state the one before it left. Most commands run in process; the last
 * test runs the built program.
 */
#include "keld/mgr/keld_mgr.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "keld/mgr/format_msg.h"
#include "keld/mgr/messages.h"
#include "platform/ksim/host/testing/host_root.h"
#include "platform/win32/registry.h"
#include "platform/win32/services.h"
#include "platform/win32/utf.h"

namespace keld::mgr {
namespace {

using ksim::host::testing::HostRoot;

// Compared byte for byte, including the space that follows "-help" in the syntax line.
constexpr const char* kHelp =
    "KELDMGR.EXE - Velqor KORDB Keld I/O Manager\n\nSyntax: keldmgr -query | -start | -stop | -enable | -disable | "
    "-help \n\n-query   = Report the current state of the KeldCache driver\n-start   = Start the KeldCache "
    "driver\n-stop    = Stop the KeldCache driver\n-enable  = Start the KeldCache driver when the OS starts\n"
    "-disable = Prevent the KeldCache driver from starting when the OS starts\n-help    = Show this usage "
    "information\n\n";
// Both lines come from the single message 10, as FormatMsgIdInsertsBreaksAndLimits shows.
constexpr const char* kRunningEnabled =
    "The current state of the KeldCache is Running.\nThe startup mode of the KeldCache is Enabled.\n";
// What -start prints before its outcome. Tests append the success line to it, or compare with it
// alone where the start does not succeed, because no further line follows then.
constexpr const char* kStartWhileStopped =
    "The current state of the KeldCache service is Stopped\nThe KeldCache is starting.  Please wait...\n";
const std::u16string kKeldCacheKey = u"SYSTEM\\CurrentControlSet\\Services\\KeldCache";

// The output of keldmgr with `arguments`, run in this process.
std::string KeldMgr(std::vector<const char*> arguments) {
  // Puts in argv[0], so an empty list becomes argc 1, the call without arguments.
  arguments.insert(arguments.begin(), "keldmgr");
  char* text = nullptr;
  size_t size = 0;
  // The stream sets `text` and `size` reliably only on a flush or close, so they are read after
  // fclose. The buffer then belongs to the caller, hence the copy and the free.
  std::FILE* out = open_memstream(&text, &size);
  EXPECT_EQ(RunKeldMgr(static_cast<int>(arguments.size()), arguments.data(), out), 0);
  std::fclose(out);
  std::string result(text, size);
  std::free(text);
  return result;
}

// Keeps the locale of messages as a test sets it.
class Locale {
 public:
  // Clears all three variables before setting LANG, because LC_ALL and LC_MESSAGES take precedence
  // over it and a value from the developer's shell would otherwise choose the language.
  explicit Locale(const char* lang) {
    for (int i = 0; i < 3; ++i) {
      const char* value = std::getenv(kNames[i]);
      // An unset variable is kept as nullopt, apart from one set to an empty string, so the
      // destructor can unset it again.
      saved_[i] = value ? std::optional<std::string>(value) : std::nullopt;
      ::unsetenv(kNames[i]);
    }
    ::setenv("LANG", lang, 1);
  }
  // Objects may nest: a Japanese Locale inside a test is destroyed before the fixture's own, so it
  // brings back C.UTF-8 first and the fixture then brings back the outer environment.
  ~Locale() {
    for (int i = 0; i < 3; ++i) {
      if (saved_[i]) {
        ::setenv(kNames[i], saved_[i]->c_str(), 1);
      } else {
        ::unsetenv(kNames[i]);
      }
    }
  }

 private:
  static constexpr const char* kNames[3] = {"LC_ALL", "LC_MESSAGES", "LANG"};
  std::optional<std::string> saved_[3];
};

// Each row's id must equal its index in both tables.
TEST(KeldMgrText, TablesHoldTheSameIdsAndTheirEnglishRows) {
  for (uint32_t id = 0; id < kMessageCount; ++id) {
    EXPECT_EQ(kEnglishMessages[id].id, id);
    EXPECT_EQ(kJapaneseMessages[id].id, id);
    // The ids whose text is the same in both languages. Row 20, "Running", is one of them, which
    // is why Japanese transcripts still show that word in English. Translating one of these rows,
    // or leaving another untranslated, means changing this condition.
    const bool english = (id >= 15 && id <= 21) || id == 24 || id == 42 || (id >= 44 && id <= 49) || id == 0;
    // One side is made a std::string so that == compares characters; two plain pointers would
    // compare addresses.
    EXPECT_EQ(std::string(kEnglishMessages[id].text) == kJapaneseMessages[id].text, english) << id;
    EXPECT_TRUE(vqwin::is_valid_utf8(kJapaneseMessages[id].text)) << id;
  }
}

TEST(KeldMgrText, FormatMsgIdInsertsBreaksAndLimits) {
  Locale locale("C.UTF-8");
  // The inserts are numbered, not in reading order: the service name is the third value but the
  // first to appear in the text.
  EXPECT_EQ(FormatMsgId(10, {u"Running", u"Enabled", u"KeldCache"}), kRunningEnabled);
  EXPECT_EQ(FormatMsgId(20), "Running") << "%0 drops the final break";
  // The message has places for two names and gets one. "A" fills its place, and the other leaves
  // the two spaces in "the  because".
  EXPECT_EQ(FormatMsgId(6, {u"A"}), "Cannot stop the  because the A service is not stopped.\n")
      << "a missing value inserts nothing";
  EXPECT_EQ(FormatMsgId(8, {u"\u65e5\u672c"}), "The \xe6\x97\xa5\xe6\x9c\xac is not installed.\n")
      << "inserts are written as UTF-8";
  // Set right before the call because the internal error prints the last error. Id 53 is the first
  // one past the tables, whose ids end at 52.
  SetLastError(ERROR_SERVICE_DOES_NOT_EXIST);
  EXPECT_EQ(FormatMsgId(53), "IERR: FormatMsgId(). msgId=53 LastError=The service is not installed.\n");
  Locale japanese("ja_JP.UTF-8");
  EXPECT_EQ(FormatMsgId(8, {u"KeldCache"}), "KeldCache はインストールされていません。\n");
  // Set again, so that the result does not depend on what the calls in between did to the last
  // error.
  SetLastError(ERROR_SERVICE_DOES_NOT_EXIST);
  EXPECT_EQ(FormatMsgId(99), "IERR: FormatMsgId(). msgId=99 LastError=The service is not installed.\n")
      << "the internal error's text is English";
}

// Help appears for no argument and for each help spelling, in capitals too, and a following "-v"
// does not change that.
TEST(KeldMgrText, HelpAndInvalidSyntax) {
  Locale locale("C.UTF-8");
  for (std::vector<const char*> arguments : std::vector<std::vector<const char*>>{
           {}, {"-help"}, {"-h"}, {"-?"}, {"/?"}, {"-HELP"}, {"-h", "-v"}}) {
    EXPECT_EQ(KeldMgr(arguments), kHelp) << arguments.size();
  }
  // An option needs its dash, and "-v" is no command by itself. The empty string counts as an
  // argument and so is a syntax error, unlike an empty list.
  for (const char* bad : {"-v", "-bogus", "query", ""}) {
    EXPECT_EQ(KeldMgr({bad}), "Invalid syntax.  Try keldmgr -h\n") << bad;
  }
}

class KeldMgrTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // SERVICE_AUTO_START is 2, the value that a query reports as "Enabled".
    root_.InstallDriver(u"KeldCache", KELD_CACHE_SYS, SERVICE_AUTO_START);
  }
  // The machine is off until this runs. Afterwards the automatically started KeldCache is running,
  // which the transcripts rely on.
  void Boot() { ASSERT_EQ(root_.Ctl("boot"), 0); }
  void SetStart(DWORD start) { root_.SetDword(kKeldCacheKey, u"Start", start); }
  // Reads the value straight from the registry, so that -enable and -disable are checked without
  // trusting keldmgr's own report. If the read fails the answer stays 0, which matches neither
  // expected value.
  DWORD Start() {
    HKEY key;
    DWORD value = 0;
    DWORD size = sizeof value;
    RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKeldCacheKey.c_str(), 0, KEY_READ, &key);
    RegQueryValueExW(key, u"Start", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size);
    RegCloseKey(key);
    return value;
  }

  // Declared before `root_`, so the locale is set before the root is made and restored only after
  // the root is gone.
  Locale locale_{"C.UTF-8"};
  HostRoot root_;
};

TEST_F(KeldMgrTest, QueryReportsStateAndStartMode) {
  Boot();
  EXPECT_EQ(KeldMgr({"-query"}), kRunningEnabled);
  EXPECT_EQ(KeldMgr({"-stop"}), "The current state of the KeldCache service is Running\nThe KeldCache is stopping.  "
                                "Please wait...\nThe KeldCache was stopped successfully.\n");
  // 4 is SERVICE_DISABLED. The service was stopped just before, so the query shows both a new
  // state and a new mode.
  SetStart(4);
  EXPECT_EQ(KeldMgr({"-query"}),
            "The current state of the KeldCache is Stopped.\nThe startup mode of the KeldCache is Disabled.\n");
  // 3 is SERVICE_DEMAND_START, a valid mode for Windows but one that keldmgr has no word for.
  SetStart(3);
  EXPECT_EQ(KeldMgr({"-query"}), "The current state of the KeldCache is Stopped.\nThe startup mode of the KeldCache "
                                 "is UNSUPPORTED STARTUP MODE.\n");
  HKEY key;
  RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKeldCacheKey.c_str(), 0, KEY_WRITE, &key);
  // Only the value goes and the service stays installed, so the error is 2 (file not found) from
  // the registry read, not 1060.
  RegDeleteValueW(key, u"Start");
  RegCloseKey(key);
  EXPECT_EQ(KeldMgr({"-query"}), "The requested operation failed.\nThe file cannot be found. (2)\n");
}

TEST_F(KeldMgrTest, VerboseQueryTracesEachStep) {
  Boot();
  // The trace fixes the order of work: check that the service exists, ask its state, read "Start"
  // (2 from the installation), then report. The normal output follows unchanged.
  EXPECT_EQ(KeldMgr({"-query", "-v"}),
            std::string("CheckForKeldCacheService: throw:1\nCheckingForService: svcName=KeldCache throw=1\n"
                        "CheckingForService: return=TRUE\nQuerying the state of: KeldCache\nQuerying the "
                        "registry...\nReadRegistryDword.SUCCESS.  Value for SYSTEM\\CurrentControlSet\\Services\\"
                        "KeldCache = 2\nReporting results...\n") +
                kRunningEnabled);
}

TEST_F(KeldMgrTest, StartAndStop) {
  Boot();
  // Commands match without regard to case, and starting a running service is answered with a
  // message only.
  EXPECT_EQ(KeldMgr({"-START"}),
            "The current state of the KeldCache service is Running\nThe KeldCache has already been started.\n");
  // An ASSERT, because the steps below make sense only with the service stopped.
  ASSERT_EQ(KeldMgr({"-stop"}), "The current state of the KeldCache service is Running\nThe KeldCache is stopping.  "
                                "Please wait...\nThe KeldCache was stopped successfully.\n");
  EXPECT_EQ(KeldMgr({"-stop"}),
            "The current state of the KeldCache service is Stopped\nThe KeldCache has already been stopped.\n");
  EXPECT_EQ(KeldMgr({"-start"}), std::string(kStartWhileStopped) + "The KeldCache was started successfully.\n");
  std::string events;
  ASSERT_EQ(root_.Ctl("events", &events), 0);
  EXPECT_NE(events.find("KeldCache: Velqor KORDB KELD started."), std::string::npos) << events;
}

TEST_F(KeldMgrTest, EnableAndDisable) {
  Boot();
  // Stopped first, since -start on a running service would only say that it has already been
  // started and would never try the new mode.
  KeldMgr({"-stop"});
  EXPECT_EQ(KeldMgr({"-disable"}), "A reboot is required before the change can take place.\n");
  EXPECT_EQ(Start(), 4u);
  // The output ends after "Please wait...", with neither a success nor a failure line.
  EXPECT_EQ(KeldMgr({"-start"}), kStartWhileStopped) << "a disabled service does not start";
  EXPECT_EQ(KeldMgr({"-enable"}), "A reboot is required before the change can take place.\n");
  EXPECT_EQ(Start(), 2u);
  // In spite of the reboot message, the new "Start" value already counts for the next start: 4
  // blocked it above and 2 allows it here, with no boot in between.
  EXPECT_EQ(KeldMgr({"-start"}), std::string(kStartWhileStopped) + "The KeldCache was started successfully.\n");
}

TEST_F(KeldMgrTest, ARunningDatabaseServiceKeepsTheCacheRunning) {
  root_.InstallOwnProcess(u"Velqor.SQL (relational)");
  Boot();
  // The test sets the database service's state itself; the stop command looks at that state to
  // decide whether it may go on.
  ASSERT_TRUE(vqwin::set_service_record(u"Velqor.SQL (relational)", SERVICE_RUNNING));
  EXPECT_EQ(KeldMgr({"-stop"}),
            "The current state of the KeldCache service is Running\nThe current state of the Velqor.SQL (relational) "
            "service is Running\nCannot stop the KeldCache because the Velqor.SQL (relational) service is not "
            "stopped.\n");
  // The refused stop must leave the cache running.
  EXPECT_EQ(KeldMgr({"-query"}), kRunningEnabled);
  root_.InstallOwnProcess(u"Velqor.SQL (transactional)");
  // Paused counts as not stopped. The relational service is still running, yet only the
  // transactional one is named, so that one is looked at first and its refusal ends the command.
  // Its message also has an extra sentence.
  ASSERT_TRUE(vqwin::set_service_record(u"Velqor.SQL (transactional)", SERVICE_PAUSED));
  EXPECT_EQ(KeldMgr({"-stop"}),
            "The current state of the KeldCache service is Running\nThe current state of the Velqor.SQL "
            "(transactional) service is Paused\nCannot stop the KeldCache because the Velqor.SQL (transactional) "
            "service is not stopped.  All Velqor KORDB services must first be stopped.\n");
  // A database service that is not installed is passed over without a line, so the output names
  // only the relational one. With that one stopped, the stop goes through.
  RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Services\\Velqor.SQL (transactional)");
  ASSERT_TRUE(vqwin::set_service_record(u"Velqor.SQL (relational)", SERVICE_STOPPED));
  EXPECT_EQ(KeldMgr({"-stop"}),
            "The current state of the KeldCache service is Running\nThe current state of the Velqor.SQL (relational) "
            "service is Stopped\nThe KeldCache is stopping.  Please wait...\nThe KeldCache was stopped "
            "successfully.\n");
}

// Boot() is left out on purpose. The output is the same as for a disabled service, so the status
// is read as well to show that the command did not turn the machine on.
TEST_F(KeldMgrTest, WithTheMachineOffAStartDoesNothing) {
  EXPECT_EQ(KeldMgr({"-start"}), kStartWhileStopped);
  std::string status;
  root_.Ctl("status", &status);
  EXPECT_EQ(status, "off\n");
}

TEST_F(KeldMgrTest, FailuresAreReportedAsMessages) {
  // Takes away the service's whole key, so the service itself is unknown (1060), unlike the query
  // test, where only "Start" is missing.
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, kKeldCacheKey.c_str());
  RegDeleteKeyW(HKEY_LOCAL_MACHINE, kKeldCacheKey.c_str());
  EXPECT_EQ(KeldMgr({"-query"}), "The KeldCache is not installed.\nThe service is not installed. (1060)\n");
  EXPECT_EQ(KeldMgr({"-start"}), "The KeldCache is not installed.\nThe service is not installed. (1060)\n");
  if (::geteuid() != 0) GTEST_SKIP() << "another uid needs root";
  // Opened before the change of user, so the other user writes to a stream that already exists and
  // needs no right to create a file.
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(HostRoot::AsOtherUser([out] {
              const char* arguments[] = {"keldmgr", "-query"};
              return RunKeldMgr(2, arguments, out);
            }),
            0);
  // Writing left the position at the end, so it goes back to the start before reading. At most
  // 4096 bytes are read, and the resize cuts the string to what arrived.
  std::rewind(out);
  std::string text(4096, '\0');
  text.resize(std::fread(text.data(), 1, text.size(), out));
  std::fclose(out);
  // The command goes on after the service manager refuses it (5). The next step then works with an
  // invalid handle, so "not installed" comes with error 6 here, not 1060.
  EXPECT_EQ(text,
            "Could not open the SC Manager.\nThe caller lacks the rights for this request. (5)\nThe KeldCache is not "
            "installed.\nThe handle is not valid. (6)\n");
}

TEST_F(KeldMgrTest, JapaneseTranscriptsUseTheJapaneseTables) {
  Boot();
  // Overrides the fixture's C.UTF-8 until the end of the test.
  Locale japanese("ja_JP.UTF-8");
  const std::string query = KeldMgr({"-query"});
  EXPECT_EQ(query, FormatMsgId(10, {u"Running", u"Enabled", u"KeldCache"}));
  EXPECT_EQ(query, "KeldCache の現在の状態は Running です。\nKeldCache のスタートアップモードは Enabled です。\n");
  // The output is two messages in a row: 43 takes the name and then the state, 4 only the name.
  EXPECT_EQ(KeldMgr({"-START"}), FormatMsgId(43, {u"KeldCache", u"Running"}) + FormatMsgId(4, {u"KeldCache"}));
  const std::string help = KeldMgr({});
  EXPECT_TRUE(vqwin::is_valid_utf8(help));
  EXPECT_TRUE(help.starts_with("KELDMGR.EXE - Velqor KORDB Keld I/O Manager\n\nSyntax: keldmgr -query"));
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, kKeldCacheKey.c_str());
  RegDeleteKeyW(HKEY_LOCAL_MACHINE, kKeldCacheKey.c_str());
  // The system's error text follows the locale too, while the internal error of FormatMsgId keeps
  // its English text.
  EXPECT_EQ(KeldMgr({"-query"}), FormatMsgId(8, {u"KeldCache"}) + "サービスがインストールされていません。 (1060)\n");
}

TEST_F(KeldMgrTest, TheCacheRefusesANewerSystem) {
  // Written before the boot, and opening the stream empties the file, so all the machine's
  // settings are given again and not just the version.
  std::ofstream(root_.path() + "/ksim/machine.conf") << "profile=standard\nclock=real\nvcpus=2\nversion=6.2\n";
  std::string report;
  // The boot as a whole succeeds; only the driver fails, with 0xC00000BB (STATUS_NOT_SUPPORTED) in
  // the report.
  ASSERT_EQ(root_.Ctl("boot", &report), 0);
  EXPECT_NE(report.find("KeldCache: 0xC00000BB"), std::string::npos) << report;
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  SC_HANDLE cache = OpenServiceW(manager, u"KeldCache", SERVICE_ALL_ACCESS);
  // A marker value, so that the check below proves StartServiceW set the error itself. The
  // driver's status arrives there as its Win32 counterpart, ERROR_NOT_SUPPORTED.
  SetLastError(0xdeadbeef);
  EXPECT_FALSE(StartServiceW(cache, 0, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
  CloseServiceHandle(cache);
  CloseServiceHandle(manager);
}

TEST_F(KeldMgrTest, TheProgramPrintsTheSameAndAnswersZero) {
  Boot();
  std::string out;
  EXPECT_EQ(HostRoot::Run(KELDMGR_PROGRAM, "-query", &out), 0);
  EXPECT_EQ(out, kRunningEnabled);
  EXPECT_EQ(HostRoot::Run(KELDMGR_PROGRAM, "-bogus", &out), 0);
  EXPECT_EQ(out, "Invalid syntax.  Try keldmgr -h\n");
  // The empty command line passes no argument at all, hence the help and not the syntax error that
  // KeldMgr({""}) gets.
  EXPECT_EQ(HostRoot::Run(KELDMGR_PROGRAM, "", &out), 0);
  EXPECT_EQ(out, kHelp);
}

}  // namespace
}  // namespace keld::mgr
