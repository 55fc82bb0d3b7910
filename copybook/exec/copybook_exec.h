// CopybookExec: the copybook executor's component object. It has no state of its
// own: every Execute builds, runs and destroys its own CSchemaExecutor. Instances are
// made as vq::pcom::AggObject<CopybookExec>, so they can be aggregated; the interface
// map holds ICopybookExecutor alone. Counting is atomic; Execute calls on separate
// instances or threads share only what the runs share (the log file); a call blocks
// on the description, the log and the caller's objects.
#pragma once

#include <cstdint>

#include "classlib/com_object.h"
#include "classlib/string.h"
#include "copybook/exec/copybook_executor.h"

class CopybookExec : public vq::ComObject, public ICopybookExecutor {
 public:
  VQ_DECLARE_INTERFACE_MAP()

  int32_t Execute(IExecSession* session, IExecDatabase* database, const char* path, int32_t* status,
                  char** message) override;

  static const char16_t* progID() { return kCopybookExecProgId; }
  static const char16_t* description() { return u"Velqor Services CopybookExec DLL 1.0"; }
  static const char16_t* versionIndependentProgID() { return kCopybookExecVersionIndependentProgId; }
  static const char16_t* version() { return u"1"; }

  // The allocation Execute's message copy makes; VQComMalloc's form.
  using Allocator = int32_t (*)(uint32_t size, void** block);
  // `*message` made a copy of `text` in the default code page with `allocate`, or
  // null when it answers no block.
  static void copyMessage(const vq::String& text, char** message, Allocator allocate);
};
