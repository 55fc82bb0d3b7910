// CSWRegistry: the backup components' reader of their installation settings in the
// machine registry.
//
// Holds no state: every operation reads the registry afresh, so a change is seen by
// the next call. Any thread may make and use an instance (usually one on the stack).
// Calls block while another process writes the registry. Operations raise the class
// library's exceptions as each one says.
#pragma once

#include "classlib/object.h"
#include "classlib/string.h"

class CSWRegistry : public vq::Object {
 public:
  CSWRegistry() = default;
  ~CSWRegistry() override;

  // "LogsPath" of the backup product's install key, read under root code 1 and, when
  // that read raises anything, under root code 4; the second read's exception
  // (vq::ResultException with the core's code, 0x80070002 for a missing value)
  // reaches the caller. The text is taken whole.
  virtual vq::String getLogsPath() const;
};
