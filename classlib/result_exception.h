// vq::ResultException: an exception carrying a result code, thrown when a
// core-runtime call or another object's component operation answers a failure.
//
// `check(code)` is the one place that turns a negative code into the throw; codes 0
// and above are success and come back unchanged. Immutable; nothing here blocks.
#pragma once

#include "classlib/exception.h"
#include "classlib/vqcl_api.h"

namespace vq {

class VQCL_API ResultException : public Exception {
 public:
  ResultException();  // E_FAIL
  ResultException(const ResultException& other);
  explicit ResultException(HRESULT result);
  ResultException(HRESULT result, const String& description);
  ~ResultException() override;

  // The code given, whatever its sign.
  HRESULT getResult() const override;

 private:
  HRESULT m_result;
};

// Throws vq::ResultException(result) with an empty description when `result` is
// negative; otherwise answers it.
inline HRESULT check(HRESULT result) {
  if (result < 0) throw ResultException(result);
  return result;
}

}  // namespace vq
