// The vqreg command, run as separate processes over the test's own root, and the
// REGEDIT4 text it reads and writes.
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/win32/regedit_text.h"
#include "platform/win32/registry.h"
#include "platform/win32/testing/child_process.h"
#include "platform/win32/testing/host_files.h"
#include "platform/win32/testing/temp_root.h"


namespace {

using namespace std::string_literals;
using ::testing::HasSubstr;

using vqwin::testing::read_file;

// One vqreg process, started without a shell, its output in files of `folder`; stopped
// when the object goes if it still runs.
class Child {
 public:
  // Members are initialised in the order they are declared, so the serial number is raised first
  // and both paths are ready when the process starts. The third child of process 812 writes
  // out-812-3 and err-812-3, which keeps children that run at once, or one after another, out of
  // each other's files.
  Child(const std::vector<std::string>& args, const std::string& folder)
      : tag_(std::to_string(getpid()) + "-" + std::to_string(++serial_)),
        out_(folder + "/out-" + tag_),
        err_(folder + "/err-" + tag_),
        process_(vqwin::testing::program_folder() + "/vqreg", args, out_, err_) {
    // An EXPECT, since a fatal ASSERT cannot be used in a constructor. The object is then still
    // built, and the caller goes on to wait().
    EXPECT_TRUE(process_.started()) << "cannot start vqreg: " << std::strerror(process_.spawn_error());
  }

  // The exit status; -1 when it had to be killed after 60 s.
  int wait() { return process_.wait(); }
  // Reads the file anew at each call, so the text is complete only once wait() has returned.
  std::string out() const { return read_file(out_); }
  std::string err() const { return read_file(err_); }

 private:
  // Counts over all Child objects of this test process. It has no lock, so children are to be made
  // from one thread.
  static inline int serial_ = 0;
  // These stay declared before process_, whose constructor is given both paths.
  const std::string tag_, out_, err_;
  vqwin::testing::HostChild process_;
};

// The outcome of a finished child: its exit status, or -1 for a killed one, with all it wrote.
struct Result {
  int status;
  std::string out, err;
};

class VqregTest : public ::testing::Test {
 protected:
  // Waits before it reads the two files, as text read earlier could be cut short. Any status is
  // accepted here, so calls that should fail go through run() and the others through ok().
  Result run(const std::vector<std::string>& args) {
    Child child(args, files_);
    int status = child.wait();
    return Result{status, child.out(), child.err()};
  }

  // Shows the child's stderr when the status is not 0. It has to be an EXPECT because ASSERT works
  // only in functions that return void; the test goes on with the result of the failed call.
  Result ok(const std::vector<std::string>& args) {
    Result r = run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    return r;
  }

  // Makes one folder level only, so the root must exist by now; it does, as root_ is a member and
  // is built before SetUp runs.
  void SetUp() override { std::filesystem::create_directory(files_); }

  // Declared before files_, whose initialiser asks it for the path.
  vqwin::testing::TempRoot root_;
  // Output of the children; stays while a test swaps to another root.
  std::string files_ = root_.path() + "/files";
};

// The second process spells key and value in other letter case, so this also holds that names are
// matched without regard to case.
TEST_F(VqregTest, AValueSetByOneProcessIsReadByTheNext) {
  ok({"set", "HKLM", "SOFTWARE\\T", "N", "dword", "7"});
  Result r = ok({"get", "HKLM", "software\\t", "n"});
  EXPECT_EQ(r.out, "7\n");
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(std::filesystem::exists(root_.path() + "/registry.db"));
}

// Goes both ways: this process reads what a child stored, then a child reads what this process
// stored.
TEST_F(VqregTest, ProcessesAndThisProcessShareTheStore) {
  ok({"set", "HKCU", "Software\\Shared", "FromChild", "sz", "child"});
  HKEY key;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"software\\shared", 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
  // Reading stops at the first zero unit, so the comparison also needs the child to have stored
  // the terminator. "child" with its zero takes 12 of the 32 bytes.
  WCHAR text[16];
  // The size is in bytes, not in characters.
  DWORD size = sizeof text;
  ASSERT_EQ(RegQueryValueExW(key, u"fromchild", nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size), 0);
  EXPECT_EQ(std::u16string(text), u"child");
  DWORD v = 12;
  ASSERT_EQ(RegSetValueExW(key, u"FromParent", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4), 0);
  RegCloseKey(key);
  EXPECT_EQ(ok({"get", "HKEY_CURRENT_USER", "SOFTWARE\\SHARED", "FROMPARENT"}).out, "12\n");
}

TEST_F(VqregTest, ProcessesWritingAtOnceAllSucceed) {
  constexpr int kWriters = 6;
  // All children are started before the first wait, so that their writes can overlap; waiting
  // inside the loop would run them one by one. The pointers keep each Child in place while the
  // vector grows.
  std::vector<std::unique_ptr<Child>> children;
  for (int i = 0; i < kWriters; ++i) {
    children.push_back(std::make_unique<Child>(
        std::vector<std::string>{"set", "HKLM", "Software\\Busy", "v" + std::to_string(i), "dword", std::to_string(i)},
        files_));
  }
  for (auto& c : children) EXPECT_EQ(c->wait(), 0) << c->err();
  // An exit status of 0 does not show that a value survived the other writers, so v0 to v5 are
  // each read back from the key they share.
  for (int i = 0; i < kWriters; ++i) {
    EXPECT_EQ(ok({"get", "HKLM", "Software\\Busy", "v" + std::to_string(i)}).out, std::to_string(i) + "\n");
  }
}

// One row of the table below. `what` becomes part of the test's name, so it has to be unique and
// made of letters and digits.
struct Printed {
  const char* what;
  std::vector<std::string> set;  // TYPE DATA...
  std::string printed;
};

// WithParamInterface adds only the parameter; TestWithParam would bring in a second
// ::testing::Test base beside the one of VqregTest.
class VqregPrintTest : public VqregTest, public ::testing::WithParamInterface<Printed> {};

// Appends the row's TYPE and DATA to a fixed set command. DwordHex runs "set HKLM K v dword 0x1F",
// and get then prints 31.
TEST_P(VqregPrintTest, GetPrintsWhatSetStored) {
  std::vector<std::string> args{"set", "HKLM", "K", "v"};
  args.insert(args.end(), GetParam().set.begin(), GetParam().set.end());
  ok(args);
  EXPECT_EQ(ok({"get", "HKLM", "K", "v"}).out, GetParam().printed);
}

// The numbers are the largest of their types, 2^32-1 and 2^64-1. Binary input may mix commas,
// spaces and letter case, and comes back as lower-case digits without separators. A multi_sz
// prints one line for each item, so none gives no output at all, while an empty sz still gives its
// line end. The item "d|e" shows that a bar does not split items.
INSTANTIATE_TEST_SUITE_P(
    Types, VqregPrintTest,
    ::testing::Values(Printed{"Sz", {"sz", "h\xC3\xA9llo w\xC3\xB6rld"}, "h\xC3\xA9llo w\xC3\xB6rld\n"},
                      Printed{"EmptySz", {"sz", ""}, "\n"},
                      Printed{"ExpandSz", {"expand_sz", "%TEMP%\\x"}, "%TEMP%\\x\n"},
                      Printed{"Dword", {"dword", "4294967295"}, "4294967295\n"},
                      Printed{"DwordHex", {"dword", "0x1F"}, "31\n"},
                      Printed{"Qword", {"qword", "18446744073709551615"}, "18446744073709551615\n"},
                      Printed{"Binary", {"binary", "0a,FF 00"}, "0aff00\n"},
                      Printed{"EmptyBinary", {"binary", ""}, "\n"},
                      Printed{"MultiSz", {"multi_sz", "a", "b c", "d|e"}, "a\nb c\nd|e\n"},
                      Printed{"EmptyMultiSz", {"multi_sz"}, ""}),
    [](const auto& info) { return std::string(info.param.what); });

// The default value is the one with the empty name: set has to spell it as "", as DATA follows,
// while get may leave it out.
TEST_F(VqregTest, GetWithoutAValueNameReadsTheDefaultValue) {
  ok({"set", "HKCR", ".doc", "", "sz", "Word.Document"});
  EXPECT_EQ(ok({"get", "HKCR", ".DOC"}).out, "Word.Document\n");
}

// The value w goes without its key, then the tree at A\B goes with C below it. A itself must
// outlive both steps.
TEST_F(VqregTest, DeleteAndDeltree) {
  ok({"set", "HKLM", "A\\B\\C", "v", "dword", "1"});
  ok({"set", "HKLM", "A", "w", "dword", "2"});
  ok({"delete", "HKLM", "a", "W"});
  EXPECT_EQ(run({"get", "HKLM", "A", "w"}).status, 1);
  ok({"deltree", "HKLM", "a\\b"});
  Result r = run({"get", "HKLM", "A\\B\\C", "v"});
  // The exit status is 1 for a failed command; the Win32 error code, here 2, appears only in the
  // message.
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("not found (2)"));
  HKEY key;
  // Opened through the API, as A has no values left that a get could read.
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"A", 0, KEY_READ, &key), ERROR_SUCCESS);
  RegCloseKey(key);
}

// `message` is only a part of the expected stderr text, so paths and usage around it may vary.
struct BadCall {
  const char* what;
  std::vector<std::string> args;
  const char* message;
};

class VqregBadCallTest : public VqregTest, public ::testing::WithParamInterface<BadCall> {};

// Stores one good value first, so that a row such as MissingValue fails for its value name and not
// for a missing key. Errors must leave stdout empty, so that a caller reading it never takes a
// message for data.
TEST_P(VqregBadCallTest, FailsWithAMessage) {
  ok({"set", "HKLM", "Exists", "v", "dword", "1"});
  Result r = run(GetParam().args);
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("vqreg: "));
  EXPECT_THAT(r.err, HasSubstr(GetParam().message));
  EXPECT_EQ(r.out, "");
}

// Several rows sit just past a limit: 4294967296 is 2^32, one more than a dword holds; 256 letters
// are one more than a registry key name may have; "abc" leaves a hex digit without its pair.
// Numbers in brackets are Win32 error codes, and rows without one check the command's own wording.
INSTANTIATE_TEST_SUITE_P(
    Calls, VqregBadCallTest,
    ::testing::Values(BadCall{"NoCommand", {}, "usage"}, BadCall{"UnknownCommand", {"frob"}, "unknown command frob"},
                      BadCall{"UnknownRoot", {"get", "HKXX", "Exists", "v"}, "unknown root HKXX"},
                      BadCall{"MissingKey", {"get", "HKLM", "Nope", "v"}, "HKEY_LOCAL_MACHINE\\Nope: not found (2)"},
                      BadCall{"MissingValue", {"get", "HKLM", "Exists", "w"}, "not found (2)"},
                      BadCall{"TooFewArgs", {"get", "HKLM"}, "get takes ROOT KEY [VALUE]"},
                      BadCall{"UnknownType", {"set", "HKLM", "K", "v", "float", "1"}, "unknown type float"},
                      BadCall{"NotANumber", {"set", "HKLM", "K", "v", "dword", "12x"}, "not a dword number"},
                      BadCall{"Negative", {"set", "HKLM", "K", "v", "dword", "-1"}, "not a dword number"},
                      BadCall{"TooBig", {"set", "HKLM", "K", "v", "dword", "4294967296"}, "not a dword number"},
                      BadCall{"OddHex", {"set", "HKLM", "K", "v", "binary", "abc"}, "two hex digits"},
                      BadCall{"TwoTexts", {"set", "HKLM", "K", "v", "sz", "a", "b"}, "takes one DATA"},
                      BadCall{"EmptyItem", {"set", "HKLM", "K", "v", "multi_sz", "a", ""}, "cannot be empty"},
                      BadCall{"LongName", {"set", "HKLM", std::string(256, 'k'), "v", "dword", "1"},
                              "invalid parameter (87)"},
                      BadCall{"LeadingBackslash", {"get", "HKLM", "\\Exists", "v"}, "bad key path (161)"},
                      BadCall{"MissingValueDelete", {"delete", "HKLM", "Exists", "w"}, "not found (2)"},
                      BadCall{"DeltreeRoot", {"deltree", "HKLM", ""}, "needs a key below the root"},
                      BadCall{"ExportMissing", {"export", "HKLM", "Nope"}, "no key HKEY_LOCAL_MACHINE\\Nope"},
                      BadCall{"ImportMissing", {"import", "/no/such/file.reg"}, "cannot read /no/such/file.reg"}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(VqregTest, AStoreOthersCanWriteIsRefused) {
  // The mode of the root folder alone is changed; no store file has been made yet.
  ASSERT_EQ(chmod(root_.path().c_str(), 0777), 0);
  Result r = run({"get", "HKLM", "K", "v"});
  // Put back before the checks, so the folder is open to others only while the child runs.
  chmod(root_.path().c_str(), 0700);
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("refusing the registry store"));
  EXPECT_THAT(r.err, HasSubstr("can be written by group or others"));
  EXPECT_THAT(r.err, HasSubstr("access denied (5)"));
}

// Values of every kind, with names that REGEDIT4 has to escape or encode.
void fill_fixture() {
  // An ASSERT in here leaves only this function, or only the lambda it stands in; the calling test
  // runs on.
  HKEY key;
  // The key name ends in ], the character that also closes a section line, so a reader that stops
  // at the first ] would cut it. Missing parent keys are made on the way.
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Fixture\\\u00DCn\u00EFc\u00F6de \u65E5\u672C]", 0, nullptr,
                            0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            0);
  // Stores exactly the bytes of `data`, without adding a terminator. That is how "Short dword"
  // gets two bytes instead of four and "Empty binary" none.
  auto set = [&](const char16_t* name, DWORD type, const std::string& data) {
    ASSERT_EQ(RegSetValueExW(key, name, 0, type, reinterpret_cast<const BYTE*>(data.data()),
                             static_cast<DWORD>(data.size())),
              0);
  };
  // Turns UTF-16 units into their bytes, two for each. The texts are ""s literals because a plain
  // literal would end at its first \0, losing the written terminators and the zero inside "Inner
  // zero".
  auto wide = [](std::u16string s) { return std::string(reinterpret_cast<const char*>(s.data()), s.size() * 2); };
  set(u"", REG_SZ, wide(u"default\0"s));
  set(u"@", REG_SZ, wide(u"not the default\0"s));
  set(u"\u540D\u524D \"quoted\" \\back\\", REG_SZ, wide(u"C:\\Program Files\\\u00E9\"x\"\0"s));
  set(u"Lines", REG_SZ, wide(u"one\r\ntwo\0"s));
  set(u"Lone", REG_SZ, wide(u"a\xD800z\0"s));
  set(u"Inner zero", REG_SZ, wide(u"a\0b\0"s));
  set(u"Emoji", REG_SZ, wide(u"\U0001F600\0"s));
  set(u"Expand", REG_EXPAND_SZ, wide(u"%SystemRoot%\\\u00E9\0"s));
  set(u"Multi", REG_MULTI_SZ, wide(u"one\0\u00E9\0three\0\0"s));
  set(u"Dword", REG_DWORD, "\x78\x56\x34\x12"s);
  set(u"Short dword", REG_DWORD, "\x01\x02"s);
  set(u"Qword", REG_QWORD, "\x01\x02\x03\x04\x05\x06\x07\x08"s);
  set(u"Binary", REG_BINARY, std::string(200, '\xAB'));
  set(u"Empty binary", REG_BINARY, ""s);
  set(u"None", REG_NONE, "\x00\x01"s);
  set(u"Odd type", 0x1234, "odd"s);
  // Closed here because the next call puts another handle into the same variable.
  RegCloseKey(key);
  // Makes two keys without values, Empty and Deeper, which must appear as sections of their own.
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Fixture\\Empty\\Deeper", 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &key, nullptr),
            0);
  RegCloseKey(key);
}

TEST_F(VqregTest, ExportThenImportIntoAnEmptyRootGivesTheSameExport) {
  fill_fixture();
  // The file lies in the first root's folder, which root_ keeps in place, so it can still be read
  // after the swap to the other root.
  std::string file = files_ + "/fixture.reg";
  // Asked for in lower case; the text is expected in the case the key was created with.
  ok({"export", "HKLM", "software\\fixture", "-o", file});
  std::string first = read_file(file);
  // The literal is split because a hex escape takes every hex digit that follows: "\xAFc" would be
  // read as one number, and so would "\xB6de".
  EXPECT_THAT(first, HasSubstr("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Fixture\\\xC3\x9Cn\xC3\xAF" "c\xC3\xB6" "de "));
  // Quotes and backslashes are escaped with a backslash, in names as well as in data.
  EXPECT_THAT(first, HasSubstr("\"\xE5\x90\x8D\xE5\x89\x8D \\\"quoted\\\" \\\\back\\\\\"=\"C:\\\\Program Files\\\\"));
  // The bytes 78 56 34 12 are a little-endian number, so the text shows 12345678.
  EXPECT_THAT(first, HasSubstr("\"Dword\"=dword:12345678\n"));
  EXPECT_THAT(first, HasSubstr("\"Binary\"=hex:ab,ab,"));
  EXPECT_EQ(ok({"export", "HKLM", "software\\fixture"}).out, first);  // stdout gives the same text

  vqwin::testing::TempRoot empty;  // KORDB_ROOT now names a fresh root
  // The import has only the text to work from, as the new root holds none of the keys.
  ok({"import", file});
  std::string file2 = files_ + "/again.reg";
  ok({"export", "HKLM", "SOFTWARE\\Fixture", "-o", file2});
  EXPECT_EQ(read_file(file2), first);

  // The odd texts came through unchanged, not only their text form.
  HKEY key;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Fixture\\\u00DCn\u00EFc\u00F6de \u65E5\u672C]", 0, KEY_READ,
                          &key),
            0);
  // Eight units are enough: a, the lone surrogate, z and the terminator take 8 bytes, so size / 2
  // gives 4 units.
  WCHAR buf[8];
  DWORD size = sizeof buf, type = 0;
  ASSERT_EQ(RegQueryValueExW(key, u"Lone", nullptr, &type, reinterpret_cast<BYTE*>(buf), &size), 0);
  EXPECT_EQ(type, REG_SZ);
  // Built from the returned size, not up to the first zero, so the terminator is compared as well.
  EXPECT_EQ(std::u16string(buf, size / 2), u"a\xD800z\0"s);
  RegCloseKey(key);
}

TEST_F(VqregTest, ImportAppliesDeletions) {
  ok({"set", "HKCU", "Old\\Tree", "v", "dword", "1"});
  ok({"set", "HKCU", "Keep", "gone", "dword", "1"});
  ok({"set", "HKCU", "Keep", "stays", "dword", "2"});
  std::string file = files_ + "/delete.reg";
  // The stream is a temporary, closed and flushed at the end of this statement, before the child
  // reads the file. The text uses CRLF, a comment, a short root name and a value continued on a
  // second line; its eight bytes 01,00,... are the little-endian qword 1.
  std::ofstream(file) << "REGEDIT4\r\n\r\n; remove the old tree\r\n[-HKEY_CURRENT_USER\\Old]\r\n\r\n"
                         "[HKCU\\Keep]\r\n\"gone\"=-\r\n\"new\"=hex(b):01,00,00,00,\\\r\n  00,00,00,00\r\n";
  ok({"import", file});
  EXPECT_EQ(run({"get", "HKCU", "Old\\Tree", "v"}).status, 1);
  EXPECT_EQ(run({"get", "HKCU", "Keep", "gone"}).status, 1);
  // A section adds to a key that exists; values it does not name are kept.
  EXPECT_EQ(ok({"get", "HKCU", "Keep", "stays"}).out, "2\n");
  EXPECT_EQ(ok({"get", "HKCU", "Keep", "new"}).out, "1\n");
}

TEST_F(VqregTest, AnImportThatFailsAtItsLastLineChangesNothing) {
  ok({"set", "HKCU", "Old\\Tree", "v", "dword", "1"});
  ok({"set", "HKCU", "Keep", "gone", "dword", "1"});
  ok({"set", "HKCU", "Keep", "stays", "sz", "before"});
  // An empty KEY exports the whole root, so a change anywhere below HKCU would show in the later
  // comparison.
  std::string before = ok({"export", "HKCU", ""}).out;
  std::string file = files_ + "/broken.reg";
  std::ofstream(file) << "REGEDIT4\n\n[-HKEY_CURRENT_USER\\Old]\n\n[HKEY_CURRENT_USER\\Keep]\n\"gone\"=-\n"
                         "\"stays\"=\"after\"\n\n[HKEY_CURRENT_USER\\New\\Deeper]\n\"n\"=dword:00000002\n"
                         "\"last\"=dword:123456789\n";
  Result r = run({"import", file});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("vqreg: " + file + ": import failed at line 11: dword: takes 1 to 8 hex digits; "
                               "nothing was imported"));
  // Covers all four steps at once: the old tree and value are back, "stays" is still "before", and
  // New was not made.
  EXPECT_EQ(ok({"export", "HKCU", ""}).out, before);
}

// `says` is how the message shows the name, with line breaks written as <LF> and <CR>.
struct UnwritableName {
  const char* what;
  std::string key, value;
  const char* says;
};

class VqregUnwritableNameTest : public VqregTest, public ::testing::WithParamInterface<UnwritableName> {};

// The key T must be missing even in the rows where only the value name is bad, so both names have
// to be checked before any key is made.
TEST_P(VqregUnwritableNameTest, SetRefusesANameRegedit4CannotWrite) {
  const UnwritableName& c = GetParam();
  Result r = run({"set", "HKLM", c.key, c.value, "dword", "1"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr(c.says));
  EXPECT_THAT(r.err, HasSubstr("holds a line break, which REGEDIT4 text cannot write"));
  HKEY key;
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"T", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND) << "nothing was made";
}

INSTANTIATE_TEST_SUITE_P(
    Names, VqregUnwritableNameTest,
    ::testing::Values(UnwritableName{"ValueLf", "T", "a\nb", "the value name \"a<LF>b\""},
                      UnwritableName{"ValueCr", "T", "a\rb", "the value name \"a<CR>b\""},
                      UnwritableName{"KeyLf", "T\\x\ny", "v", "the key name \"T\\x<LF>y\""},
                      UnwritableName{"KeyCrLf", "T\r\n", "v", "the key name \"T<CR><LF>\""}),
    [](const auto& info) { return std::string(info.param.what); });

// The tree is built through the API, since the set command refuses such names.
TEST_F(VqregTest, ExportWritesAllButTheNamesWithLineBreaksAndNamesEach) {
  HKEY t, sub;
  auto set = [](HKEY key, const char16_t* name) {
    DWORD v = 7;
    ASSERT_EQ(RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4), ERROR_SUCCESS);
  };
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"T", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &t, nullptr), 0);
  set(t, u"a");
  set(t, u"bad\nvalue");
  set(t, u"z");
  // One call makes both the key with the line break and Below; sub is Below, so the value v lies
  // under the part that is left out.
  ASSERT_EQ(RegCreateKeyExW(t, u"Bad\r\nKey\\Below", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr), 0);
  set(sub, u"v");
  RegCloseKey(sub);
  ASSERT_EQ(RegCreateKeyExW(t, u"Good", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr), 0);
  set(sub, u"v");
  RegCloseKey(sub);

  std::string file = files_ + "/partial.reg";
  // The file is written although the status is 1, so a script can tell a partial export from a
  // whole one.
  Result r = run({"export", "HKLM", "T", "-o", file});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("vqreg: left out the value \"bad<LF>value\" of HKEY_LOCAL_MACHINE\\T: its name holds "
                               "a line break"));
  EXPECT_THAT(r.err, HasSubstr("vqreg: left out the key HKEY_LOCAL_MACHINE\\T\\Bad<CR><LF>Key and everything below "
                               "it: its name holds a line break"));
  // One value and one key: the subtree counts once, without Below and its value.
  EXPECT_THAT(r.err, HasSubstr("2 left out"));
  std::string partial = read_file(file);

  // The text is what the tree without those two gives.
  ASSERT_EQ(RegDeleteValueW(t, u"bad\nvalue"), ERROR_SUCCESS);
  // Removes the same two entries from the store, so that a full export can serve as the expected
  // text instead of a copy written by hand.
  ASSERT_EQ(RegDeleteTreeW(t, u"Bad\r\nKey"), ERROR_SUCCESS);
  RegCloseKey(t);
  Result whole = ok({"export", "HKLM", "T"});
  EXPECT_EQ(partial, whole.out);
  EXPECT_THAT(partial, HasSubstr("[HKEY_LOCAL_MACHINE\\T\\Good]\n\"v\"=dword:00000007\n"));
}

TEST_F(VqregTest, ACopyOfRegistryDbAloneHoldsWhatEachChangeMade) {
  std::string file = files_ + "/add.reg";
  std::ofstream(file) << "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Imported]\n\"i\"=dword:00000003\n";
  // The order matters: delete and deltree need what the first two rows stored.
  const std::vector<std::vector<std::string>> changes = {
      {"set", "HKLM", "A\\B", "v", "sz", "first"},
      {"set", "HKLM", "A", "w", "dword", "2"},
      {"import", file},
      {"delete", "HKLM", "A", "w"},
      {"deltree", "HKLM", "A\\B"},
  };
  for (const auto& change : changes) {
    ok(change);
    // Taken before the copy exists, because after that the children work on the copy's root.
    std::string live = ok({"export", "HKLM", ""}).out;
    vqwin::testing::TempRoot copy;  // KORDB_ROOT names the copy until the end of this turn
    // Only this file is copied, so a change still held in another file beside it would be missing
    // from the second export.
    std::filesystem::copy_file(root_.path() + "/registry.db", copy.path() + "/registry.db");
    ASSERT_EQ(chmod((copy.path() + "/registry.db").c_str(), 0600), 0);
    EXPECT_EQ(ok({"export", "HKLM", ""}).out, live) << "after " << change[0];
  }
}

// `error` is a part of the expected message; some rows include the line number, others only the
// reason.
struct BadText {
  const char* what;
  std::string text;
  const char* error;
};

class RegeditImportErrorTest : public ::testing::TestWithParam<BadText> {
 protected:
  // The import runs in this process, so it too needs a root of its own to work on.
  vqwin::testing::TempRoot root_;
};

// Any code but ERROR_SUCCESS will do, as what tells the rows apart is the message.
TEST_P(RegeditImportErrorTest, NamesTheLineAndTheReason) {
  std::string error;
  EXPECT_NE(vqwin::import_regedit4(GetParam().text, error), ERROR_SUCCESS);
  EXPECT_THAT(error, HasSubstr(GetParam().error));
}

// In BadEscape the text holds a backslash and the letter n, not a line break, and that escape is
// refused. BigEndian is well-formed text whose type 5 is turned down with a Win32 code, unlike the
// rows that fail on their syntax.
INSTANTIATE_TEST_SUITE_P(
    Texts, RegeditImportErrorTest,
    ::testing::Values(
        BadText{"NoHeader", "[HKEY_LOCAL_MACHINE\\X]\n", "first line must be REGEDIT4"},
        BadText{"Version5", "Windows Registry Editor Version 5.00\n", "first line must be REGEDIT4"},
        BadText{"ValueFirst", "REGEDIT4\n\"v\"=\"x\"\n", "line 2: a value outside a key section"},
        BadText{"UnknownRoot", "REGEDIT4\n[HKEY_USERS\\X]\n", "line 2: unknown root key HKEY_USERS"},
        BadText{"Unclosed", "REGEDIT4\n[HKLM\\X\n", "must end with ]"},
        BadText{"BadEscape", "REGEDIT4\n[HKLM\\X]\n\"v\"=\"a\\nb\"\n", "line 3: a text must be quoted"},
        BadText{"BadDword", "REGEDIT4\n[HKLM\\X]\n\"v\"=dword:123456789\n", "dword: takes 1 to 8 hex digits"},
        BadText{"BadHex", "REGEDIT4\n[HKLM\\X]\n\"v\"=hex:1,2,xyz\n", "bytes of two hex digits"},
        BadText{"BadHexType", "REGEDIT4\n[HKLM\\X]\n\"v\"=hex(q):00\n", "hex: or hex(type): expected"},
        BadText{"OpenContinuation", "REGEDIT4\n[HKLM\\X]\n\"v\"=hex:00,\\\n", "ends with \\ on the last line"},
        BadText{"BigEndian", "REGEDIT4\n[HKLM\\X]\n\"v\"=hex(5):00,00,00,01\n", "invalid parameter (87)"},
        BadText{"Junk", "REGEDIT4\n[HKLM\\X]\nv=1\n", "line 3: cannot read this line"},
        BadText{"NoValue", "REGEDIT4\n[HKLM\\X]\n\"v\"=\n", "a value is missing after ="},
        BadText{"DeleteRoot", "REGEDIT4\n[-HKLM]\n", "a whole root cannot be deleted"}),
    [](const auto& info) { return std::string(info.param.what); });

}  // namespace
