// ksim::host::Serve: the host's socket, KORDB_ROOT/ksim/host.sock.
//
// Made with mode 0600; a peer of another uid (SO_PEERCRED) is answered kRefused and
// dropped. Each connection is served by a thread of its own, its requests one after
// the other; a malformed frame is answered kBadRequest and the connection goes on
// (a frame over the size limit ends that connection only). Serve returns once a
// shut-down has been served, after every connection has ended.
#pragma once

#include <string>

namespace ksim::host {

class MachineHost;

// The listening socket of `root` (a stale socket file is replaced): its descriptor,
// or -1 with `error` set.
int Listen(const std::string& root, std::string& error);
void Serve(int listener, MachineHost& host);

}  // namespace ksim::host
