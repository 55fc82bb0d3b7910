/*
 * Pairs Windows paths in the registry with host paths under the root's drive_c folder, so that
 * code under test and the tests reach the same files. Both registry settings go through one
 * writer, while links and log reads use the host side directly; the two forms of a folder must
 * therefore change together.
 */
#include "backup/api/testing/client_install.h"

#include <filesystem>
#include <fstream>

#include "core/vq_registry.h"
#include "platform/win32/kordb_root.h"
#include "platform/win32/testing/child_process.h"

namespace vlbackupapi::testing {

namespace fs = std::filesystem;

namespace {

// The installation folder the helpers use, in Windows form.
constexpr char16_t kInstallDir[] = u"C:\\KORDB";
constexpr char16_t kServerInstallKey[] = u"SOFTWARE\\Velqor Software\\Products\\Velqor.SQL NT Server\\InstallInfo";
constexpr char16_t kEventLogKey[] = u"SOFTWARE\\Velqor Software\\Event Log\\Version 11\\Settings";

bool writeText(const char16_t* key, const char16_t* name, const std::u16string& text) {
  // The byte count includes the terminating zero: "C:\KORDB" has 8 characters, so (8 + 1) * 2 = 18
  // bytes.
  return VQRegistrySetValue(VQ_REG_LOCAL_MACHINE_64, key, name, VQ_REG_TEXT, text.c_str(),
                            static_cast<uint32_t>((text.size() + 1) * sizeof(char16_t))) == 0;
}

std::string driveC() { return vqwin::kordb_root() + "/drive_c"; }

std::string installDirOnHost() { return driveC() + "/KORDB"; }

}  // namespace

std::string besideProgram(const std::string& fileName) { return vqwin::testing::program_folder() + "/" + fileName; }

bool installClientLibrary(const std::string& library, std::string* message) {
  fs::path bin = fs::path(installDirOnHost()) / "bin";
  std::error_code error;
  fs::create_directories(bin, error);
  // A link that already exists is an error, so a second install on the same root returns false.
  if (!error) fs::create_symlink(library, bin / "libw64vcif.so", error);
  // The relative target resolves inside "bin", so both names lead to the same library file.
  if (!error) fs::create_symlink("libw64vcif.so", bin / "w64vcif.dll", error);
  if (error) {
    *message = "cannot lay out " + bin.string() + ": " + error.message();
    return false;
  }
  if (!writeInstallDir(kInstallDir)) {
    *message = "cannot write InstallDir64";
    return false;
  }
  return true;
}

bool writeInstallDir(const std::u16string& dir) { return writeText(kServerInstallKey, u"InstallDir64", dir); }

std::string useProductLogDirectory() {
  writeText(kEventLogKey, u"EventLogDirectory", u"C:\\logs");
  return driveC() + "/logs/vlqr.log";
}

int countLinesWith(const std::string& hostPath, const std::string& text) {
  std::ifstream in(hostPath, std::ios::binary);
  int count = 0;
  // A line counts once however often it holds the text; a missing file ends the loop at once with
  // 0.
  for (std::string line; std::getline(in, line);) {
    if (line.find(text) != std::string::npos) ++count;
  }
  return count;
}

}  // namespace vlbackupapi::testing
