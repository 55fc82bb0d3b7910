#include "classlib/util/copy_char_buffer.h"

#include <algorithm>
#include <cstring>

#include "classlib/result_exception.h"

void VQCopyCharBuffer(IVQCharBuffer* destination, IVQCharBuffer* source) {
  if (destination == nullptr || source == nullptr) throw vq::ResultException(E_POINTER);
  int32_t count = std::max(source->GetLength(), 0);

  char16_t* to = nullptr;
  vq::check(destination->GetWriteLock(count, &to));
  // From here on the destination's write lock is always given back; after a failure
  // with -1, which leaves its length as it was.
  char16_t* from = nullptr;
  HRESULT result = source->GetReadLock(&from);
  if (result < 0) {
    destination->ReleaseWriteLock(-1);
    throw vq::ResultException(result);
  }
  bool copied = count == 0 || (to != nullptr && from != nullptr);
  if (count > 0 && copied) std::memmove(to, from, static_cast<size_t>(count) * sizeof(char16_t));
  result = source->ReleaseReadLock();
  if (result < 0 || !copied) {
    destination->ReleaseWriteLock(-1);
    throw vq::ResultException(result < 0 ? result : E_POINTER);
  }
  vq::check(destination->ReleaseWriteLock(count));
}
