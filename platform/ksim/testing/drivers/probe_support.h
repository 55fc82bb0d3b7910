// What the probing test drivers share: their observations go to the machine's event
// log (one entry of id kProbeTraceId per observation, its one string the text), where
// a test reads them in the order they happened, whichever image made them; and their
// settings are DWORD values of their Services key. No allocation beyond the kernel's.
#pragma once

#include "platform/ksim/kernel.h"

constexpr NTSTATUS kProbeTraceId = 0x40FF0001;

// A short text built without allocating; what does not fit is dropped.
class ProbeText {
 public:
  explicit ProbeText(PCWSTR text = u"") { Add(text); }
  ProbeText& Add(PCWSTR text);
  ProbeText& Add(ULONG number);
  PCWSTR text() const { return text_; }
  int size() const { return size_; }

 private:
  static constexpr int kCapacity = 96;
  WCHAR text_[kCapacity + 1] = {};
  int size_ = 0;
};

// Logs `text` with `source` (a driver object or one of its devices) as its origin.
void ProbeTrace(PVOID source, const ProbeText& text);
// The DWORD `name` of the driver's Services key, or `fallback`.
ULONG ProbeSetting(PCUNICODE_STRING registry_path, PCWSTR name, ULONG fallback);
// The name of an IRP as the probes trace it: "create", "read", "pnp 2", "fsctl 1"...
ProbeText IrpName(PIRP irp);
NTSTATUS ProbeComplete(PIRP irp, NTSTATUS status, ULONG_PTR information = 0);
