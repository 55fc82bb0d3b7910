// What the loader loads: a driver's name, its entry and its message table, either in
// this process already (a test links the driver's archive) or from a .sys file.
#pragma once

#include <string>

#include "platform/ksim/error_log.h"
#include "platform/ksim/objects.h"

namespace ksim {

struct DriverImage {
  std::u16string name;  // the service name: "KeldCache"
  // In-process: the entry and message table. Their globals outlive an unload.
  PDRIVER_INITIALIZE entry = nullptr;
  const KsimMessageTable* messages = nullptr;
  // A file image (when set): copied into the machine's folder and opened anew at each
  // load, so every load starts from zeroed globals.
  std::string file;
};

}  // namespace ksim
