/*
 * Prepares the registry a simulated machine boots from. Each write passes through SetValue, which
 * creates or opens a key below HKLM, sets one value and closes the key again; the DWORD, string
 * and service writers are layers over it. WriteKeldRegistry writes the cache settings first and
 * then the drivers that the rig selects. It stops at the first failing status and leaves the
 * earlier writes in place.
 */
#include "keld/drivers/testing/keld_rig.h"

#include <string>

namespace keld::testing {

namespace {

NTSTATUS SetValue(std::u16string_view key, std::u16string_view name, ULONG type, const void* data, size_t size) {
  std::u16string path = u"\\Registry\\Machine\\" + std::u16string(key);
  // UNICODE_STRING lengths count bytes and leave out the terminator, hence two per character. The
  // structure points into `path`, which must therefore live until the key is created.
  UNICODE_STRING key_name{static_cast<USHORT>(path.size() * 2), static_cast<USHORT>(path.size() * 2), path.data()};
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &key_name, OBJ_CASE_INSENSITIVE, nullptr, nullptr);
  HANDLE handle = nullptr;
  NTSTATUS status = ZwCreateKey(&handle, KEY_ALL_ACCESS, &attributes, 0, nullptr, 0, nullptr);
  if (!NT_SUCCESS(status)) return status;
  std::u16string value(name);
  UNICODE_STRING value_name{static_cast<USHORT>(value.size() * 2), static_cast<USHORT>(value.size() * 2),
                            value.data()};
  status = ZwSetValueKey(handle, &value_name, 0, type, const_cast<void*>(data), static_cast<ULONG>(size));
  ZwClose(handle);
  return status;
}

NTSTATUS SetDword(std::u16string_view key, std::u16string_view name, ULONG value) {
  return SetValue(key, name, REG_DWORD, &value, sizeof value);
}

// One string (REG_SZ) or a list of them (REG_MULTI_SZ).
NTSTATUS SetStrings(std::u16string_view key, std::u16string_view name, std::u16string_view text, bool multi) {
  std::u16string data(text);
  data += u'\0';
  // A REG_MULTI_SZ list ends with an empty string: "KeldDf" is stored as 8 characters (16 bytes),
  // against 7 (14 bytes) as REG_SZ.
  if (multi) data += u'\0';
  return SetValue(key, name, multi ? REG_MULTI_SZ : REG_SZ, data.data(), data.size() * sizeof(char16_t));
}

// A kernel driver's service key: Type 1, its start and its load-order group.
NTSTATUS Install(std::u16string_view service, ULONG start, std::u16string_view group) {
  const std::u16string key = u"System\\CurrentControlSet\\Services\\" + std::u16string(service);
  NTSTATUS status = SetDword(key, u"Type", 1);
  if (NT_SUCCESS(status)) status = SetDword(key, u"Start", start);
  if (NT_SUCCESS(status) && !group.empty()) status = SetStrings(key, u"Group", group, false);
  return status;
}

}  // namespace

std::vector<KeldValue> KeldTestProfile() {
  return {{u"MaxCacheSizeMB", 16}, {u"BlocksPerChunk", 512}, {u"InstalledMemoryMB", 3000}, {u"MaxFreeChunks", 21}};
}

NTSTATUS WriteKeldRegistry(const KeldRig& rig, const std::vector<KeldValue>& values) {
  std::vector<KeldValue> all = KeldTestProfile();
  // The caller's values follow the profile, so a repeated name is written twice and the later
  // write stands: {u"MaxFreeChunks", 5} replaces the profile's 21.
  all.insert(all.end(), values.begin(), values.end());
  for (const KeldValue& value : all) {
    const NTSTATUS status = SetDword(kKeldKeyBelowMachine, value.name, value.value);
    if (!NT_SUCCESS(status)) return status;
  }
  NTSTATUS status = STATUS_SUCCESS;
  if (rig.disk_filter) {
    status = SetStrings(kDiskClass, u"UpperFilters", u"KeldDf", true);
    // Start 0 is a boot start, used for both filters; the cache gets 2, an automatic start, and
    // its empty group leaves the Group value out.
    if (NT_SUCCESS(status)) status = Install(u"KeldDf", 0, u"Filter");
  }
  if (NT_SUCCESS(status) && rig.fs_filter) status = Install(u"KeldFsf", 0, u"FSFilter");
  if (NT_SUCCESS(status) && rig.cache) status = Install(u"KeldCache", 2, u"");
  return status;
}

}  // namespace keld::testing
