// Requests for gate tests: each has its own busy client record (outside the table's
// buckets) and a frame bound to it; the engine and file come from the test.
#pragma once

#include <cstdlib>
#include <memory>
#include <vector>

#include "clcache/files/gate/access_gate.h"
#include "clcache/testing/client_fixture.h"
#include "clcache/testing/test_gate_file.h"

struct GateRequest {
  explicit GateRequest(VcdeClients& clients, uint8_t fill = 1) : clients_(clients), request(TestIdentity(fill, "BE").data()) {
    // Benchmarks use it too: a failure stops the run.
    if (VcdeCreateClientLocked(clients, &client, 0) != 0) std::abort();
    std::memcpy(client->identity, request.identity, 16);
    client->state = VcdeClient::kBusy;
    VcdeBindClient(request.frame, client);
  }
  ~GateRequest() {
    VcdeBindClient(request.frame, nullptr);
    VcdeReleaseClientLocked(clients_, client);
  }
  VcdeRequestFrame& frame() { return request.frame; }

  VcdeClients& clients_;
  TestRequest request;
  VcdeClient* client = nullptr;
};

// `count` requests of distinct clients.
inline std::vector<std::unique_ptr<GateRequest>> GateRequests(VcdeClients& clients, int count) {
  std::vector<std::unique_ptr<GateRequest>> requests;
  for (int i = 0; i < count; ++i) requests.push_back(std::make_unique<GateRequest>(clients, uint8_t(i + 1)));
  return requests;
}
