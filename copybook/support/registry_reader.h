// CRegistryReader: finds the product's install-data directory ("InstallData"), under
// which the executor's log file and XML schema lie.
//
// One instance per process, made on first use; its creation reads the registry once
// and fills the process-wide install-data text, which stays empty when no place
// answers. The text is kept as read, trailing backslash included, so callers append
// their relative paths directly. Thread-safe: creation is serialised and the text is
// only read afterwards. Creation may block while another process writes the
// registry.
#pragma once

#include "classlib/object.h"
#include "classlib/reference.h"
#include "classlib/string.h"

class CRegistryReader : public vq::Object {
 public:
  ~CRegistryReader() override;

  static vq::Reference<CRegistryReader> getInstance();

  // The install-data text; empty when the registry had none.
  vq::String getInstallData() const;

  // For tests: the instance and the text dropped, so the next getInstance reads the
  // registry again.
  static void resetForTesting();

 private:
  CRegistryReader();
  // The value from the first of the three product keys, each under root 1 then root
  // 4, that answers it in 256 characters (terminator included); empty when none.
  static vq::String readInstallData();
};
