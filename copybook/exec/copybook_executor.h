// ICopybookExecutor: the one interface of the copybook executor component
// "Velqor.CopybookExec" (class {E4C0E3F5-A205-44D8-9B46-6B4A2AB238D7}), the contract
// that callers compile against. Execute reads the XML description of COBOL records
// at a path, validates it and creates its tables through the caller's session and
// database (copybook/dataaccess/exec_interfaces.h).
#pragma once

#include <cstdint>

#include "classlib/unknown.h"
#include "copybook/dataaccess/exec_interfaces.h"

// {7F7DA2A9-0960-4991-B413-D3B927E10F7E}
inline constexpr IID IID_ICopybookExecutor = {
    0x7F7DA2A9, 0x0960, 0x4991, {0xB4, 0x13, 0xD3, 0xB9, 0x27, 0xE1, 0x0F, 0x7E}};
// {E4C0E3F5-A205-44D8-9B46-6B4A2AB238D7}
inline constexpr CLSID CLSID_CopybookExec = {
    0xE4C0E3F5, 0xA205, 0x44D8, {0x9B, 0x46, 0x6B, 0x4A, 0x2A, 0xB2, 0x38, 0xD7}};

inline constexpr char16_t kCopybookExecProgId[] = u"Velqor.CopybookExec.1";
inline constexpr char16_t kCopybookExecVersionIndependentProgId[] = u"Velqor.CopybookExec";

// Execute's status and result when the run failed.
inline constexpr int32_t kCopybookExecFailed = 16389;

struct ICopybookExecutor : IVQUnknown {
  // `path` a zero-terminated narrow text in the default code page. 0 when every table
  // was made; else 16389 and, when `message` is not null, a copy of the run's message
  // in `*message` allocated with the component allocator (CoTaskMemFree frees it),
  // null when it could not be allocated. `*message` is untouched on success; the
  // status goes to `*status` when that is not null. The result equals the status.
  virtual int32_t Execute(IExecSession* session, IExecDatabase* database, const char* path, int32_t* status,
                          char** message) = 0;

 protected:
  ~ICopybookExecutor() = default;
};
