// ksim::ShutdownList: the devices that asked for IRP_MJ_SHUTDOWN, in registration order.
// Thread-safe.
#pragma once

#include <mutex>
#include <vector>

#include "platform/ksim/objects.h"

namespace ksim {

class ShutdownList {
 public:
  void Add(PDEVICE_OBJECT device);
  void Remove(PDEVICE_OBJECT device);
  // Sends IRP_MJ_SHUTDOWN to each registered device (the top of its stack is not
  // asked: the device itself registered), oldest first, waiting for each.
  void ShutDown();

 private:
  std::mutex lock_;
  std::vector<PDEVICE_OBJECT> devices_;  // guarded by lock_
};

}  // namespace ksim
