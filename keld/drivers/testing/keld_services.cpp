/*
 * Sets up a system root from which the three drivers can be loaded as .sys files. After creating
 * the drivers directory it has WriteKeldRegistry make the service keys, then copies each image and
 * points the service's ImagePath at it. The registry write has to come first, because SetImagePath
 * opens a service key and does not create it.
 */
#include "keld/drivers/testing/keld_services.h"

#include <filesystem>
#include <system_error>

#include "keld/drivers/testing/keld_rig.h"

namespace keld::testing {

namespace {

struct Service {
  std::u16string_view name;
  const char* image;
};

constexpr Service kServices[] = {{u"KeldDf", KELD_DF_SYS}, {u"KeldFsf", KELD_FSF_SYS}, {u"KeldCache", KELD_CACHE_SYS}};

NTSTATUS SetImagePath(std::u16string_view service) {
  std::u16string key = u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\" + std::u16string(service);
  UNICODE_STRING key_name{static_cast<USHORT>(key.size() * 2), static_cast<USHORT>(key.size() * 2), key.data()};
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &key_name, OBJ_CASE_INSENSITIVE, nullptr, nullptr);
  HANDLE handle = nullptr;
  NTSTATUS status = ZwOpenKey(&handle, KEY_ALL_ACCESS, &attributes);
  if (!NT_SUCCESS(status)) return status;
  std::u16string value = u"ImagePath";
  UNICODE_STRING value_name{static_cast<USHORT>(value.size() * 2), static_cast<USHORT>(value.size() * 2),
                            value.data()};
  std::u16string path = u"System32\\drivers\\" + std::u16string(service) + u".sys";
  // The terminator is part of the stored REG_SZ data, so it is appended before the size is taken.
  path += u'\0';
  status = ZwSetValueKey(handle, &value_name, 0, REG_SZ, path.data(), static_cast<ULONG>(path.size() * 2));
  ZwClose(handle);
  return status;
}

}  // namespace

NTSTATUS InstallKeldServices(const std::string& system_root) {
  const std::filesystem::path drivers = std::filesystem::path(system_root) / "System32" / "drivers";
  std::error_code error;
  std::filesystem::create_directories(drivers, error);
  if (error) return STATUS_OBJECT_PATH_NOT_FOUND;
  // A default KeldRig has the cache and both filters on, so each service in kServices has its key
  // by the time the loop runs.
  NTSTATUS status = WriteKeldRegistry(KeldRig{}, {});
  for (const Service& service : kServices) {
    if (!NT_SUCCESS(status)) break;
    std::filesystem::copy_file(service.image, drivers / (std::string(service.name.begin(), service.name.end()) + ".sys"),
                               std::filesystem::copy_options::overwrite_existing, error);
    // A copy failure of whatever kind becomes this one status, and the check at the top of the
    // next pass ends the loop with it.
    status = error ? STATUS_OBJECT_NAME_NOT_FOUND : SetImagePath(service.name);
  }
  return status;
}

}  // namespace keld::testing
