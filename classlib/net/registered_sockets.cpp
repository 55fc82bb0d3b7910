// Out-of-line destructors, so each registered-only class's run-time type lives in the
// library.
#include "classlib/net/registered_sockets.h"

namespace vq::net {

TcpSocket::~TcpSocket() = default;
TcpServerSocket::~TcpServerSocket() = default;

}  // namespace vq::net
