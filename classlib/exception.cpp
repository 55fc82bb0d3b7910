/*
 * Holds the description and answers the default result code; subclasses override getResult, and
 * callers reach it through a base reference.
 */
#include "classlib/exception.h"

namespace vq {

Exception::Exception() = default;

Exception::Exception(const Exception& other) : Object(other), m_description(other.m_description) {}

Exception::Exception(const String& description) : m_description(description) {}

Exception::~Exception() = default;

String Exception::getDescription() const { return m_description; }

HRESULT Exception::getResult() const { return E_FAIL; }

}  // namespace vq
