/*
 * Builds the folder layout that the installation-directory lookup expects, then makes it known in
 * the registry. installClientLibrary turns the given folder into a Windows path for the registry
 * and a host path for the file calls, and finds the files to copy from the modules this process
 * has loaded and from the program's own folder. Files and links come first, then the registration
 * of the components, and InstallDir64 last, so the lookup is not pointed at the folder before the
 * earlier steps are through. A failing step ends the work without undoing the steps before it.
 */
#include "platform/vcde/ctl/install_command.h"

#include <dlfcn.h>

#include <filesystem>
#include <vector>
#include <system_error>

#include "platform/vcde/client/vcif_api.h"
#include "platform/win32/kordb_root.h"
#include "platform/win32/path_map.h"
#include "platform/win32/registry.h"
#include "platform/win32/utf.h"

namespace vcde::ctl {

namespace fs = std::filesystem;

namespace {

constexpr char kLibraryName[] = "libw64vcif.so";
constexpr char kWindowsName[] = "w64vcif.dll";
// The management library, when it lies beside this program, and the name under which
// the component packages load it.
constexpr char kManagementLibrary[] = "libw64zmi.so";
constexpr char kManagementLink[] = "libw3zmiv78.so";
// The libraries the client cache loads from the same folder: the collation library and
// the two components it creates (page compressor, cipher provider), registered there.
constexpr const char* kCollationLibrary = "libvlcoll.so";
constexpr const char* kComponentLibraries[] = {"libvqexploder.so", "libvqcsp.so"};

// The file of the loaded module that holds `symbol`.
fs::path moduleOf(const void* symbol) {
  // dladdr maps an address back to the module that contains it, so the file found is the one
  // really loaded, whatever search path led to it. An empty path means not found; the caller tests
  // for that.
  Dl_info info{};
  if (!dladdr(symbol, &info) || !info.dli_fname) return {};
  std::error_code ignored;
  return fs::canonical(info.dli_fname, ignored);
}

// Replaces whatever `link` is with a symbolic link to `target`.
void relink(const fs::path& target, const fs::path& link, std::error_code& error) {
  // remove takes away the link itself, not the file it points to, and a missing link is no error.
  // A relative target is resolved from the link's folder, so a bare file name keeps working when
  // the folder is moved.
  fs::remove(link, error);
  if (!error) fs::create_symlink(target, link, error);
}

bool writeInstallDir(const std::u16string& dir, std::string* message) {
  HKEY key = nullptr;
  LSTATUS status = RegCreateKeyExW(HKEY_LOCAL_MACHINE, kServerInstallKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                   KEY_SET_VALUE, nullptr, &key, nullptr);
  if (status == ERROR_SUCCESS) {
    // The size is in bytes and includes the terminating null: "C:\DB" has 5 characters and is
    // written as 12 bytes.
    status = RegSetValueExW(key, u"InstallDir64", 0, REG_SZ, reinterpret_cast<const BYTE*>(dir.c_str()),
                            DWORD((dir.size() + 1) * sizeof(char16_t)));
    RegCloseKey(key);
  }
  if (status != ERROR_SUCCESS) *message = "cannot write InstallDir64: registry error " + std::to_string(status);
  return status == ERROR_SUCCESS;
}

// Registers the component `name` as served from `windowsBin`\<name>, through the entry
// of the copy beside this program (whose dependencies resolve there), as vqregsvr would.
bool registerComponent(const fs::path& programDir, const char* name, const std::u16string& windowsBin,
                       std::string* message) {
  void* library = dlopen((programDir / name).c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    *message = std::string("cannot load ") + name + ": " + dlerror();
    return false;
  }
  using Register = HRESULT (*)(const char16_t*);
  auto entry = reinterpret_cast<Register>(dlsym(library, "VQDllRegisterServer"));
  std::u16string path = windowsBin + u"\\" + vqwin::to_utf16(name);
  // A library without the entry point counts as E_FAIL. Any result but S_OK is a failure, and the
  // cast prints it unsigned: E_FAIL shows as 2147500037.
  HRESULT result = entry ? entry(path.c_str()) : E_FAIL;
  dlclose(library);
  if (result != S_OK) *message = std::string("cannot register ") + name + ": " + std::to_string(uint32_t(result));
  return result == S_OK;
}

}  // namespace

bool installClientLibrary(const std::string& installDir, std::string* installed, std::string* message) {
  std::u16string windowsDir;
  std::string hostDir;
  if (!vqwin::full_windows_path(vqwin::to_utf16(installDir), windowsDir) ||
      !vqwin::host_path(windowsDir, hostDir)) {
    *message = "not a path of the stand-in machine: " + installDir;
    return false;
  }
  // The lookup appends "\bin\" itself.
  while (windowsDir.size() > 3 && windowsDir.back() == u'\\') windowsDir.pop_back();
  fs::path library = moduleOf(reinterpret_cast<const void*>(&vcdeID));
  fs::path standIn = moduleOf(reinterpret_cast<const void*>(&vqwin::kordb_root));
  if (library.empty() || standIn.empty()) {
    *message = "cannot find the client library this program runs with";
    return false;
  }
  fs::path bin = fs::path(hostDir) / "bin";
  std::error_code error;
  fs::create_directories(bin, error);
  if (!error) fs::copy_file(library, bin / kLibraryName, fs::copy_options::overwrite_existing, error);
  if (!error) relink(kLibraryName, bin / kWindowsName, error);
  if (!error && standIn.parent_path() != bin) relink(standIn, bin / standIn.filename(), error);
  fs::path management = fs::read_symlink("/proc/self/exe", error).parent_path() / kManagementLibrary;
  // Skips the copy when this program runs from bin itself, where source and target are one file.
  // Both sides are made canonical, so a symbolic link in either path does not hide that.
  if (!error && fs::exists(management) && fs::canonical(management).parent_path() != fs::canonical(bin)) {
    fs::copy_file(management, bin / kManagementLibrary, fs::copy_options::overwrite_existing, error);
  }
  // Looks in bin, not beside the program, so a library that was there already gets its link too.
  if (!error && fs::exists(bin / kManagementLibrary)) relink(kManagementLibrary, bin / kManagementLink, error);
  fs::path programDir = error ? fs::path() : management.parent_path();
  std::vector<const char*> components;
  for (const char* name : {kCollationLibrary, kComponentLibraries[0], kComponentLibraries[1]}) {
    if (error || !fs::exists(programDir / name)) continue;
    if (fs::canonical(programDir).string() != fs::canonical(bin).string())
      fs::copy_file(programDir / name, bin / name, fs::copy_options::overwrite_existing, error);
    // Compares pointers, not text: the list holds the very pointer kCollationLibrary. The
    // collation library is copied but has no registration.
    if (name != kCollationLibrary) components.push_back(name);
  }
  if (error) {
    *message = "cannot lay out " + bin.string() + ": " + error.message();
    return false;
  }
  // Runs after the copies, since the registered path names the file in bin although the entry is
  // called in the copy beside the program.
  for (const char* name : components) {
    if (!registerComponent(programDir, name, windowsDir + u"\\bin", message)) return false;
  }
  if (!writeInstallDir(windowsDir, message)) return false;
  *installed = vqwin::to_utf8_replacing(windowsDir) + "\\bin\\" + kLibraryName;
  return true;
}

}  // namespace vcde::ctl
