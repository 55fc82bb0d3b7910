// VQCopyCharBuffer: copies every character of one IVQCharBuffer into another,
// through the interfaces only, so either buffer may come from another module.
//
// The destination's write lock is taken for the source's length, then the source's
// read lock; both are given back before the call returns, also on failure (the
// destination then keeps its old length). A negative code from any step throws
// vq::ResultException with it; null buffers throw it with E_POINTER. Blocks only
// where the buffers' locks do.
#pragma once

#include "classlib/util/char_buffer.h"
#include "classlib/vqcl_api.h"

VQCL_API void VQCopyCharBuffer(IVQCharBuffer* destination, IVQCharBuffer* source);
