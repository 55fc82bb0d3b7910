/*
 * Brings drivers into the simulated kernel and takes them out again. Load finds an entry point,
 * either in the process or in a private copy of a file opened with dlopen, makes the driver object
 * and runs the entry in a system thread; only a driver whose entry succeeded joins loaded_. Unload
 * runs the driver's own routine the same way, then checks what it left and decides whether the
 * object can go. lock_ guards the lists and the folder but is released while driver code runs, so
 * a driver may itself cause loads or lookups.
 */
#include "platform/ksim/system/loader.h"

#include <dlfcn.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/ksim/core/kernel_context.h"
#include "platform/ksim/io/device_object.h"
#include "platform/ksim/rtl.h"

namespace ksim {

namespace {

// Ends in a backslash because Load appends the service name directly.
constexpr std::u16string_view kServicesKey = u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\";

// Service names are ASCII; other units become '?' in the narrow forms.
std::string Narrow(std::u16string_view text) {
  std::string out;
  for (char16_t c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

// Folds only a to z, by subtracting 32 ('a' 97 becomes 'A' 65). Other units must be equal as they
// stand.
bool SameName(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto fold = [](char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; };
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

}  // namespace

// Unload routines are not called here. The driver objects go before the images because an object
// was made with a message table that may lie inside its image.
Loader::~Loader() {
  for (PDRIVER_OBJECT driver : loaded_) {
    // Devices a driver kept to the end go with the machine.
    while (PDEVICE_OBJECT device = driver->DeviceObject) {
      // The list head moves on first, since the link cannot be read once the device is freed.
      driver->DeviceObject = device->NextDevice;
      FreeDevice(device);
    }
    FreeDriverObject(driver);
  }
  for (void* image : images_) dlclose(image);
  if (own_folder_) {
    // The overload with an error code does not throw, which matters in a destructor. A folder
    // named by the profile is left in place.
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
}

template <class Body>
void Loader::RunInSystemThread(const char* name, uint32_t owner, Body body) {
  KsimThread* thread = kernel_.threads.Create(name, &kernel_.system_process, true);
  // The body is captured by reference and lives in the caller's frame; it stays valid only because
  // this function does not return before the thread has ended.
  kernel_.threads.StartSystemThread(thread, [owner, &body] {
    // Set in the new thread before the body, so that the driver's first allocation is already
    // accounted to it.
    CurrentThread()->pool_owner = owner;
    body();
  });
  // There is no timeout: a driver routine that does not return holds up its Load or Unload for
  // good.
  KeWaitForSingleObject(thread->object(), Executive, KernelMode, FALSE, nullptr);
}

// The caller holds lock_. The choice is made once and kept. If no temporary folder can be made the
// name stays empty, which OpenFile reports, and the next call tries again.
const std::string& Loader::Folder() {
  if (folder_.empty()) {
    if (!kernel_.profile.folder.empty()) {
      folder_ = kernel_.profile.folder;
    } else {
      const char* tmp = getenv("TMPDIR");
      std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/ksim-XXXXXX";
      // mkdtemp replaces the X's in the string itself, so the pattern must be writable.
      if (mkdtemp(pattern.data())) {
        folder_ = pattern;
        own_folder_ = true;
      }
    }
  }
  return folder_;
}

bool Loader::OpenFile(const DriverImage& image, PDRIVER_INITIALIZE& entry, const KsimMessageTable*& messages) {
  std::lock_guard guard(lock_);
  const std::string& folder = Folder();
  std::error_code error;
  const std::filesystem::path images = std::filesystem::path(folder) / "images";
  std::filesystem::create_directories(images, error);
  // The number goes up with each attempt, as in "KsimEcho.1.sys" and then "KsimEcho.2.sys".
  // Opening one path twice would give back the image already open, with its globals as the last
  // load left them.
  const std::filesystem::path copy = images / (Narrow(image.name) + "." + std::to_string(++next_image_) + ".sys");
  if (folder.empty() || error || !std::filesystem::copy_file(image.file, copy, error)) {
    kernel_.verifier.Record(ViolationKind::kDriver, "cannot copy the image " + image.file + ": " + error.message());
    return false;
  }
  // RTLD_NOW makes an unresolved symbol fail here instead of in the middle of a driver call.
  // RTLD_LOCAL keeps one image's symbols from satisfying another's.
  void* handle = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    kernel_.verifier.Record(ViolationKind::kDriver, std::string("cannot load ") + copy.string() + ": " + dlerror());
    return false;
  }
  // Kept before the entry is looked up, so an image without DriverEntry is closed at the end as
  // well.
  images_.push_back(handle);
  entry = reinterpret_cast<PDRIVER_INITIALIZE>(dlsym(handle, "DriverEntry"));
  // Optional: a null table is passed on, while a missing entry fails the load.
  messages = static_cast<const KsimMessageTable*>(dlsym(handle, "KsimMessageTable"));
  if (!entry) kernel_.verifier.Record(ViolationKind::kDriver, "the image " + image.file + " has no DriverEntry");
  return entry != nullptr;
}

NTSTATUS Loader::Load(const DriverImage& image, PDRIVER_OBJECT* loaded) {
  // Cleared first, so each failing return leaves the caller with null.
  if (loaded) *loaded = nullptr;
  if (Find(image.name)) return STATUS_OBJECT_NAME_COLLISION;
  PDRIVER_INITIALIZE entry = image.entry;
  const KsimMessageTable* messages = image.messages;
  // For a file image this replaces both the entry and the table taken from the description.
  if (!image.file.empty() && !OpenFile(image, entry, messages)) return STATUS_INVALID_IMAGE_FORMAT;
  if (!entry) return STATUS_INVALID_PARAMETER;
  const std::string owner_name = Narrow(image.name);
  const uint32_t owner = kernel_.pool.OwnerId(owner_name);
  PDRIVER_OBJECT driver = CreateDriverObject(image.name, owner, messages);
  std::u16string key = std::u16string(kServicesKey) + image.name;
  // Lengths are in bytes: the 52-unit prefix and "KsimEcho" make 60 units, so 120. The buffer is
  // the local string, so a driver that needs the path after its entry returns must copy it.
  UNICODE_STRING registry_path{static_cast<USHORT>(key.size() * 2), static_cast<USHORT>(key.size() * 2), key.data()};
  NTSTATUS status = STATUS_UNSUCCESSFUL;
  RunInSystemThread("DriverEntry", owner, [&] { status = entry(driver, &registry_path); });
  if (!NT_SUCCESS(status)) {
    // Ends because deleting a device takes it off the driver's list; each one is reported
    // separately.
    while (PDEVICE_OBJECT device = driver->DeviceObject) {
      kernel_.verifier.Record(ViolationKind::kDriver,
                              "the failed DriverEntry of " + owner_name + " left a device; deleted");
      IoDeleteDevice(device);
    }
    FreeDriverObject(driver);
    return status;
  }
  // Taken only now, so Find does not return a driver whose entry is still running.
  std::lock_guard guard(lock_);
  loaded_.push_back(driver);
  if (loaded) *loaded = driver;
  return STATUS_SUCCESS;
}

NTSTATUS Loader::Unload(PDRIVER_OBJECT driver) {
  {
    // Held just for the lookup; DriverUnload must run without it.
    std::lock_guard guard(lock_);
    if (std::find(loaded_.begin(), loaded_.end(), driver) == loaded_.end()) return STATUS_INVALID_PARAMETER;
  }
  if (!driver->DriverUnload) return STATUS_INVALID_DEVICE_REQUEST;
  DriverRecord* record = RecordOf(driver);
  const std::string owner_name = Narrow(record->service);
  RunInSystemThread("DriverUnload", record->pool_owner, [driver] { driver->DriverUnload(driver); });
  // Blocks left in the pool are reported but do not keep the driver loaded, unlike devices and
  // threads.
  const std::string leaks = kernel_.pool.LeakReport(owner_name);
  if (!leaks.empty()) {
    kernel_.verifier.Record(ViolationKind::kDriver, "the driver " + owner_name + " unloaded with pool left: " + leaks);
  }
  // The kernel never calls a routine of an unloaded driver: its registration-change
  // routines go.
  if (const int routines = kernel_.io.file_systems.UnfollowAll(driver)) {
    kernel_.verifier.Record(ViolationKind::kDriver, "the driver " + owner_name + " unloaded with " +
                                                        std::to_string(routines) +
                                                        " file-system registration routine(s) left; dropped");
  }
  // Counted after the unload routine has returned, so a driver must wait for its threads there and
  // not merely signal them.
  const int threads = kernel_.threads.RunningSystemThreads(record->pool_owner);
  if (threads) {
    kernel_.verifier.Record(ViolationKind::kDriver, "the driver " + owner_name + " unloaded with " +
                                                        std::to_string(threads) +
                                                        " system thread(s) running; it stays loaded");
  }
  if (driver->DeviceObject) {
    kernel_.verifier.Record(ViolationKind::kDriver, "the driver " + owner_name + " unloaded with devices left; it stays loaded");
  }
  // The driver is still in loaded_, so its name stays taken and Unload may be tried again, which
  // calls DriverUnload once more.
  if (driver->DeviceObject || threads) return STATUS_UNSUCCESSFUL;
  std::lock_guard guard(lock_);
  // Searched again, because the list may have changed while the lock was released.
  loaded_.erase(std::find(loaded_.begin(), loaded_.end(), driver));
  FreeDriverObject(driver);
  return STATUS_SUCCESS;
}

PDRIVER_OBJECT Loader::Find(std::u16string_view name) {
  std::lock_guard guard(lock_);
  for (PDRIVER_OBJECT driver : loaded_) {
    if (SameName(RecordOf(driver)->service, name)) return driver;
  }
  return nullptr;
}

}  // namespace ksim
