// The diagnostic trace: "VlAudit.xml" in the current directory, an XML-like record of
// what the packages' components do, selected by global switches.
//
// A setter stores its switch; True starts the trace (creates or truncates the file and
// writes the start lines), False ends it (end lines, file closed), whatever the other
// switches hold. While the trace is open an idle handler writes one separator line
// after each pause that followed output, then calls the handler it replaced. With
// diagnoseTiming on, a closing "</diag>" line reports the seconds since its opening
// "<diag" line, the nested elements' seconds included.
//
// Lines are 8-bit text ended by CR LF, each written with one write(2), so nothing is
// lost when the process ends without ending the trace. The file is created 0600 and
// never through a symbolic link. Write failures raise vcl::EInOutError (ErrorCode: the
// errno). Writes while the trace is closed, and a "</diag>" without an open element
// while timing, are dropped.
//
// Thread-safe: one lock serialises the writes and the trace's state. The switches are
// plain variables that traced code reads without a lock, as the packages always did.
#pragma once

#include <cstdint>
#include <string_view>

#include "components/core/dacore_api.h"
#include "platform/vcl/rtl/types.h"

namespace vl {

W64DACORE_API extern bool diagnoseBlobs;
W64DACORE_API extern bool diagnoseLocate;
W64DACORE_API extern bool diagnoseGetRecord;
W64DACORE_API extern bool diagnoseNavigate;
W64DACORE_API extern bool diagnoseEdit;
W64DACORE_API extern bool diagnoseDataEvent;
W64DACORE_API extern bool diagnoseRefresh;
W64DACORE_API extern bool diagnoseClose;
W64DACORE_API extern bool diagnoseOpen;
W64DACORE_API extern bool diagnose1590_Open;
W64DACORE_API extern bool diagnoseTiming;

W64DACORE_API void SetDiagnoseBlobs(bool value);
W64DACORE_API void SetDiagnoseLocate(bool value);
W64DACORE_API void SetDiagnoseGetRecord(bool value);
W64DACORE_API void SetDiagnoseNavigate(bool value);
W64DACORE_API void SetDiagnoseEdit(bool value);
W64DACORE_API void SetDiagnoseDataEvent(bool value);
W64DACORE_API void SetDiagnoseRefresh(bool value);
W64DACORE_API void SetDiagnoseClose(bool value);
W64DACORE_API void SetDiagnoseOpen(bool value);
W64DACORE_API void SetDiagnose1590_Open(bool value);
W64DACORE_API void SetDiagnoseTiming(bool value);

// One line; a numbered one ends with a comment holding its number (1 for the first
// numbered line since the package started).
W64DACORE_API void trace(std::u16string_view text, bool numbered);
// The line "<text> [<detail>]".
W64DACORE_API void trace(std::u16string_view text, std::u16string_view detail);
// Keeps a literal detail from converting to the Boolean.
inline void trace(std::u16string_view text, const char16_t* detail) { trace(text, std::u16string_view(detail)); }
// The lines "<mark>", `text`, "</mark>".
W64DACORE_API void Mark(std::u16string_view text);
W64DACORE_API int32_t getCountTrace();

// The open-path element of one method (switch diagnose1590_Open): the line
// <diag type="1590_open" meth="<method>"> when made, "</diag>" when the scope ends,
// also by an exception (whose unwinding a failing write then does not disturb). The
// switch is read at each end.
class W64DACORE_API OpenPathTrace {
 public:
  explicit OpenPathTrace(std::u16string_view method);
  ~OpenPathTrace() noexcept(false);
  OpenPathTrace(const OpenPathTrace&) = delete;
  OpenPathTrace& operator=(const OpenPathTrace&) = delete;

 private:
  int unwinding_;
};

// The element of one method for another switch: <diag type="<type>" meth="<method>">
// when made with `on`, "</diag>" when the scope ends (also by an exception).
class W64DACORE_API DiagTrace {
 public:
  // Texts, not views: nothing is measured while the switch is off.
  DiagTrace(bool on, const char16_t* type, const char16_t* method) : on_(on) {
    if (on_) Open(type, method);
  }
  ~DiagTrace() {
    if (on_) Close();
  }
  DiagTrace(const DiagTrace&) = delete;
  DiagTrace& operator=(const DiagTrace&) = delete;

 private:
  static void Open(const char16_t* type, const char16_t* method);
  static void Close() noexcept;

  bool on_;
};

// The RefreshOnLocate that datasets made afterwards start with (False at start).
W64DACORE_API void SetRefreshOnLocate(bool value);
bool DefaultRefreshOnLocate();

// The packages' debugging hook; it does nothing.
W64DACORE_API void DEBUGOUTPUT(std::u16string_view text);

// The unit's start and end (package.h): the trace state is made and, with the trace
// still open, the replaced idle handler put back and the file closed without the end
// lines, so that no handler points into code that goes away.
void TraceUnitStart();
void TraceUnitEnd();

}  // namespace vl
