/*
 * Gives the allocation-failure exception its fixed answers: a literal message and the
 * E_OUTOFMEMORY code.
 */
#include "classlib/out_of_memory_exception.h"

namespace vq {

OutOfMemoryException::~OutOfMemoryException() = default;

HRESULT OutOfMemoryException::getResult() const { return E_OUTOFMEMORY; }

const char* OutOfMemoryException::what() const noexcept { return "bad allocation"; }

}  // namespace vq
