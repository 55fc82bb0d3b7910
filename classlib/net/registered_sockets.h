// The socket classes that are registered by name only.
//
// The class registry finds them by name, but no code of this system opens a socket:
// they hold nothing and have no creator. They exist so that each row of the class
// table names a type of its own. No state; nothing here blocks.
#pragma once

#include "classlib/object.h"
#include "classlib/vqcl_api.h"

namespace vq::net {

class VQCL_API TcpSocket : public Object {
 public:
  ~TcpSocket() override;
};

class VQCL_API TcpServerSocket : public Object {
 public:
  ~TcpServerSocket() override;
};

}  // namespace vq::net
