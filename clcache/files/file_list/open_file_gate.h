// The open file as the client waits see it: a wait releases the file's mutex and
// takes it again.
#pragma once

#include "clcache/files/gate/client_waits.h"
#include "clcache/files/open_file.h"
#include "core/vq_sync.h"

class VcdeOpenFileGate : public VcdeGateFile {
 public:
  explicit VcdeOpenFileGate(VcdeOpenFile& file) : file_(file) {}
  void leave() override { VQMutexRelease(file_.mutex); }
  void enter() override { VQMutexAcquire(file_.mutex); }
  bool serverRouted() const override { return file_.serverRouted != 0; }
  bool fileLocked() const override { return file_.fileLockHolder != nullptr; }

 private:
  VcdeOpenFile& file_;
};
