/*
 * Throws a kernel status as a C++ exception that carries it to the catching frame.
 */
#include "platform/ksim/core/raised_status.h"

#include "platform/ksim/executive.h"

namespace ksim {

// The first out-of-line virtual member, so the vtable and type information are emitted with it.
RaisedStatus::~RaisedStatus() = default;

const char* RaisedStatus::what() const noexcept { return "kernel status raised"; }

}  // namespace ksim

void ExRaiseStatus(NTSTATUS status) { throw ksim::RaisedStatus(status); }
