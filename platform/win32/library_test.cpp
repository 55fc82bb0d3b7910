/*
 * Exercises the module calls end to end on real shared libraries: a load yields a handle, the
 * handle yields export addresses and a path, and frees bring the load count back down. Loads count
 * for the whole process, so a test frees what it loaded; a load left open would keep a module
 * alive where a later test expects it closed. The fixtures must stand where the tests look:
 * libw64foo.so beside the test program, the loader and its neighbour in fixture_folder below it.
 */
#include "platform/win32/library.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/win32/path_map.h"
#include "platform/win32/testing/child_process.h"
#include "platform/win32/testing/temp_root.h"
#include "platform/win32/utf.h"

namespace vqwin {
namespace {

// Planted as the last error before a call. If it is still there afterwards, the call wrote no
// error; if a real code has replaced it, that code comes from this call and is no leftover of an
// earlier one.
constexpr DWORD kUntouched = 0xdeadbeef;

using testing::program_folder;

// The returned length, not a terminator, sets the size of the string, so a failed call (length 0)
// gives an empty string.
std::u16string file_name_of(HMODULE module) {
  WCHAR buffer[4096];
  DWORD n = GetModuleFileNameW(module, buffer, 4096);
  return std::u16string(buffer, n);
}

bool ends_with(const std::u16string& text, std::u16string_view suffix) { return text.ends_with(suffix); }

// Follows the load count through one module's life. Three LoadLibraryW calls make it 3, while the
// GetModuleHandleW calls in between add nothing; two frees leave 1, so the module is still found,
// and the third closes it.
TEST(LibraryTest, WindowsNameLoadsTheLinuxLibraryBesideTheCaller) {
  SetLastError(kUntouched);
  HMODULE foo = LoadLibraryW(u"w64foo.dll");
  ASSERT_NE(foo, nullptr) << GetLastError();
  EXPECT_EQ(GetLastError(), kUntouched);

  // An export address carries no type, so the cast has to match the function's real signature in
  // the fixture library.
  auto answer = reinterpret_cast<int (*)()>(GetProcAddress(foo, "w64foo_answer"));
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(), 42);
  // Exported data is looked up the same way as a function; the address is that of the int itself.
  auto* counter = reinterpret_cast<int*>(GetProcAddress(foo, "w64foo_counter"));
  ASSERT_NE(counter, nullptr);
  EXPECT_EQ(*counter, 7);
  EXPECT_EQ(GetLastError(), kUntouched);

  // Other spellings of the same module reach the same handle.
  HMODULE again = LoadLibraryW(u"W64FOO");
  EXPECT_EQ(again, foo);
  HMODULE by_file = LoadLibraryW(u"libw64foo.so");
  EXPECT_EQ(by_file, foo);
  EXPECT_EQ(GetModuleHandleW(u"w64foo.dll"), foo);
  EXPECT_EQ(GetModuleHandleW(u"W64Foo.DLL"), foo);

  std::u16string path = file_name_of(foo);
  // The path names the file that was really opened, not the "w64foo.dll" that was asked for.
  EXPECT_EQ(path, windows_path(program_folder() + "/libw64foo.so"));
  EXPECT_TRUE(ends_with(path, u"\\libw64foo.so"));

  EXPECT_TRUE(FreeLibrary(by_file));
  EXPECT_TRUE(FreeLibrary(again));
  EXPECT_EQ(GetModuleHandleW(u"w64foo.dll"), foo);  // one load is left
  EXPECT_TRUE(FreeLibrary(foo));
  SetLastError(kUntouched);
  EXPECT_EQ(GetModuleHandleW(u"w64foo.dll"), nullptr);  // the last load closed it
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  SetLastError(kUntouched);
  EXPECT_EQ(GetProcAddress(foo, "w64foo_answer"), nullptr);  // stale handle: answered, not followed
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
}

// The search starts from the module whose code makes the call. The test therefore hands
// LoadLibraryW to a function inside the loader library, which calls it from there; the same name
// asked for directly by the test has a different starting folder and is not found.
TEST(LibraryTest, NameWithoutFolderIsSearchedBesideTheCallingModuleFirst) {
  std::string folder = program_folder() + "/fixture_folder";
  std::u16string loader_path = windows_path(folder + "/libw64fixture_loader.so");
  HMODULE loader = LoadLibraryW(loader_path.c_str());
  ASSERT_NE(loader, nullptr) << GetLastError();
  using LoadFrom = void* (*)(HMODULE (*)(LPCWSTR), LPCWSTR);
  auto load_from = reinterpret_cast<LoadFrom>(GetProcAddress(loader, "fixture_loader_load"));
  ASSERT_NE(load_from, nullptr);

  // The neighbour sits only beside the loader: the tests' own load cannot find it.
  SetLastError(kUntouched);
  // Has to run before the neighbour is loaded through the loader, so that the failure shows the
  // plain search result.
  EXPECT_EQ(LoadLibraryW(u"w64fixture_neighbour.dll"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);

  auto* neighbour = static_cast<HMODULE>(load_from(&LoadLibraryW, u"w64fixture_neighbour.dll"));
  ASSERT_NE(neighbour, nullptr) << GetLastError();
  EXPECT_EQ(file_name_of(neighbour), windows_path(folder + "/libw64fixture_neighbour.so"));
  auto answer = reinterpret_cast<int (*)()>(GetProcAddress(neighbour, "fixture_neighbour_answer"));
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(), 7);

  // Next comes the main program's folder.
  auto* foo = static_cast<HMODULE>(load_from(&LoadLibraryW, u"w64foo.dll"));
  ASSERT_NE(foo, nullptr) << GetLastError();
  EXPECT_EQ(file_name_of(foo), windows_path(program_folder() + "/libw64foo.so"));

  // An explicit search set leaves the caller's folder out.
  SetLastError(kUntouched);
  // The neighbour is still loaded at this point, so the failure also shows that a module already
  // in memory does not answer for a name outside the chosen folders.
  EXPECT_EQ(LoadLibraryExW(u"w64fixture_neighbour.dll", nullptr, LOAD_LIBRARY_SEARCH_APPLICATION_DIR), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  HMODULE foo_ex = LoadLibraryExW(u"w64foo", nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
  EXPECT_EQ(foo_ex, foo);

  // foo was loaded twice, once through the loader and once by LoadLibraryExW, and so needs two
  // frees.
  EXPECT_TRUE(FreeLibrary(foo_ex));
  EXPECT_TRUE(FreeLibrary(foo));
  EXPECT_TRUE(FreeLibrary(neighbour));
  EXPECT_TRUE(FreeLibrary(loader));
}

TEST(LibraryTest, PathsAreWindowsPathsAndExistingFilesLoadAsGiven) {
  testing::TempRoot root;
  // A library copied into drive C under a name without the Linux form.
  std::ifstream source(program_folder() + "/libw64foo.so", std::ios::binary);
  ASSERT_TRUE(source);
  {
    // The inner scope closes the stream, so the whole library is written out before it is loaded.
    std::ofstream copy(root.drive_c() + "/Plugin.Module", std::ios::binary);
    copy << source.rdbuf();
  }
  SetLastError(kUntouched);
  HMODULE plugin = LoadLibraryW(u"C:\\plugin.module");  // case-insensitive component match
  ASSERT_NE(plugin, nullptr) << GetLastError();
  EXPECT_EQ(GetLastError(), kUntouched);
  // The answer has the spelling on disk, "Plugin.Module", although the load asked for
  // "plugin.module".
  EXPECT_EQ(file_name_of(plugin), u"C:\\Plugin.Module");
  EXPECT_EQ(GetModuleHandleW(u"C:/Plugin.Module"), plugin);
  EXPECT_NE(GetProcAddress(plugin, "w64foo_answer"), nullptr);
  EXPECT_TRUE(FreeLibrary(plugin));

  // "x.dll" with a folder is retried as "libx.so" in that folder.
  std::filesystem::create_directories(root.drive_c() + "/bin");
  std::filesystem::copy_file(root.drive_c() + "/Plugin.Module", root.drive_c() + "/bin/libw64bar.so");
  HMODULE bar = LoadLibraryW(u"C:\\bin\\w64bar.dll");
  ASSERT_NE(bar, nullptr) << GetLastError();
  EXPECT_EQ(file_name_of(bar), u"C:\\bin\\libw64bar.so");
  EXPECT_TRUE(FreeLibrary(bar));

  struct Missing {
    const WCHAR* name;
    DWORD error;
  };
  // The temporary stream is closed at the end of the statement, so the text is on disk before the
  // cases run.
  std::ofstream(root.drive_c() + "/notalib.dll") << "plain text, no ELF header";
  std::filesystem::create_directories(root.drive_c() + "/folder.dll");
  const Missing cases[] = {
      {u"C:\\missing.dll", ERROR_MOD_NOT_FOUND},
      {u"C:\\no\\such\\folder\\x.dll", ERROR_MOD_NOT_FOUND},
      {u"Q:\\unmapped.dll", ERROR_MOD_NOT_FOUND},
      {u"w64nosuchlibrary.dll", ERROR_MOD_NOT_FOUND},
      {u"", ERROR_MOD_NOT_FOUND},
      {u"C:\\folder.dll", ERROR_MOD_NOT_FOUND},
      {u"C:\\notalib.dll", ERROR_BAD_EXE_FORMAT},
  };
  // Tells "nothing to load" from "found, but no library". A directory named folder.dll counts as
  // not found, as do an unmapped drive and an empty name; notalib.dll exists as a file and so gets
  // ERROR_BAD_EXE_FORMAT.
  for (const auto& c : cases) {
    SetLastError(kUntouched);
    EXPECT_EQ(LoadLibraryW(c.name), nullptr);
    EXPECT_EQ(GetLastError(), c.error) << to_utf8(c.name).value_or("?");
  }
  SetLastError(kUntouched);
  EXPECT_EQ(LoadLibraryW(nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // Too long a name has an error of its own, distinct from a file that is not there.
  std::u16string long_name(5000, u'a');
  SetLastError(kUntouched);
  EXPECT_EQ(LoadLibraryW(long_name.c_str()), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILENAME_EXCED_RANGE);
  SetLastError(kUntouched);
  // The file parameter must be null: a handle is refused even though w64foo.dll itself could be
  // loaded.
  EXPECT_EQ(LoadLibraryExW(u"w64foo.dll", reinterpret_cast<HANDLE>(4), 0), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(LibraryTest, AFailedLoadKeepsTheLoadersReasonForThisThread) {
  testing::TempRoot root;
  const std::string file = root.drive_c() + "/notalib.dll";
  std::ofstream(file) << "plain text, no ELF header";
  // Asks the dynamic loader directly for its wording, so the test does not depend on the text of a
  // particular C library.
  ASSERT_EQ(dlopen(file.c_str(), RTLD_NOW), nullptr);
  // dlerror hands out its message once and later loader calls may overwrite it, so it is copied at
  // once.
  const std::string reason = dlerror();
  // The loader's words after the path it names, which it may spell otherwise.
  const std::string words = reason.substr(reason.rfind(": ") + 2);

  EXPECT_EQ(LoadLibraryW(u"C:\\notalib.dll"), nullptr);
  // Only the tail is compared: from a reason "P: W" the test keeps W, since the path P may be
  // spelled differently by the two loads.
  EXPECT_TRUE(load_failure_reason().ends_with(": " + words)) << load_failure_reason() << " / " << reason;
  EXPECT_NE(load_failure_reason().find("notalib.dll"), std::string::npos) << load_failure_reason();
  EXPECT_EQ(LoadLibraryW(u"C:\\missing.dll"), nullptr);
  // No file was found, so there is no loader text, and the fixed text must replace the reason kept
  // from the load before.
  EXPECT_EQ(load_failure_reason(), "no such library file");
  HMODULE self = LoadLibraryW(u"kernel32.dll");
  ASSERT_NE(self, nullptr);
  // A load that works clears the reason, so an old failure cannot be mistaken for a new one.
  EXPECT_EQ(load_failure_reason(), "");
  FreeLibrary(self);
}

// 127 is the value of ERROR_PROC_NOT_FOUND. A plain dlsym on a handle also searches the libraries
// the module depends on, which is why malloc is among the names that must fail.
TEST(LibraryTest, MissingExportAnswers127AndOnlyOwnExportsCount) {
  HMODULE foo = LoadLibraryW(u"w64foo.dll");
  ASSERT_NE(foo, nullptr);
  const char* missing[] = {"no_such_export", "", "malloc"};  // malloc is libc's, not the module's
  for (const char* name : missing) {
    SetLastError(kUntouched);
    EXPECT_EQ(GetProcAddress(foo, name), nullptr) << name;
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND) << name;
  }
  SetLastError(kUntouched);
  EXPECT_EQ(GetProcAddress(foo, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
  SetLastError(kUntouched);
  // Windows passes an ordinal as a small number in place of the name pointer. The value 1 must be
  // recognised before it is read as a string, since address 1 cannot be read.
  EXPECT_EQ(GetProcAddress(foo, reinterpret_cast<LPCSTR>(uintptr_t{1})), nullptr);  // an ordinal
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
  EXPECT_TRUE(FreeLibrary(foo));
}

// The values cover a tiny number, an arbitrary one, readable memory that is no module, and the
// highest address. The stack address matters because following it need not crash and could pass
// unnoticed.
TEST(LibraryTest, BadModuleHandlesAreAnsweredNeverFollowed) {
  int on_the_stack = 0;
  HMODULE bad[] = {
      reinterpret_cast<HMODULE>(uintptr_t{0x1}),
      reinterpret_cast<HMODULE>(uintptr_t{0xdeadbeef}),
      reinterpret_cast<HMODULE>(&on_the_stack),
      reinterpret_cast<HMODULE>(~uintptr_t{0}),
  };
  for (HMODULE module : bad) {
    SetLastError(kUntouched);
    EXPECT_EQ(GetProcAddress(module, "w64foo_answer"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    SetLastError(kUntouched);
    EXPECT_FALSE(FreeLibrary(module));
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    WCHAR buffer[16];
    SetLastError(kUntouched);
    EXPECT_EQ(GetModuleFileNameW(module, buffer, 16), 0u);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  }
  SetLastError(kUntouched);
  // Null stands for the main program in the look-up calls, but here it names no module to free.
  EXPECT_FALSE(FreeLibrary(nullptr));
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
}

TEST(LibraryTest, NullModuleIsTheMainProgram) {
  HMODULE main = GetModuleHandleW(nullptr);
  ASSERT_NE(main, nullptr);
  Dl_info info{};
  // dladdr tells which module holds an address. file_name_of is compiled into the test program, so
  // the base it reports is the main program's.
  ASSERT_NE(dladdr(reinterpret_cast<void*>(&file_name_of), &info), 0);
  EXPECT_EQ(reinterpret_cast<void*>(main), info.dli_fbase);

  std::string self = testing::program_path();
  ASSERT_FALSE(self.empty());
  std::u16string expected = windows_path(self);
  SetLastError(kUntouched);
  EXPECT_EQ(file_name_of(nullptr), expected);
  EXPECT_EQ(file_name_of(main), expected);
  EXPECT_EQ(GetLastError(), kUntouched);
  // The extra 1 skips the slash: with the folder "/a/b" and the program "/a/b/t", substr(5) gives
  // "t", and "t.exe" must then find the main program.
  std::string base = self.substr(program_folder().size() + 1);
  EXPECT_EQ(GetModuleHandleW(to_utf16(base + ".exe").c_str()), main);
}

TEST(LibraryTest, ModuleFileNameTruncatesIntoASmallBuffer) {
  std::u16string full = file_name_of(nullptr);
  ASSERT_GT(full.size(), 4u);
  // Five units hold four characters and the terminator. The buffer starts full of 'x', so a
  // terminator that was not written would show in the comparison below.
  WCHAR buffer[5] = {u'x', u'x', u'x', u'x', u'x'};
  SetLastError(kUntouched);
  EXPECT_EQ(GetModuleFileNameW(nullptr, buffer, 5), 5u);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(std::u16string(buffer), full.substr(0, 4));

  std::u16string exact(full.size() + 1, u'x');
  SetLastError(kUntouched);
  // The length alone cannot tell the two outcomes apart: for a path of 10 units, size 10 returns
  // 10 because it was cut and size 11 returns 10 because it fitted. The last error decides.
  EXPECT_EQ(GetModuleFileNameW(nullptr, exact.data(), static_cast<DWORD>(full.size())), full.size());
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);  // no room for the terminator
  SetLastError(kUntouched);
  EXPECT_EQ(GetModuleFileNameW(nullptr, exact.data(), static_cast<DWORD>(full.size() + 1)), full.size());
  EXPECT_EQ(GetLastError(), kUntouched);

  SetLastError(kUntouched);
  // A null buffer of size 0 is merely too small; a null buffer with a size above 0 is a bad
  // argument.
  EXPECT_EQ(GetModuleFileNameW(nullptr, nullptr, 0), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  SetLastError(kUntouched);
  EXPECT_EQ(GetModuleFileNameW(nullptr, nullptr, 10), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(LibraryTest, Kernel32AndAdvapi32AreTheStandInWithAllWideEntryPoints) {
  Dl_info self{};
  ASSERT_NE(dladdr(reinterpret_cast<void*>(&LoadLibraryW), &self), 0);
  HMODULE kernel32 = GetModuleHandleW(u"kernel32.dll");
  HMODULE advapi32 = GetModuleHandleW(u"ADVAPI32.DLL");
  ASSERT_NE(kernel32, nullptr);
  EXPECT_EQ(reinterpret_cast<void*>(kernel32), self.dli_fbase);
  EXPECT_EQ(advapi32, kernel32);
  EXPECT_EQ(GetModuleHandleW(u"Kernel32"), kernel32);
  EXPECT_TRUE(ends_with(file_name_of(kernel32), u"\\libvqwin.so"));

  const char* kernel32_entries[] = {
      "GetTempFileNameW", "GetTempPathW",      "CreateFileW",     "DeleteFileW",          "CreateDirectoryW",
      "RemoveDirectoryW", "FindFirstFileW",    "CreateProcessW",  "GetFullPathNameW",     "LoadLibraryW",
      "ExpandEnvironmentStringsW", "GetComputerNameW", "IsWow64Process",
  };
  const char* advapi32_entries[] = {
      "GetUserNameW",     "RegCreateKeyExW", "RegSetValueExW", "RegOpenKeyExW", "RegQueryValueExW",
      "RegDeleteKeyW",    "RegDeleteKeyExW", "RegEnumKeyExW",  "RegEnumValueW", "RegDeleteValueW",
  };
  // The look-up uses the plain names, so an entry point exported under a C++ mangled name would
  // fail here.
  for (const char* name : kernel32_entries) {
    SetLastError(kUntouched);
    EXPECT_NE(GetProcAddress(kernel32, name), nullptr) << name;
    EXPECT_EQ(GetLastError(), kUntouched) << name;
  }
  for (const char* name : advapi32_entries) {
    SetLastError(kUntouched);
    EXPECT_NE(GetProcAddress(advapi32, name), nullptr) << name;
    EXPECT_EQ(GetLastError(), kUntouched) << name;
  }
  // The address found by name must equal the one the test was linked against, so both routes reach
  // the same function.
  EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(kernel32, "LoadLibraryW")), reinterpret_cast<void*>(&LoadLibraryW));

  // Loading them counts, freeing never unloads the stand-in.
  HMODULE loaded = LoadLibraryW(u"KERNEL32.dll");
  EXPECT_EQ(loaded, kernel32);
  EXPECT_TRUE(FreeLibrary(loaded));
  EXPECT_TRUE(FreeLibrary(kernel32));  // also one more than was loaded
  EXPECT_EQ(GetModuleHandleW(u"kernel32.dll"), kernel32);
  EXPECT_NE(GetProcAddress(kernel32, "LoadLibraryW"), nullptr);
}

TEST(LibraryTest, ModuleHandleOfAModuleNotLoadedIsNull) {
  SetLastError(kUntouched);
  EXPECT_EQ(GetModuleHandleW(u"w64nosuchlibrary.dll"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  SetLastError(kUntouched);
  // An empty name is not a null one: null means the main program, "" matches no module.
  EXPECT_EQ(GetModuleHandleW(u""), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  // Found by name without loading anything: the stand-in's own file.
  EXPECT_EQ(GetModuleHandleW(u"vqwin.dll"), GetModuleHandleW(u"kernel32.dll"));
}

}  // namespace
}  // namespace vqwin
