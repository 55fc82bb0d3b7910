/*
 * Runs the process calls against real child processes and checks exit codes, last-error values and
 * what the child received. Most tests build a Windows command line for the helper program
 * process_child, whose first argument picks what it does, start it through ApiChild, and compare
 * the result of finish() or a file the child wrote. Files and folders that a test needs live under
 * a TempRoot. The later tests open processes by id, read a process's owner and wait on several
 * handles at once. Last-error is set to a marker before a call, so its value afterwards tells
 * whether the call changed it.
 */
#include "platform/win32/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32/command_line.h"
#include "platform/win32/events.h"
#include "platform/win32/handle_table.h"
#include "platform/win32/path_map.h"
#include "platform/win32/testing/child_process.h"
#include "platform/win32/testing/host_files.h"
#include "platform/win32/testing/scoped_handle.h"
#include "platform/win32/testing/temp_root.h"
#include "platform/win32/utf.h"
#include "platform/win32/waits.h"

namespace vqwin {
namespace {

// Marker stored as last-error before a call: still there after a success, it shows the call left
// last-error alone; replaced after a failure, it shows the call set the error itself.
constexpr DWORD kUntouched = 0xdeadbeef;

using testing::ApiChild;
using testing::program_folder;
using testing::read_file;

// The child program in Windows form, as the system names programs.
std::u16string child_path(bool with_exe = true) {
  // The host file has no extension, so the default form also exercises the retry in find_program:
  // "process_child.exe" is tried first, then the name with its last four characters cut off.
  return windows_path(program_folder() + "/process_child") + (with_exe ? u".exe" : u"");
}

// Builds a line whose first token is the child's full path, so starting it needs no folder search.
// The joined result is dereferenced unchecked, so pass only arguments that join_command_line can
// express.
std::u16string command(std::initializer_list<std::u16string> args) {
  std::vector<std::u16string> all{child_path()};
  all.insert(all.end(), args);
  return *join_command_line(all);
}

TEST(ProcessTest, ChildGetsQuotedArgumentsAndItsExitCodeComesBack) {
  testing::TempRoot root;
  std::string out = root.path() + "/args.out";
  // Written by hand rather than with command(), so the splitting is tested apart from the joining.
  // By the Windows rules \" gives a plain quote, two backslashes before a closing quote give one,
  // backslashes before any other character stay as they are, and "" is an empty argument.
  std::u16string line = child_path() + u" args " + to_utf16(out) +
                        u" \"a b\" c\\\"d \"e\\\\\" f\\\\\\\\g \"\" \"\u00e9t\u00e9\" \"%PATH%\" ;|&$(x)";
  ApiChild child;
  SetLastError(kUntouched);
  ASSERT_TRUE(child.start(nullptr, line)) << GetLastError();
  // A successful start must leave last-error alone, although the lookup of the program and folder
  // may fail at some steps on the way.
  EXPECT_EQ(GetLastError(), kUntouched);
  EXPECT_NE(child.info.hProcess, nullptr);
  EXPECT_NE(child.info.hThread, nullptr);
  EXPECT_NE(child.info.hThread, child.info.hProcess);
  EXPECT_NE(child.info.dwProcessId, 0u);
  EXPECT_EQ(GetProcessId(child.info.hProcess), child.info.dwProcessId);
  EXPECT_EQ(child.finish(), 0u);
  // No shell saw the line: its metacharacters and %NAME% arrive as written.
  std::string expected = std::string("a b") + '\0' + "c\"d" + '\0' + "e\\" + '\0' + "f\\\\\\\\g" + '\0' + '\0' +
                         "\xc3\xa9t\xc3\xa9" + '\0' + "%PATH%" + '\0' + ";|&$(x)" + '\0';
  // Each argument is followed by a NUL in the output, so the empty argument shows up as two NULs
  // in a row and cannot get lost unnoticed.
  EXPECT_EQ(read_file(out), expected);

  // 255 is the largest status that reaches the parent whole, since Linux passes on only the low 8
  // bits.
  for (DWORD code : {0u, 1u, 7u, 255u}) {
    ApiChild exiting;
    ASSERT_TRUE(exiting.start(nullptr, command({u"exit", to_utf16(std::to_string(code))})));
    EXPECT_EQ(exiting.finish(), code);
    // The thread handle is waitable like the process.
    EXPECT_EQ(WaitForSingleObject(exiting.info.hThread, 0), WAIT_OBJECT_0);
  }
}

TEST(ProcessTest, ApplicationNameIsMappedAndExeMayBeLeftOff) {
  // An application name with the ".exe" that the host file lacks, and the command line
  // giving argv[0] as the caller wants it.
  ApiChild by_name;
  std::u16string app = child_path(true);
  // With an application name given, "whatever.exe" is never looked up; it only fills argv[0], and
  // the child acts on "exit 3".
  ASSERT_TRUE(by_name.start(app.c_str(), u"whatever.exe exit 3")) << GetLastError();
  EXPECT_EQ(by_name.finish(), 3u);
  // Without a command line the application name is the whole command line.
  ApiChild app_only;
  ASSERT_TRUE(app_only.start(app.c_str(), u""));
  EXPECT_EQ(app_only.finish(), 100u);  // the child's answer to "no arguments"
  // A name without a folder is found beside the main program.
  ApiChild searched;
  // Only a null application turns the folder search on. Each folder is tried with
  // "process_child.exe" and then "process_child" before the next folder.
  ASSERT_TRUE(searched.start(nullptr, u"process_child.exe exit 5")) << GetLastError();
  EXPECT_EQ(searched.finish(), 5u);
}

TEST(ProcessTest, WaitTimesOutWhileRunningAndTerminateSetsTheCode) {
  ApiChild child;
  ASSERT_TRUE(child.start(nullptr, command({u"sleep"})));
  // Starts at 0 so that STILL_ACTIVE below can only come from the call.
  DWORD code = 0;
  SetLastError(kUntouched);
  EXPECT_TRUE(GetExitCodeProcess(child.info.hProcess, &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  EXPECT_EQ(WaitForSingleObject(child.info.hProcess, 10), WAIT_TIMEOUT);
  // The thread object hands its wait on to the process object, so it times out for as long as the
  // process runs.
  EXPECT_EQ(WaitForSingleObject(child.info.hThread, 0), WAIT_TIMEOUT);
  EXPECT_TRUE(TerminateProcess(child.info.hProcess, 42));
  EXPECT_EQ(GetLastError(), kUntouched);
  // The child died of SIGKILL, which alone would read as 128 + 9 = 137; the code stored by
  // TerminateProcess takes its place.
  EXPECT_EQ(child.finish(), 42u);
  // Once ended it cannot be terminated again.
  SetLastError(kUntouched);
  // The status has been taken by now, so terminate() refuses before it stores the new code; that
  // is why the code below is still 42 and not 1.
  EXPECT_FALSE(TerminateProcess(child.info.hProcess, 1));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(GetExitCodeProcess(child.info.hProcess, &code));
  EXPECT_EQ(code, 42u);
}

TEST(ProcessTest, DeathBySignalGivesANonZeroCode) {
  ApiChild child;
  ASSERT_TRUE(child.start(nullptr, command({u"abort"})));
  // No terminate code was stored, so the signal number shows through: 128 + 6 = 134.
  EXPECT_EQ(child.finish(), 128u + SIGABRT);
}

TEST(ProcessTest, EnvironmentBlockIsAllTheChildSees) {
  testing::TempRoot root;
  std::string out = root.path() + "/env.out";
  // The value holds a space and a second "=", so it arrives whole only if nothing splits the entry
  // again.
  std::u16string block = u"VQ_CHILD_VAR=h\u00e9llo w=rld";
  block += u'\0';
  // An entry that starts with "=" is skipped by parse_environment, and the entries around it must
  // survive that.
  block += u"=C:=C:\\ignored";
  block += u'\0';
  // The NUL before this one ends the last entry; this one makes the empty entry that ends the
  // block.
  block += u'\0';
  {
    ApiChild child;
    ASSERT_TRUE(child.start(nullptr, command({u"env", u"VQ_CHILD_VAR", to_utf16(out)}), CREATE_UNICODE_ENVIRONMENT,
                            block.data()));
    EXPECT_EQ(child.finish(), 0u);
    EXPECT_EQ(read_file(out), "h\xc3\xa9llo w=rld");
  }
  {
    ApiChild child;
    // The child still starts without PATH in its block, because command() names it by its full
    // path.
    ASSERT_TRUE(child.start(nullptr, command({u"env", u"PATH", to_utf16(out)}), CREATE_UNICODE_ENVIRONMENT,
                            block.data()));
    EXPECT_EQ(child.finish(), 3u);  // not in the block, so not set
  }
  {
    // An 8-bit block without the Unicode flag.
    std::string narrow = std::string("VQ_CHILD_VAR=narrow") + '\0' + '\0';
    ApiChild child;
    // With no flag the same pointer is read as 8-bit characters, and entries are copied without
    // conversion.
    ASSERT_TRUE(child.start(nullptr, command({u"env", u"VQ_CHILD_VAR", to_utf16(out)}), 0, narrow.data()));
    EXPECT_EQ(child.finish(), 0u);
    EXPECT_EQ(read_file(out), "narrow");
  }
  {
    // Without a block the child inherits ours.
    setenv("VQ_CHILD_VAR", "inherited", 1);
    ApiChild child;
    ASSERT_TRUE(child.start(nullptr, command({u"env", u"VQ_CHILD_VAR", to_utf16(out)})));
    EXPECT_EQ(child.finish(), 0u);
    EXPECT_EQ(read_file(out), "inherited");
    // Removed again so that later tests in this program do not inherit it.
    unsetenv("VQ_CHILD_VAR");
  }
}

TEST(ProcessTest, CurrentDirectoryIsMapped) {
  testing::TempRoot root;
  std::filesystem::create_directories(root.drive_c() + "/Work Dir");
  std::string out = root.path() + "/cwd.out";
  ApiChild child;
  // The folder was created as "Work Dir" but is asked for in lower case, so the path mapping has
  // to find it regardless of case.
  ASSERT_TRUE(child.start(nullptr, command({u"cwd", to_utf16(out)}), 0, nullptr, u"c:\\work dir")) << GetLastError();
  EXPECT_EQ(child.finish(), 0u);
  // Both sides are made canonical, since the temporary folder may be reached through a symbolic
  // link that the child's own answer has resolved.
  EXPECT_EQ(std::filesystem::canonical(read_file(out)), std::filesystem::canonical(root.drive_c() + "/Work Dir"));

  std::ofstream(root.drive_c() + "/file.txt") << "x";
  // A missing folder, a plain file and a drive with nothing behind it are all refused before
  // anything is spawned. Whatever error the mapping gave is replaced by ERROR_DIRECTORY.
  for (const WCHAR* bad : {u"C:\\missing", u"C:\\file.txt", u"Q:\\"}) {
    ApiChild refused;
    SetLastError(kUntouched);
    EXPECT_FALSE(refused.start(nullptr, command({u"exit", u"0"}), 0, nullptr, bad));
    EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);
  }
}

TEST(ProcessTest, ChildGetsOnlyTheStandardDescriptorsUnlessAsked) {
  int fd = open("/dev/null", O_RDONLY);  // inheritable: no close-on-exec
  // Closing in the child starts at descriptor 3, so a lower number would stay open and prove
  // nothing.
  ASSERT_GE(fd, 3);
  std::u16string number = to_utf16(std::to_string(fd));
  {
    ApiChild child;
    ASSERT_TRUE(child.start(nullptr, command({u"fd", number})));
    EXPECT_EQ(child.finish(), 1u);
  }
  {
    ApiChild child;
    // The final TRUE is inherit_handles, which leaves out the close step, so the same descriptor
    // is now open in the child.
    ASSERT_TRUE(child.start(nullptr, command({u"fd", number}), 0, nullptr, nullptr, TRUE));
    EXPECT_EQ(child.finish(), 0u);
  }
  {
    ApiChild child;
    ASSERT_TRUE(child.start(nullptr, command({u"fd", u"2"})));
    EXPECT_EQ(child.finish(), 0u);
  }
  close(fd);
}

TEST(ProcessTest, ProgramsThatCannotRunAreRefused) {
  testing::TempRoot root;
  // A file made by ofstream has no execute bit, so the spawn fails with EACCES.
  std::ofstream(root.drive_c() + "/data.exe") << "not a program";
  std::ofstream(root.drive_c() + "/garbage") << "\x01\x02\x03\x04 no format";
  // The execute bit gets this file past the permission check, so the kernel looks at its content
  // and answers ENOEXEC instead of EACCES.
  chmod((root.drive_c() + "/garbage").c_str(), 0700);
  // A folder passes the lookup, which only asks whether the path exists; create_process turns it
  // away afterwards.
  std::filesystem::create_directories(root.drive_c() + "/folder.exe");
  struct Case {
    std::u16string line;
    DWORD error;
  };
  // The first two differ in the parent folder: it exists for missing.exe but not for x.exe. The
  // third has no folder and goes through the whole search. The last begins with an empty token,
  // which is refused before any lookup.
  const Case cases[] = {
      {u"C:\\missing.exe", ERROR_FILE_NOT_FOUND},
      {u"C:\\no\\such\\dir\\x.exe", ERROR_PATH_NOT_FOUND},
      {u"w64nosuchprogram.exe a b", ERROR_FILE_NOT_FOUND},
      {u"C:\\data.exe", ERROR_ACCESS_DENIED},  // no execute bit
      {u"C:\\folder.exe", ERROR_ACCESS_DENIED},
      {u"C:\\garbage.exe", ERROR_BAD_EXE_FORMAT},
      {u"\"\" x", ERROR_FILE_NOT_FOUND},
  };
  for (const auto& c : cases) {
    ApiChild child;
    SetLastError(kUntouched);
    EXPECT_FALSE(child.start(nullptr, c.line)) << to_utf8(c.line).value_or("?");
    EXPECT_EQ(GetLastError(), c.error) << to_utf8(c.line).value_or("?");
  }
}

TEST(ProcessTest, BadArgumentsAreAnsweredNotFollowed) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  // A line that would start, so each refusal below comes from the one argument that is wrong.
  std::u16string line = command({u"exit", u"0"});
  SetLastError(kUntouched);
  EXPECT_FALSE(CreateProcessW(nullptr, nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  SetLastError(kUntouched);
  EXPECT_FALSE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &info));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  SetLastError(kUntouched);
  EXPECT_FALSE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  SetLastError(kUntouched);
  EXPECT_FALSE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr,
                              &startup, &info));
  EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
  startup.dwFlags = STARTF_USESTDHANDLES;
  SetLastError(kUntouched);
  EXPECT_FALSE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info));
  EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
  // A low surrogate with no high one before it has no UTF-8 form, so converting the arguments
  // fails after the program itself has been found.
  const WCHAR lone_surrogate[] = {u'x', 0xDC00, 0};
  std::u16string bad_arg = child_path() + u" args /dev/null " + lone_surrogate;
  // Cleared because the standard-handle flag is checked first and would answer
  // ERROR_NOT_SUPPORTED.
  startup.dwFlags = 0;
  SetLastError(kUntouched);
  EXPECT_FALSE(CreateProcessW(nullptr, bad_arg.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

  // Handles that are no process.
  HANDLE bad[] = {nullptr, reinterpret_cast<HANDLE>(uintptr_t{0x4444}), reinterpret_cast<HANDLE>(uintptr_t{3})};
  // The three calls set no error of their own for an unknown handle; ERROR_INVALID_HANDLE has to
  // come from the handle table's lookup.
  for (HANDLE handle : bad) {
    DWORD code = 0;
    SetLastError(kUntouched);
    EXPECT_FALSE(GetExitCodeProcess(handle, &code));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    SetLastError(kUntouched);
    EXPECT_FALSE(TerminateProcess(handle, 1));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    SetLastError(kUntouched);
    EXPECT_EQ(GetProcessId(handle), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  }
  ApiChild child;
  ASSERT_TRUE(child.start(nullptr, command({u"exit", u"0"})));
  SetLastError(kUntouched);
  // The handle must be a real one here, since it is checked before the pointer.
  EXPECT_FALSE(GetExitCodeProcess(child.info.hProcess, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // A thread handle is no process handle.
  DWORD code;
  SetLastError(kUntouched);
  // The handle is valid but names a different type of object, so the lookup for a process must
  // refuse it.
  EXPECT_FALSE(GetExitCodeProcess(child.info.hThread, &code));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(ProcessTest, CurrentProcessIsThePseudoHandle) {
  EXPECT_EQ(GetCurrentProcess(), reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)));
  EXPECT_EQ(GetCurrentProcessId(), static_cast<DWORD>(getpid()));
  EXPECT_EQ(GetProcessId(GetCurrentProcess()), static_cast<DWORD>(getpid()));
  DWORD code = 0;
  SetLastError(kUntouched);
  // The pseudo-handle is not in the handle table; the call answers for it directly, as a process
  // that asks about itself is still running.
  EXPECT_TRUE(GetExitCodeProcess(GetCurrentProcess(), &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  EXPECT_EQ(GetLastError(), kUntouched);
}

TEST(ProcessTest, ExitProcessEndsWithTheCode) {
  // EXPECT_EXIT runs the statement in a separate process, so the test program outlives both calls.
  EXPECT_EXIT(ExitProcess(9), ::testing::ExitedWithCode(9), "");
  EXPECT_EXIT(TerminateProcess(GetCurrentProcess(), 4), ::testing::ExitedWithCode(4), "");
}

TEST(ProcessTest, ClosingTheHandlesOfARunningChildLeavesNoZombie) {
  PROCESS_INFORMATION info{};
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  std::u16string line = command({u"exit", u"0"});
  // Called directly, not through ApiChild, because the test itself has to close both handles while
  // the child may still be running.
  ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info));
  pid_t pid = static_cast<pid_t>(info.dwProcessId);
  EXPECT_TRUE(CloseHandle(info.hThread));
  // The thread object shares ownership of the process object, so both handles must be closed
  // before the destructor can hand the child to a detached waiter.
  EXPECT_TRUE(CloseHandle(info.hProcess));
  // The child ends by itself; once reaped its pid is gone (a zombie would stay).
  auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Signal 0 sends nothing and only asks whether the pid exists, which holds for a zombie too. The
  // time limit keeps a child that is never reaped from hanging the test.
  while (kill(pid, 0) == 0 && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_NE(kill(pid, 0), 0);
  // Tells a pid that is gone from one that merely may not be signalled, which would give EPERM.
  EXPECT_EQ(errno, ESRCH);
}

TEST(ProcessTest, OtherChildrenOfTheProgramAreLeftToIt) {
  // Started before the API's child and ending at once, so its status is probably waiting to be
  // taken while the other child is reaped.
  testing::HostChild own([] { return 17; });
  ASSERT_TRUE(own.started());
  ApiChild child;
  ASSERT_TRUE(child.start(nullptr, command({u"exit", u"0"})));
  EXPECT_EQ(child.finish(), 0u);
  EXPECT_EQ(own.wait(), 17);  // still ours to reap
}

TEST(OpenProcessTest, AChildOpenedByItsIdIsItsOwnObject) {
  ApiChild child;
  ASSERT_TRUE(child.start(nullptr, command({u"sleep"})));
  testing::ScopedHandle opened = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, child.info.dwProcessId);
  ASSERT_TRUE(opened);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(opened, &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  // Killed behind the API's back, so no terminate code is stored and the result is 128 + 9 = 137.
  // Reading that through the opened handle shows it shares the child's object.
  ASSERT_EQ(kill(static_cast<pid_t>(child.info.dwProcessId), SIGKILL), 0);
  EXPECT_EQ(WaitForSingleObject(opened, 60000), WAIT_OBJECT_0);
  EXPECT_TRUE(GetExitCodeProcess(opened, &code));
  EXPECT_EQ(code, 128u + SIGKILL);
}

TEST(OpenProcessTest, AProcessWeDidNotStartEndsWithCodeZero) {
  // The pipe holds the other process in read() until the test writes a byte; without it the
  // STILL_ACTIVE check would race with its exit.
  int gate[2];
  ASSERT_EQ(pipe(gate), 0);
  testing::HostChild other([&] {
    char byte;
    // 17 means the byte arrived; a failed read or a closed pipe gives 1.
    return read(gate[0], &byte, 1) == 1 ? 17 : 1;
  });
  ASSERT_TRUE(other.started());
  testing::ScopedHandle opened = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, other.pid());
  ASSERT_TRUE(opened);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(opened, &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  ASSERT_EQ(write(gate[1], "x", 1), 1);
  EXPECT_EQ(WaitForSingleObject(opened, 60000), WAIT_OBJECT_0);
  EXPECT_TRUE(GetExitCodeProcess(opened, &code));
  // It really ended with 17, but an object for a process opened by id only watches the pidfd and
  // reports 0.
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(other.wait(), 17);  // its status stays with its parent
  close(gate[0]);
  close(gate[1]);
}

TEST(OpenProcessTest, AnUnusedIdIsAnInvalidParameter) {
  SetLastError(kUntouched);
  // Below INT_MAX, so it passes the range check, yet above the highest pid Linux hands out, so the
  // refusal comes from the system.
  EXPECT_EQ(OpenProcess(SYNCHRONIZE, FALSE, 0x7FFFFFF0), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(OpenProcessTest, TheOwnerOfAProcessIsRead) {
  // Compared with the effective uid, the second number on the "Uid:" line, not the real one.
  EXPECT_EQ(ProcessUid(static_cast<DWORD>(getpid())), geteuid());
  EXPECT_EQ(ProcessUid(0x7FFFFFF0), std::nullopt);
}

TEST(WaitForMultipleObjectsTest, TheKilledOneOfThreeChildrenIsAnswered) {
  ApiChild children[3];
  HANDLE handles[3];
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(children[i].start(nullptr, command({u"sleep"})));
    handles[i] = children[i].info.hProcess;
  }
  // A zero timeout only looks, which shows that none of the three had ended before the kill.
  EXPECT_EQ(WaitForMultipleObjectsEx(3, handles, FALSE, 0, FALSE), WAIT_TIMEOUT);
  ASSERT_EQ(kill(static_cast<pid_t>(children[1].info.dwProcessId), SIGKILL), 0);
  // The middle child is the one killed, so an answer that always named the first or last handle
  // would fail.
  EXPECT_EQ(WaitForMultipleObjectsEx(3, handles, FALSE, 60000, TRUE), WAIT_OBJECT_0 + 1);
}

TEST(WaitForMultipleObjectsTest, WhatCannotBeWaitedOnSideBySideIsRefused) {
  testing::TempRoot root;
  testing::ScopedHandle event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  testing::ScopedHandle named = CreateEventW(nullptr, FALSE, FALSE, u"vq-named");
  // 65 is one more than the 64 handles Windows allows in a single wait.
  std::vector<HANDLE> many(65, event.get());
  HANDLE with_named[2] = {event.get(), named.get()};
  struct Case {
    const char* what;
    DWORD count;
    const HANDLE* handles;
    BOOL wait_all;
  };
  // Each case breaks one rule: "none" still passes a valid array, and wait-all is refused even for
  // a single handle.
  for (Case c : {Case{"65 handles", 65, many.data(), FALSE}, Case{"none", 0, many.data(), FALSE},
                 Case{"wait-all", 1, many.data(), TRUE}, Case{"a named event", 2, with_named, FALSE}}) {
    SCOPED_TRACE(c.what);
    SetLastError(kUntouched);
    EXPECT_EQ(WaitForMultipleObjectsEx(c.count, c.handles, c.wait_all, 0, FALSE), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  }
}

}  // namespace
}  // namespace vqwin
