/*
 * Builds short texts in a fixed buffer and carries them to the event log, reads settings from the
 * registry, and names and completes IRPs for the probing drivers. A handler usually passes
 * IrpName's result to ProbeTrace and then ends with ProbeComplete; the name has to be taken before
 * completion, while the IRP is still valid.
 */
#include "platform/ksim/testing/drivers/probe_support.h"

#include <cstring>

ProbeText& ProbeText::Add(PCWSTR text) {
  while (*text && size_ < kCapacity) text_[size_++] = *text++;
  // The buffer has one element beyond kCapacity, so the terminator fits even when size_ has
  // reached 96.
  text_[size_] = 0;
  return *this;
}

ProbeText& ProbeText::Add(ULONG number) {
  // Ten digits hold the largest ULONG, 4294967295. They come out lowest first, so 34 is stored as
  // 4, 3 and copied backwards; the do loop makes 0 yield one digit.
  WCHAR digits[11];
  int count = 0;
  do {
    digits[count++] = static_cast<WCHAR>(u'0' + number % 10);
    number /= 10;
  } while (number);
  while (count && size_ < kCapacity) text_[size_++] = digits[--count];
  text_[size_] = 0;
  return *this;
}

void ProbeTrace(PVOID source, const ProbeText& text) {
  // Counts the terminator too: "read" takes 5 characters, 10 bytes.
  const ULONG bytes = static_cast<ULONG>((text.size() + 1) * sizeof(WCHAR));
  auto* packet = static_cast<PIO_ERROR_LOG_PACKET>(
      IoAllocateErrorLogEntry(source, static_cast<UCHAR>(sizeof(IO_ERROR_LOG_PACKET) + bytes)));
  // Without a packet the observation is dropped and the caller carries on.
  if (!packet) return;
  packet->ErrorCode = kProbeTraceId;
  packet->NumberOfStrings = 1;
  packet->StringOffset = sizeof(IO_ERROR_LOG_PACKET);
  std::memcpy(reinterpret_cast<UCHAR*>(packet) + packet->StringOffset, text.text(), bytes);
  IoWriteErrorLogEntry(packet);
}

ULONG ProbeSetting(PCUNICODE_STRING registry_path, PCWSTR name, ULONG fallback) {
  ULONG value = fallback;
  // The zeroed second entry ends the table. The first is not marked as required, so an absent
  // value leaves the fallback in place.
  RTL_QUERY_REGISTRY_TABLE table[2] = {};
  table[0].Flags = RTL_QUERY_REGISTRY_DIRECT;
  table[0].Name = const_cast<PWSTR>(name);
  table[0].EntryContext = &value;
  RtlQueryRegistryValues(RTL_REGISTRY_ABSOLUTE, registry_path->Buffer, table, nullptr, nullptr);
  return value;
}

ProbeText IrpName(PIRP irp) {
  PIO_STACK_LOCATION location = IoGetCurrentIrpStackLocation(irp);
  struct Name {
    UCHAR major;
    PCWSTR text;
    bool minor;
  };
  constexpr Name names[] = {{IRP_MJ_CREATE, u"create", false},      {IRP_MJ_CLEANUP, u"cleanup", false},
                            {IRP_MJ_CLOSE, u"close", false},        {IRP_MJ_READ, u"read", false},
                            {IRP_MJ_WRITE, u"write", false},        {IRP_MJ_PNP, u"pnp ", true},
                            {IRP_MJ_POWER, u"power", false},        {IRP_MJ_SHUTDOWN, u"shutdown", false},
                            {IRP_MJ_FILE_SYSTEM_CONTROL, u"fsctl ", true},
                            {IRP_MJ_DEVICE_CONTROL, u"control", false}};
  for (const Name& name : names) {
    if (name.major != location->MajorFunction) continue;
    ProbeText text(name.text);
    if (name.minor) text.Add(location->MinorFunction);
    return text;
  }
  // A major function outside the table shows its number: a flush, 9, reads "major 9".
  return ProbeText(u"major ").Add(location->MajorFunction);
}

NTSTATUS ProbeComplete(PIRP irp, NTSTATUS status, ULONG_PTR information) {
  irp->IoStatus.Status = status;
  irp->IoStatus.Information = information;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  // Returns the parameter and not the IRP's field, since the IRP may be freed once completed.
  return status;
}
