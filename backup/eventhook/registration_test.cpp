// The handler's registration under the engine's "Hook Modules" key, each case in a
// fresh stand-in root whose whole machine hive is compared with what the case expects:
// in this process through the exports linked in, and through vqregsvr run as a child
// on the built libw64sweh.so.
#include "backup/eventhook/registration.h"

#include <gtest/gtest.h>

#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "backup/eventhook/sw_registry.h"
#include "classlib/pcom/testing/registry_tree.h"
#include "classlib/testing/library_environment.h"
#include "core/vq_registry.h"
#include "platform/win32/library.h"
#include "platform/win32/path_map.h"
#include "platform/win32/testing/child_process.h"
#include "platform/win32/testing/temp_root.h"
#include "platform/win32/utf.h"

namespace {

using vq::pcom::testing::machineTree;
using vq::pcom::testing::RegistryTree;

const ::testing::Environment* const kLibrary = ::testing::AddGlobalTestEnvironment(new vq::testing::LibraryEnvironment);

constexpr char kLibraryFile[] = "libw64sweh.so";

std::u16string hookModulesKey(const std::u16string& version) {
  return u"SOFTWARE\\Velqor Software\\Vaultcore Server Engine\\Version " + version + u"\\Settings\\Hook Modules";
}

std::u16string lower(std::u16string text) {
  for (char16_t& c : text) c = vqwin::ascii_lower(c);
  return text;
}

// `before` with the key of `version` and every key above it, which registration makes
// and unregistration leaves.
RegistryTree withKeysAbove(RegistryTree tree, const std::u16string& version) {
  const std::u16string key = hookModulesKey(version);
  for (size_t end = key.find(u'\\'); end != std::u16string::npos; end = key.find(u'\\', end + 1)) {
    tree.emplace(key.substr(0, end), u"<none>");
  }
  tree.emplace(key, u"<none>");
  return tree;
}

// `before` with the handler registered from `path` under `version`.
RegistryTree registered(const RegistryTree& before, const std::u16string& version, const std::u16string& path) {
  RegistryTree tree = withKeysAbove(before, version);
  const std::u16string key = hookModulesKey(version);
  tree[key + u"|SW Event Handler"] = lower(path);
  tree[key + u"\\SW Event Handler"] = u"SW Event Handler";
  tree[key + u"\\SW Event Handler|Description"] = u"Stashwell Event Handler";
  return tree;
}

void setText(const std::u16string& key, const char16_t* name, const std::u16string& text) {
  ASSERT_EQ(VQRegistrySetValue(VQ_REG_LOCAL_MACHINE_64, key.c_str(), name, VQ_REG_TEXT, text.c_str(),
                               static_cast<uint32_t>((text.size() + 1) * sizeof(char16_t))),
            S_OK);
}

void setVersionLevel(const char16_t* version) {
  if (version) setText(kServerInstallInfoKey, u"VersionLevel", version);
}

std::string libraryHostPath() { return vqwin::testing::program_folder() + "/" + kLibraryFile; }

class HookRegistrationTest : public ::testing::Test {
 protected:
  vqwin::testing::TempRoot m_root;
};

struct RegisterCase {
  const char* name;
  const char16_t* versionLevel;  // null: no engine install key at all
  const char16_t* path;
  int times;
  const char16_t* keyVersion;
};

void PrintTo(const RegisterCase& c, std::ostream* out) { *out << c.name; }

class HookRegisterTest : public HookRegistrationTest, public ::testing::WithParamInterface<RegisterCase> {};

TEST_P(HookRegisterTest, WritesTheValueAndTheSubKey) {
  const RegisterCase& c = GetParam();
  setVersionLevel(c.versionLevel);
  const RegistryTree before = machineTree();
  for (int i = 0; i < c.times; ++i) ASSERT_EQ(VQDllRegisterServer(c.path), S_OK);
  EXPECT_EQ(machineTree(), registered(before, c.keyVersion, c.path));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HookRegisterTest,
    ::testing::Values(
        // Without the engine's install key: the server engine, version 11.
        RegisterCase{"MixedCaseLowerCasedWithoutInstallKey", nullptr, u"C:\\KORDB\\Bin\\LibW64SWEH.so", 1, u"11"},
        RegisterCase{"TwiceLeavesOneValueAndOneSubKey", nullptr, u"C:\\KORDB\\bin\\libw64sweh.so", 2, u"11"},
        RegisterCase{"MajorVersionOfTheInstallLayout", u"11.12", u"C:\\KORDB\\bin\\libw64sweh.so", 1, u"11"},
        RegisterCase{"OtherMajorVersion", u"12.5", u"Z:\\Opt\\KORDB\\libw64sweh.so", 1, u"12"},
        RegisterCase{"VersionWithoutDot", u"13", u"Z:\\opt\\libw64sweh.so", 1, u"13"}),
    [](const ::testing::TestParamInfo<RegisterCase>& info) { return std::string(info.param.name); });

TEST_F(HookRegistrationTest, UnregisterRemovesTheValueAndTheSubKeyOnly) {
  const std::u16string key = hookModulesKey(u"11");
  // Another hook module and an unrelated value of the engine's settings stay.
  setText(key, u"Other Hook", u"c:\\other\\hook.so");
  setText(u"SOFTWARE\\Velqor Software\\Vaultcore Server Engine\\Version 11\\Settings", u"Logging", u"YES");
  const RegistryTree before = machineTree();
  ASSERT_EQ(VQDllRegisterServer(u"C:\\KORDB\\bin\\libw64sweh.so"), S_OK);
  ASSERT_EQ(DllUnregisterServer(), S_OK);
  EXPECT_EQ(machineTree(), before);
}

// A registration that is not whole (or not there) fails with the read's code before
// anything is deleted.
struct UnregisterCase {
  const char* name;
  const char16_t* value;        // the value "SW Event Handler" under K, or null
  const char16_t* subKeyValue;  // the sub-key's default value, or null
  bool subKeyDescription;
};

void PrintTo(const UnregisterCase& c, std::ostream* out) { *out << c.name; }

class HookUnregisterTest : public HookRegistrationTest, public ::testing::WithParamInterface<UnregisterCase> {};

TEST_P(HookUnregisterTest, WithoutTheSubKeyDefaultChangesNothing) {
  const UnregisterCase& c = GetParam();
  const std::u16string key = hookModulesKey(u"11");
  if (c.value) setText(key, u"SW Event Handler", c.value);
  if (c.subKeyValue) setText(key + u"\\SW Event Handler", u"", c.subKeyValue);
  if (c.subKeyDescription) setText(key + u"\\SW Event Handler", u"Description", u"Stashwell Event Handler");
  const RegistryTree before = machineTree();
  EXPECT_EQ(DllUnregisterServer(), VQ_E_NOT_FOUND);
  EXPECT_EQ(DllInstall(FALSE, nullptr), VQ_E_NOT_FOUND);
  EXPECT_EQ(machineTree(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HookUnregisterTest,
    ::testing::Values(UnregisterCase{"NothingRegistered", nullptr, nullptr, false},
                      UnregisterCase{"ValueWithoutSubKey", u"c:\\kordb\\bin\\libw64sweh.so", nullptr, false},
                      UnregisterCase{"SubKeyWithoutDefault", u"c:\\kordb\\bin\\libw64sweh.so", nullptr, true}),
    [](const ::testing::TestParamInfo<UnregisterCase>& info) { return std::string(info.param.name); });

TEST_F(HookRegistrationTest, UnregisterDeletesTheValueTheSubKeyNames) {
  const std::u16string key = hookModulesKey(u"11");
  ASSERT_EQ(VQDllRegisterServer(u"C:\\KORDB\\bin\\libw64sweh.so"), S_OK);
  setText(key + u"\\SW Event Handler", u"", u"Renamed Hook");
  setText(key, u"Renamed Hook", u"c:\\renamed.so");
  ASSERT_EQ(DllUnregisterServer(), S_OK);
  const RegistryTree after = machineTree();
  EXPECT_EQ(after.count(key + u"|Renamed Hook"), 0u);
  EXPECT_EQ(after.count(key + u"\\SW Event Handler"), 0u);
  EXPECT_EQ(after.at(key + u"|SW Event Handler"), u"c:\\kordb\\bin\\libw64sweh.so");
}

TEST_F(HookRegistrationTest, FailuresAnswerTheirCodeAndWriteNothing) {
  const RegistryTree before = machineTree();
  EXPECT_EQ(VQDllRegisterServer(nullptr), E_POINTER);
  // The library is not loaded here, so it has no path of its own.
  std::u16string path;
  EXPECT_EQ(findOwnModulePath(path), SELFREG_E_CLASS);
  EXPECT_EQ(DllRegisterServer(), SELFREG_E_CLASS);
  EXPECT_EQ(DllInstall(TRUE, u""), SELFREG_E_CLASS);
  EXPECT_EQ(machineTree(), before);

  // A version that makes K longer than a key path may be: the registry's code.
  setVersionLevel(std::u16string(300, u'9').c_str());
  const RegistryTree withVersion = machineTree();
  EXPECT_EQ(VQDllRegisterServer(u"C:\\KORDB\\bin\\libw64sweh.so"), E_INVALIDARG);
  EXPECT_EQ(machineTree(), withVersion);
}

TEST_F(HookRegistrationTest, InstallRegistersTheLoadedModulesOwnPath) {
  // Never freed: no host unloads the handler.
  const std::u16string windowsPath = vqwin::windows_path(libraryHostPath());
  HMODULE library = LoadLibraryW(windowsPath.c_str());
  ASSERT_NE(library, nullptr) << vqwin::load_failure_reason();
  std::u16string path;
  ASSERT_EQ(findOwnModulePath(path), S_OK);
  EXPECT_EQ(path, windowsPath);

  const RegistryTree before = machineTree();
  ASSERT_EQ(DllInstall(TRUE, nullptr), S_OK);
  EXPECT_EQ(machineTree(), registered(before, u"11", windowsPath));
  ASSERT_EQ(DllInstall(FALSE, nullptr), S_OK);
  EXPECT_EQ(machineTree(), withKeysAbove(before, u"11"));
  ASSERT_EQ(DllRegisterServer(), S_OK);
  EXPECT_EQ(machineTree(), registered(before, u"11", windowsPath));
}

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The built library registered by the installer's tool; the tool's process loads it,
// calls it and ends, so a sanitizer report of its load or unload fails the run.
class HookVqregsvrTest : public HookRegistrationTest {
 protected:
  void vqregsvr(const std::vector<std::string>& options) {
    std::vector<std::string> args = options;
    args.push_back(libraryHostPath());
    const std::string out = m_root.path() + "/out.txt";
    const std::string err = m_root.path() + "/err.txt";
    vqwin::testing::HostChild child(vqwin::testing::program_folder() + "/vqregsvr", args, out, err);
    ASSERT_TRUE(child.started()) << child.spawn_error();
    EXPECT_EQ(child.wait(), 0) << readFile(out) << readFile(err);
  }

  const std::u16string m_path = vqwin::windows_path(libraryHostPath());
};

TEST_F(HookVqregsvrTest, RegistersTheLowerCasedWindowsPathAndUnregisters) {
  const RegistryTree before = machineTree();
  vqregsvr({});
  const RegistryTree after = machineTree();
  EXPECT_EQ(after, registered(before, u"11", m_path));
  EXPECT_EQ(after.at(hookModulesKey(u"11") + u"|SW Event Handler").substr(0, 3), u"z:\\");
  vqregsvr({"-u"});
  EXPECT_EQ(machineTree(), withKeysAbove(before, u"11"));
}

TEST_F(HookVqregsvrTest, InstallRegistersAndUninstallUnregisters) {
  const RegistryTree before = machineTree();
  vqregsvr({"-i", "-n"});
  EXPECT_EQ(machineTree(), registered(before, u"11", m_path));
  vqregsvr({"-u", "-i", "-n"});
  EXPECT_EQ(machineTree(), withKeysAbove(before, u"11"));
}

}  // namespace
