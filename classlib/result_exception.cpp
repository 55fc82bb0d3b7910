/*
 * Keeps a result code beside the base exception's description; the code is set at construction and
 * travels with copies.
 */
#include "classlib/result_exception.h"

namespace vq {

// Without a given code the exception still reports a failure.
ResultException::ResultException() : m_result(E_FAIL) {}

ResultException::ResultException(const ResultException& other) : Exception(other), m_result(other.m_result) {}

ResultException::ResultException(HRESULT result) : m_result(result) {}

ResultException::ResultException(HRESULT result, const String& description)
    : Exception(description), m_result(result) {}

ResultException::~ResultException() = default;

HRESULT ResultException::getResult() const { return m_result; }

}  // namespace vq
