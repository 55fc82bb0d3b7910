/*
 * Turns the registry's Services key and a boot plan into loaded drivers, mounted volumes and open
 * paging files. Boot reads the services once into a sorted list and walks it three times, once per
 * start value; the disks, file systems, volumes and paging files are handled between the first and
 * second walk. The steps share three members: failures_ collects what went wrong without stopping
 * the run, while loaded_ and paging_files_ hold what End must undo. Order matters: filters load
 * before AddDisk builds a stack, and volumes mount before paging files are opened on them.
 */
#include "platform/ksim/system/boot.h"

#include <algorithm>
#include <filesystem>
#include <tuple>

#include "platform/ksim/core/kernel_context.h"
#include "platform/ksim/io/device_object.h"
#include "platform/ksim/registry.h"
#include "platform/ksim/system_threads.h"

namespace ksim {

namespace {

constexpr std::u16string_view kServices = u"System\\CurrentControlSet\\Services";
constexpr std::u16string_view kMemoryManagement =
    u"System\\CurrentControlSet\\Control\\Session Manager\\Memory Management";
constexpr ULONG kBootStart = 0;
constexpr ULONG kSystemStart = 1;
constexpr ULONG kAutoStart = 2;
constexpr ULONG kKernelDriver = 1;
constexpr ULONG kFileSystemDriver = 2;

// Folds ASCII letters only, enough for comparing service and group names without case; other
// characters keep their value and must match exactly.
std::u16string Folded(std::u16string_view text) {
  std::u16string folded(text);
  for (char16_t& c : folded) {
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  }
  return folded;
}

// Lower ranks sort first. An empty or unknown group gets 2, so "Base" and no group at all mix and
// are ordered by name.
int GroupRank(std::u16string_view group) {
  const std::u16string folded = Folded(group);
  if (folded == u"FILTER") return 0;
  if (folded == u"FSFILTER") return 1;
  return 2;
}

}  // namespace

std::string ServiceImageFile(const std::string& system_root, std::u16string_view image_path) {
  std::u16string path(image_path);
  // Checks the components between separators of either kind. For "a\..\b" the second round has
  // start 2 and end 4, compares "..", and the path is refused; a name such as "a..b" passes
  // because the whole component must match.
  for (size_t start = 0; start <= path.size();) {
    size_t end = path.find_first_of(u"\\/", start);
    if (end == std::u16string::npos) end = path.size();
    if (path.compare(start, end - start, u"..") == 0) return {};
    start = end + 1;
  }
  constexpr std::u16string_view kSystemRoot = u"\\SYSTEMROOT\\";
  // The closing separator goes with the prefix, so "\SystemRoot\System32\x.sys" and
  // "System32\x.sys" name the same file.
  if (Folded(path).starts_with(kSystemRoot)) path.erase(0, kSystemRoot.size());
  std::string file = system_root;
  if (!path.starts_with(u'\\')) file += '/';
  for (char16_t c : path) file += c == u'\\' ? '/' : c < 0x80 ? static_cast<char>(c) : '?';
  return file;
}

std::vector<BootSequence::Service> BootSequence::ReadServices() {
  RegistryBackend& registry = kernel_.registry.backend;
  std::vector<Service> services;
  RegistryKey root;
  if (registry.Open(RegistryBackend::Root(), kServices, root) != 0) return services;
  std::u16string name;
  // ++index also runs on `continue`, so a key that can't be opened or lacks a needed value is
  // passed over without ending the enumeration.
  for (uint32_t index = 0; registry.EnumKey(root, index, name) == 0; ++index) {
    RegistryKey key;
    if (registry.Open(root, name, key) != 0) continue;
    Service service;
    service.name = name;
    // Copies only a REG_DWORD of exactly four bytes, so the copy can't run past `out`; otherwise
    // `out` keeps its value and the answer is false.
    auto dword = [&](std::u16string_view value, ULONG& out) {
      uint32_t type = 0;
      std::vector<uint8_t> data;
      if (registry.Query(key, value, type, data) == 0 && type == REG_DWORD && data.size() == sizeof(ULONG)) {
        std::copy(data.begin(), data.end(), reinterpret_cast<uint8_t*>(&out));
        return true;
      }
      return false;
    };
    // A missing value, another type and a value without strings all read as empty. Variables
    // inside a REG_EXPAND_SZ are not expanded here.
    auto text = [&](std::u16string_view value) {
      uint32_t type = 0;
      std::vector<uint8_t> data;
      if (registry.Query(key, value, type, data) != 0 || (type != REG_SZ && type != REG_EXPAND_SZ)) {
        return std::u16string();
      }
      std::vector<std::u16string> strings = RegistryStrings(data);
      return strings.empty() ? std::u16string() : strings.front();
    };
    // Start and Type are required, while a missing Group or ImagePath just leaves an empty string.
    if (!dword(u"Start", service.start) || !dword(u"Type", service.type)) continue;
    service.group = text(u"Group");
    service.image_path = text(u"ImagePath");
    services.push_back(std::move(service));
  }
  // The LoadServices passes only filter this list, so their order comes from this sort: {0,
  // "PROBEZ"} goes before {1, "PROBEA"}.
  std::sort(services.begin(), services.end(), [](const Service& a, const Service& b) {
    return std::make_tuple(GroupRank(a.group), Folded(a.name)) < std::make_tuple(GroupRank(b.group), Folded(b.name));
  });
  return services;
}

void BootSequence::Load(const DriverImage& image) {
  PDRIVER_OBJECT driver = nullptr;
  const NTSTATUS status = kernel_.loader.Load(image, &driver);
  if (!NT_SUCCESS(status)) {
    failures_.push_back({image.name, status});
    return;
  }
  // Only a successful load is remembered, so End doesn't try to unload a driver that failed.
  loaded_.push_back(driver);
}

void BootSequence::LoadServices(const std::vector<Service>& services, ULONG start, const BootPlan& plan) {
  for (const Service& service : services) {
    // Services of other types are skipped without being reported as failures.
    if (service.start != start || (service.type != kKernelDriver && service.type != kFileSystemDriver)) continue;
    auto in_process = std::find_if(plan.in_process.begin(), plan.in_process.end(), [&](const DriverImage& image) {
      return Folded(image.name) == Folded(service.name);
    });
    if (in_process != plan.in_process.end()) {
      DriverImage image = *in_process;
      // The registry's spelling wins: a plan image "probec" standing for service "ProbeC" loads as
      // "ProbeC".
      image.name = service.name;
      Load(image);
      continue;
    }
    DriverImage image;
    image.name = service.name;
    image.file = service.image_path.empty() ? std::string() : ServiceImageFile(plan.system_root, service.image_path);
    std::error_code error;
    // An empty file means either no ImagePath or a refused one. The error_code overload makes a
    // file system error count as a missing image instead of throwing.
    if (image.file.empty() || !std::filesystem::is_regular_file(image.file, error)) {
      failures_.push_back({service.name, STATUS_OBJECT_NAME_NOT_FOUND});
      continue;
    }
    Load(image);
  }
}

void BootSequence::OpenPagingFiles() {
  RegistryBackend& registry = kernel_.registry.backend;
  RegistryKey key;
  if (registry.Open(RegistryBackend::Root(), kMemoryManagement, key) != 0) return;
  uint32_t type = 0;
  std::vector<uint8_t> data;
  if (registry.Query(key, u"PagingFiles", type, data) != 0 || type != REG_MULTI_SZ) return;
  const std::vector<PDEVICE_OBJECT> disks = kernel_.io.pnp.Disks();
  for (const std::u16string& entry : RegistryStrings(data)) {
    // A path, then its sizes.
    const std::u16string path = entry.substr(0, entry.find(u' '));
    OpenRequest request;
    const std::u16string name = u"\\??\\" + path;
    request.path = name;
    request.flags = SL_OPEN_PAGING_FILE;
    PFILE_OBJECT file;
    const NTSTATUS status = kernel_.io.Open(request, file);
    if (!NT_SUCCESS(status)) {
      failures_.push_back({path, status});
      continue;
    }
    paging_files_.push_back(file);
    // Sent once per file, so a disk with two paging files is told twice.
    if (std::find(disks.begin(), disks.end(), file->DeviceObject) != disks.end()) {
      kernel_.io.pnp.NotifyPagingUsage(file->DeviceObject, true);
    }
  }
}

std::vector<BootFailure> BootSequence::Boot(const BootPlan& plan) {
  failures_.clear();
  std::vector<std::pair<char16_t, PDEVICE_OBJECT>> disks;
  for (const BootDisk& disk : plan.disks) {
    // A disk without a factory, or whose factory gives null, is dropped without a failure entry.
    if (PDEVICE_OBJECT pdo = disk.make ? disk.make() : nullptr) disks.emplace_back(disk.letter, pdo);
  }
  const std::vector<Service> services = ReadServices();
  LoadServices(services, kBootStart, plan);
  for (const auto& [letter, pdo] : disks) {
    const NTSTATUS status = kernel_.io.pnp.AddDisk(pdo);
    if (!NT_SUCCESS(status)) failures_.push_back({pdo->DeviceObjectExtension->name, status});
    if (letter) kernel_.io.AssignDriveLetter(pdo, letter);
  }
  for (const DriverImage& image : plan.file_systems) Load(image);
  // Pairs compare by letter first. Disks without a letter carry 0, sort to the front and are
  // skipped by the loop.
  std::sort(disks.begin(), disks.end());
  for (const auto& [letter, pdo] : disks) {
    if (!letter) continue;
    const NTSTATUS status = kernel_.io.Mount(pdo);
    if (!NT_SUCCESS(status)) failures_.push_back({std::u16string(1, letter) + u":", status});
  }
  OpenPagingFiles();
  LoadServices(services, kSystemStart, plan);
  LoadServices(services, kAutoStart, plan);
  return failures_;
}

void BootSequence::End() {
  // Files are closed while the drivers that serve them are still loaded; the loop below unloads
  // those, the plan's file systems included.
  for (PFILE_OBJECT file : paging_files_) {
    kernel_.io.Cleanup(file, KernelMode);
    ObDereferenceObject(file);
  }
  paging_files_.clear();
  while (!loaded_.empty()) {
    PDRIVER_OBJECT driver = loaded_.back();
    loaded_.pop_back();
    kernel_.loader.Unload(driver);
  }
}

}  // namespace ksim
