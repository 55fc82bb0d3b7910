// What the file streams share on a core file handle: the code of a failed system call
// and the close of an owned handle. Internal to the library; stateless; the close
// blocks on the disk only.
#pragma once

#include "core/vq_core.h"

namespace vq::io::detail {

// The result code of the calling thread's last system error; E_FAIL when that maps to
// no failure code, so a failed call is never taken for success.
HRESULT lastFileError();

// Gives up `handle`: closes it with VQFileClose when `owns` and it is a handle, and
// leaves VQ_NO_HANDLE behind either way. vq::ResultException with the core's code when
// the close fails.
void closeFileHandle(VQHANDLE& handle, bool owns);
// The same for destructors, which must not throw: a failed close is dropped (close()
// is where it is reported).
void closeFileHandleQuietly(VQHANDLE& handle, bool owns) noexcept;

}  // namespace vq::io::detail
