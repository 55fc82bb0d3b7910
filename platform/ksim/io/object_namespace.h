// The machine's names: devices ("\Device\X") and the links to them ("\DosDevices\X").
//
// Names compare without case (A-Z folded). A path is resolved by its prefix: "\\.\",
// "\??\" and "\DosDevices\" name a link, anything else a device; what follows the first
// component is handed back as the remainder (a file's path on a volume). Links may
// name links, up to a small depth. Thread-safe.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/ksim/objects.h"

namespace ksim {

class ObjectNamespace {
 public:
  // STATUS_OBJECT_NAME_COLLISION when taken.
  NTSTATUS InsertDevice(std::u16string_view name, PDEVICE_OBJECT device);
  void RemoveDevice(std::u16string_view name);
  NTSTATUS CreateLink(std::u16string_view link, std::u16string_view target);
  NTSTATUS DeleteLink(std::u16string_view link);

  struct Resolved {
    PDEVICE_OBJECT device = nullptr;
    std::u16string remainder;  // after the device's name, from its "\" on
  };
  // STATUS_OBJECT_NAME_NOT_FOUND for a name nothing answers to. The device stays valid
  // only while the caller keeps it from deletion (the I/O manager's stack lock).
  NTSTATUS Resolve(std::u16string_view path, Resolved& out) const;

  // A counted string's text (an odd byte count loses its last byte).
  static std::u16string_view View(PCUNICODE_STRING text);

 private:
  mutable std::mutex lock_;
  std::map<std::u16string, PDEVICE_OBJECT> devices_;  // folded name -> device; guarded by lock_
  std::map<std::u16string, std::u16string> links_;    // folded link -> target as given; guarded
};

}  // namespace ksim
