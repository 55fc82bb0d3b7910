// The benchmark's side of the service manager, kept apart from the kernel's headers
// (the Windows-API stand-in's types share their Windows names): a root whose machine
// runs a KeldCache service, and queries of its state.
#pragma once

#include <memory>

namespace ksim::host::testing {

class HostRoot;

class ServiceQuery {
 public:
  ServiceQuery();  // installs the service, boots the machine and opens the service
  ~ServiceQuery();
  ServiceQuery(const ServiceQuery&) = delete;
  ServiceQuery& operator=(const ServiceQuery&) = delete;

  bool ready() const { return ready_; }
  // QueryServiceStatus: the state.
  unsigned long State();

 private:
  std::unique_ptr<HostRoot> root_;
  void* manager_ = nullptr;
  void* service_ = nullptr;
  bool ready_ = false;
};

}  // namespace ksim::host::testing
