/*
 * Boots a root with an installed service and then reads that service's state through one handle
 * kept open, so a repeated State() costs just the query.
 */
#include "platform/ksim/host/testing/service_query.h"

#include "platform/ksim/host/testing/host_root.h"
#include "platform/win32/services.h"

namespace ksim::host::testing {

ServiceQuery::ServiceQuery() : root_(std::make_unique<HostRoot>()) {
  // The state a query reads is the host's own; the gate driver stands for the cache.
  root_->InstallDriver(u"KeldCache", HostRoot::GateDriverPath(), SERVICE_AUTO_START);
  // On a failed boot both handles stay null, so the destructor closes nothing and ready() is
  // false.
  if (root_->Ctl("boot") != 0) return;
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  SC_HANDLE service = OpenServiceW(manager, u"KeldCache", SERVICE_QUERY_STATUS);
  manager_ = manager;
  service_ = service;
  ready_ = service && State() == SERVICE_RUNNING;
}

ServiceQuery::~ServiceQuery() {
  if (service_) CloseServiceHandle(static_cast<SC_HANDLE>(service_));
  if (manager_) CloseServiceHandle(static_cast<SC_HANDLE>(manager_));
}

// 0 stands for a failed query; no service state has that value.
unsigned long ServiceQuery::State() {
  SERVICE_STATUS status{};
  return QueryServiceStatus(static_cast<SC_HANDLE>(service_), &status) ? status.dwCurrentState : 0;
}

}  // namespace ksim::host::testing
