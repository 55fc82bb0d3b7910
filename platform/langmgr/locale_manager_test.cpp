// The locale manager: which language, which folder (current user before machine),
// which module (named after the program), and the cases that find none.
#include "platform/langmgr/locale_manager.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "classlib/i18n/testing/locale_variables.h"
#include "platform/win32/library.h"
#include "platform/win32/path_map.h"
#include "platform/win32/registry.h"
#include "platform/win32/testing/temp_root.h"
#include "platform/win32/utf.h"

namespace {

constexpr const char* kKey = "Software\\Velqor Software\\Command Desk\\2.0";
constexpr const char* kValue = "LocaleDir";

// Tests write the folder value and the locale variables first and construct the manager last,
// because its constructor reads both once and never looks again.
class LocaleManagerTest : public ::testing::Test {
 protected:
  // The build's Locale folder, where this program's modules for 1033 and 1041 lie.
  static std::string built_locale_folder() {
    // Cuts the program's path after its last slash, so the folder is found beside the test binary
    // whatever the working directory is.
    std::string folder = vqwin::main_program_path();
    folder.erase(folder.rfind('/') + 1);
    return folder + "Locale";
  }

  // A folder of the root holding the modules of `languages` only (copies); its
  // Windows form.
  std::string locale_folder_with(const std::vector<std::string>& languages, const std::string& name) {
    // The files are created through the host path of the root's drive C, while the returned
    // "C:\name" is the form the registry value needs.
    std::filesystem::path folder = std::filesystem::path(root_.drive_c()) / name;
    std::filesystem::create_directories(folder);
    for (const std::string& language : languages) {
      std::filesystem::create_directories(folder / language);
      // Copied under the library's host file name; the manager asks for "vqlangmgr_testres.dll",
      // and loading has to map that name to this file.
      std::filesystem::copy_file(built_locale_folder() + "/" + language + "/libvqlangmgr_testres.so",
                                 folder / language / "libvqlangmgr_testres.so");
    }
    return "C:\\" + name;
  }

  static void set_folder(HKEY root, const std::string& folder) {
    std::u16string text = vqwin::to_utf16(folder);
    // The size is in bytes and includes the terminator: "C:\own" has 6 characters, so 14 bytes are
    // stored.
    set_value(root, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()), DWORD((text.size() + 1) * sizeof(char16_t)));
  }

  // ASSERT_EQ needs a function returning void and leaves only this helper, so after a failure here
  // the calling test still runs on.
  static void set_value(HKEY root, DWORD type, const BYTE* data, DWORD size) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(root, vqwin::to_utf16(kKey).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(key, vqwin::to_utf16(kValue).c_str(), 0, type, data, size), ERROR_SUCCESS);
    RegCloseKey(key);
  }

  // The language of the module the manager found, 0 for none; `path` gets its file.
  static int language_of(const CLocaleManager& manager, std::string* path = nullptr) {
    HINSTANCE module = manager.GetModuleHandleA(nullptr);
    if (!module) return 0;
    if (path) {
      char16_t name[4096];
      DWORD length = GetModuleFileNameW(module, name, 4096);
      *path = vqwin::to_utf8_replacing(std::u16string_view(name, length));
    }
    // The module reports its own language through an exported function, so the result shows which
    // file was really loaded. A module without that export gives -1, distinct from 0 for no
    // module.
    auto language = reinterpret_cast<int (*)()>(GetProcAddress(module, "VqModuleLanguage"));
    return language ? language() : -1;
  }

  // The class cannot be copied; returning a temporary works because C++17 builds it directly in
  // the caller's variable, so the module is freed once.
  static CLocaleManager make() { return CLocaleManager(kKey, kValue, TRUE, GetModuleHandleW(nullptr), 1033); }

  vqwin::testing::TempRoot root_;
  vq::i18n::testing::LocaleVariables locale_;
};

struct LanguageCase {
  const char* name;
  std::vector<std::pair<const char*, const char*>> variables;
  int language;
};

class LanguageTest : public LocaleManagerTest, public ::testing::WithParamInterface<LanguageCase> {};

TEST_P(LanguageTest, TheLocaleOfMessagesPicksTheLanguage) {
  set_folder(HKEY_CURRENT_USER, "Z:" + built_locale_folder());
  // Must come before the manager is made, since the constructor is what asks for the locale.
  for (const auto& [variable, value] : GetParam().variables) setenv(variable, value, 1);
  CLocaleManager manager(kKey, kValue, TRUE, GetModuleHandleW(nullptr), 1033);
  EXPECT_EQ(language_of(manager), GetParam().language);
}

// LC_ALL outranks LC_MESSAGES, which outranks LANG. French cases expect 1033 because any locale
// not beginning with "ja" takes the default passed in, not because French maps to it.
INSTANTIATE_TEST_SUITE_P(
    Cases, LanguageTest,
    ::testing::Values(LanguageCase{"JapaneseLang", {{"LANG", "ja_JP.UTF-8"}}, 1041},
                      LanguageCase{"FrenchLang", {{"LANG", "fr_FR.UTF-8"}}, 1033},
                      LanguageCase{"NothingSet", {}, 1033},
                      LanguageCase{"PosixLang", {{"LANG", "C"}}, 1033},
                      LanguageCase{"MessagesBeforeLang", {{"LANG", "fr_FR.UTF-8"}, {"LC_MESSAGES", "ja_JP.UTF-8"}}, 1041},
                      LanguageCase{"AllWinsOverMessages", {{"LC_MESSAGES", "ja_JP.UTF-8"}, {"LC_ALL", "fr_FR.UTF-8"}}, 1033},
                      LanguageCase{"AllWinsOverLang", {{"LANG", "fr_FR.UTF-8"}, {"LC_ALL", "ja_JP.UTF-8"}}, 1041}),
    [](const auto& info) { return std::string(info.param.name); });

// The wanted language is 1041, whose folder was not created, so the first load fails and the
// second try, with 1033, succeeds. The path check proves the module came from this test's copy.
TEST_F(LocaleManagerTest, AMissingLanguageFolderFallsBackToTheDefault) {
  set_folder(HKEY_CURRENT_USER, locale_folder_with({"1033"}, "english_only"));
  setenv("LANG", "ja_JP.UTF-8", 1);
  CLocaleManager manager = make();
  std::string path;
  EXPECT_EQ(language_of(manager, &path), 1033);
  EXPECT_NE(path.find("english_only\\1033\\"), std::string::npos) << path;
}

// Both folders hold a 1033 module, so the language cannot tell them apart and the module's path
// decides. The machine's value stays set in the second half, which makes it a contest between the
// two.
TEST_F(LocaleManagerTest, TheCurrentUsersFolderWinsOverTheMachines) {
  set_folder(HKEY_LOCAL_MACHINE, locale_folder_with({"1033"}, "machine"));
  {
    CLocaleManager manager = make();
    std::string path;
    EXPECT_EQ(language_of(manager, &path), 1033);
    EXPECT_NE(path.find("machine\\"), std::string::npos) << "only the machine's is set: " << path;
  }
  set_folder(HKEY_CURRENT_USER, locale_folder_with({"1033"}, "user"));
  CLocaleManager manager = make();
  std::string path;
  EXPECT_EQ(language_of(manager, &path), 1033);
  EXPECT_NE(path.find("user\\"), std::string::npos) << path;
}

TEST_F(LocaleManagerTest, TheModuleIsTheProgramsOwnAndGoesWithTheManager) {
  const std::string folder = locale_folder_with({"1033"}, "own");
  set_folder(HKEY_CURRENT_USER, folder);
  const std::u16string module_path = vqwin::to_utf16(folder + "\\1033\\vqlangmgr_testres.dll");
  {
    // The block ends the manager's life before the last check. GetModuleHandleW takes no reference
    // of its own, so asking for the module here does not keep it loaded.
    CLocaleManager manager = make();
    EXPECT_EQ(language_of(manager), 1033);
    EXPECT_EQ(GetModuleHandleW(module_path.c_str()), manager.GetModuleHandleA(nullptr));
    EXPECT_EQ(manager.GetModuleHandleA("vqlangmgr_testres.dll"), nullptr) << "only the null name is answered";
  }
  EXPECT_EQ(GetModuleHandleW(module_path.c_str()), nullptr) << "freed by the destructor";
}

TEST_F(LocaleManagerTest, NoValueNoTextOrNoModuleGivesNull) {
  {
    CLocaleManager manager = make();
    EXPECT_EQ(manager.GetModuleHandleA(nullptr), nullptr) << "no value";
  }
  const DWORD number = 1033;
  // The same value is rewritten from case to case: first absent, then a number, which is refused
  // by its type, then text naming a folder without language folders.
  set_value(HKEY_CURRENT_USER, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number);
  {
    CLocaleManager manager = make();
    EXPECT_EQ(manager.GetModuleHandleA(nullptr), nullptr) << "a value that is not text";
  }
  set_folder(HKEY_CURRENT_USER, locale_folder_with({}, "empty"));
  {
    CLocaleManager manager = make();
    EXPECT_EQ(manager.GetModuleHandleA(nullptr), nullptr) << "no module in the folder";
  }
  set_folder(HKEY_CURRENT_USER, "Z:" + built_locale_folder());
  // The folder does hold modules for the test program, but the file name is built from the
  // instance passed in, so a different library's handle leads to a name that is not there.
  CLocaleManager other(kKey, kValue, TRUE, GetModuleHandleW(u"libvqwin.so"), 1033);
  EXPECT_EQ(other.GetModuleHandleA(nullptr), nullptr) << "another module's name finds no resources";
}

}  // namespace
