// Tracked names and the file system's name answers, both from outside: names of any
// bytes through validity, add, find and remove, with the byte count kept exact; and a
// lying file system's FileNameInformation answers (any claimed length, status and byte
// count) through the naming of an open file, which stays inside its 524 bytes.
//
// Input: u8 operation count, then per operation u8 kind, u8 policy, u8 length and that
// many name bytes (kinds 0-3: add, remove, find, find exactly; 4: a name answer whose
// bytes are a u32 claimed length, a u32 status and the name characters).
#include <cstdint>
#include <cstring>
#include <vector>

#include "keld/drivers/cache/driver_entry.h"
#include "keld/drivers/cache/tracked_database.h"
#include "platform/ksim/core/machine.h"
#include "platform/ksim/kernel.h"
#include "platform/ksim/testing/fuzz_input.h"

namespace {

using ksim::testing::Check;
using ksim::testing::Take;

struct Answer {
  ULONG claimed = 0;
  NTSTATUS status = STATUS_SUCCESS;
  std::vector<uint8_t> characters;
};
Answer answer;

NTSTATUS LiarQuery(PDEVICE_OBJECT, PIRP irp) {
  PIO_STACK_LOCATION location = IoGetCurrentIrpStackLocation(irp);
  auto* out = static_cast<uint8_t*>(irp->AssociatedIrp.SystemBuffer);
  const ULONG room = location->Parameters.QueryFile.Length;
  ULONG written = 0;
  if (room >= 4) {
    std::memcpy(out, &answer.claimed, 4);
    written = 4 + static_cast<ULONG>(std::min<size_t>(answer.characters.size(), room - 4));
    std::memcpy(out + 4, answer.characters.data(), written - 4);
  }
  irp->IoStatus.Status = answer.status;
  irp->IoStatus.Information = written;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return answer.status;
}

NTSTATUS LiarEntry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
  driver->MajorFunction[IRP_MJ_QUERY_INFORMATION] = LiarQuery;
  PDEVICE_OBJECT device = nullptr;
  const NTSTATUS status = IoCreateDevice(driver, 0, nullptr, FILE_DEVICE_DISK_FILE_SYSTEM, 0, FALSE, &device);
  if (NT_SUCCESS(status)) device->Flags &= ~DO_DEVICE_INITIALIZING;
  return status;
}

void LiarUnload(PDRIVER_OBJECT driver) {
  while (driver->DeviceObject) IoDeleteDevice(driver->DeviceObject);
}

void NameAnswer(PDEVICE_OBJECT liar, const std::vector<uint8_t>& bytes) {
  std::vector<uint8_t> padded(bytes);
  if (padded.size() < 8) padded.resize(8, 0);
  std::memcpy(&answer.claimed, padded.data(), 4);
  std::memcpy(&answer.status, padded.data() + 4, 4);
  answer.characters.assign(padded.begin() + 8, padded.end());
  FILE_OBJECT file{};
  UNICODE_STRING dos_name;
  RtlInitUnicodeString(&dos_name, u"E:");
  UNICODE_STRING name{};
  if (!KcGetOpenFileName(&file, liar, &dos_name, &name)) return;
  Check(name.Length <= 522 && name.Length % 2 == 0, "the name's length");
  Check(name.Buffer[name.Length / 2] == 0 && name.Buffer[0] == u'E' && name.Buffer[1] == u':', "the name's frame");
  ExFreePoolWithTag(name.Buffer, KC_FILE_NAME_TAG);
}

void TrackedName(ULONG kind, ULONG policy, const std::vector<uint8_t>& bytes) {
  std::vector<uint8_t> copy(bytes.begin(), bytes.end());
  UNICODE_STRING name{static_cast<USHORT>(copy.size()), static_cast<USHORT>(copy.size()),
                      copy.empty() ? nullptr : reinterpret_cast<PWSTR>(copy.data())};
  const bool valid = KcIsValidTrackedName(&name);
  switch (kind) {
    case 0:
      Check((KcAddTrackedName(&name, policy) != nullptr) == valid, "an add takes exactly the valid names");
      break;
    case 1: {
      const NTSTATUS status = KcRemoveTrackedName(&name);
      Check(valid ? status == STATUS_SUCCESS || status == STATUS_NO_SUCH_FILE : status == STATUS_INVALID_PARAMETER,
            "a remove's answer");
      break;
    }
    default:
      if (copy.size() % 2 == 0) KcFindTrackedName(KcDriver.TrackedFiles, &name, kind == 3);
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ksim::Machine machine(ksim::MachineProfile::Standard());
  ksim::DriverImage image;
  image.name = u"Liar";
  image.entry = LiarEntry;
  PDRIVER_OBJECT liar = nullptr;
  Check(machine.LoadDriver(image, &liar) == STATUS_SUCCESS, "the lying file system");
  liar->DriverUnload = LiarUnload;
  KcDriver = KcDriverData{};
  KcSettings = KeldCacheSettings{};
  KcStatistics = KeldCacheStatistics{};
  KcSettings.TrackedFileDatabaseSizeKB = 1;
  KcSettings.EnforceExactMatch = Take<uint8_t>(data, size) & 1;
  Check(KcCreateTrackedFiles(u"\\Registry\\Machine\\Software\\Velqor Software\\KELD") == STATUS_SUCCESS, "creation");
  const ULONG operations = Take<uint8_t>(data, size);
  for (ULONG i = 0; i < operations && size > 0; ++i) {
    const ULONG kind = Take<uint8_t>(data, size) % 5;
    const ULONG policy = Take<uint8_t>(data, size);
    size_t length = Take<uint8_t>(data, size) * 2 + (kind % 2);
    if (length > size) length = size;
    std::vector<uint8_t> bytes(data, data + length);
    data += length;
    size -= length;
    if (kind == 4) {
      NameAnswer(liar->DeviceObject, bytes);
    } else {
      TrackedName(kind, policy, bytes);
    }
  }
  KcClearTrackedNames();
  Check(KcStatistics.TrackedNameBytes == 0, "the bytes of no names");
  KcFreeTrackedFiles();
  Check(machine.UnloadDriver(liar) == STATUS_SUCCESS, "the unload");
  Check(machine.Violations().empty(), "a verifier report");
  return 0;
}
