/*
 * Turns calls from traced code into lines of one audit file, with optional timing and a separator
 * for idle periods. The setters, trace and the idle handler share one TraceState, which exists
 * between TraceUnitStart and TraceUnitEnd; without it nothing is written. SetSwitch leads to
 * StartTrace or StopTrace, while trace lets OpenTiming or CloseTiming keep a chain of open
 * elements and then passes the finished line to WriteLine. The scope classes and Mark go through
 * trace too, so the lock covers one line at a time: threads can interleave lines and share one
 * chain of timed elements.
 */
#include "components/core/trace.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "components/core/trace_clock.h"
#include "platform/vcl/classes/classes_consts.h"
#include "platform/vcl/forms/application.h"
#include "platform/vcl/rtl/ansi.h"
#include "platform/vcl/rtl/date_time.h"
#include "platform/vcl/rtl/exceptions.h"
#include "platform/vcl/rtl/numbers.h"

namespace vl {

bool diagnoseBlobs = false;
bool diagnoseLocate = false;
bool diagnoseGetRecord = false;
bool diagnoseNavigate = false;
bool diagnoseEdit = false;
bool diagnoseDataEvent = false;
bool diagnoseRefresh = false;
bool diagnoseClose = false;
bool diagnoseOpen = false;
bool diagnose1590_Open = false;
bool diagnoseTiming = false;

namespace {

using IdleHandler = vcl::Event<void(vcl::TObject* sender, bool& done)>;

// The open element of one nesting level; `nested` holds the element opened inside it
// (at most one), nullptr when none.
struct TimingRecord;
using TimingList = std::vector<TimingRecord*>;
struct TimingRecord {
  int64_t start = 0;
  // Depth from 1 while the element is open; CloseTiming lowers it by one, so a closed nested
  // element has its parent's level.
  int32_t level = 0;
  TimingList* nested = nullptr;
  double subroutine_secs = 0;
};

void FreeTimingList(TimingList* list) {
  if (list == nullptr) return;
  for (TimingRecord* record : *list) {
    FreeTimingList(record->nested);
    delete record;
  }
  delete list;
}

struct TraceState {
  std::mutex lock;
  // Guarded by lock:
  int fd = -1;  // the open file, -1 while closed
  bool written_since_idle = true;
  int32_t numbered_count = 0;
  bool idle_hooked = false;
  IdleHandler previous_idle;
  TimingList* timing = nullptr;
  int64_t frequency = -1;  // -1 until timing starts
};

TraceState* state = nullptr;  // from TraceUnitStart to TraceUnitEnd
bool refresh_on_locate = false;

constexpr char16_t kFileName[] = u"VlAudit.xml";

[[noreturn]] void RaiseInOutError(int code) {
  vcl::EInOutError error(vcl::SInOutError, {code});
  error.SetErrorCode(code);
  throw error;
}

// Requires the lock and an open file.
void WriteLine(TraceState& s, std::u16string_view line) {
  vcl::AnsiString bytes = vcl::ToAnsi(line);
  bytes += "\r\n";
  ssize_t written = ::write(s.fd, bytes.data(), bytes.size());
  if (written < 0) RaiseInOutError(errno);
  // A short write sets no errno, so it is reported as EIO; the bytes that fitted stay in the file.
  if (static_cast<size_t>(written) != bytes.size()) RaiseInOutError(EIO);
}

vcl::String NowText() { return vcl::DateTimeToStr(vcl::Now()); }

void PrintSeparator(vcl::TObject* sender, bool& done) {
  TraceState* s = state;
  if (s == nullptr) return;
  std::unique_lock lock(s->lock);
  if (s->fd >= 0 && s->written_since_idle) {
    WriteLine(*s, u"<diag type=\"idle\">********************* idle ************* " + NowText() + u"</diag>");
    s->written_since_idle = false;
  }
  // Copied under the lock but called after its release, because the handler may itself trace or
  // use a setter, and the mutex is not recursive.
  const IdleHandler previous = std::as_const(s->previous_idle);
  lock.unlock();
  if (previous.Assigned()) previous(sender, done);
}

void OpenTiming(TraceState& s, TimingList* list, int32_t level) {
  if (s.frequency == 0 || list == nullptr) return;
  // Each list holds at most one record, so this walks to the innermost open element. With levels 1
  // and 2 open, the new record goes into the second one's nested list with level 3; with nothing
  // open it gets level 0 + 1.
  while (list->size() == 1) {
    TimingRecord* record = list->front();
    if (record->nested == nullptr) record->nested = new TimingList;
    level = record->level;
    list = record->nested;
  }
  list->push_back(new TimingRecord{CurrentTraceClock().counter(), level + 1, nullptr, 0});
}

// The timing text of a closing element; nothing when no element is open.
std::optional<vcl::String> CloseTiming(TraceState& s, TimingList* list) {
  // Without a counter no records are kept, so even an unmatched closing line gets this text.
  if (s.frequency == 0) return vcl::String(u"<timing supported=\"false\"/>");
  if (list == nullptr || list->empty()) return std::nullopt;
  TimingRecord* record = list->front();
  if (record->nested != nullptr && !record->nested->empty()) {
    std::optional<vcl::String> text = CloseTiming(s, record->nested);
    TimingRecord* inner = record->nested->empty() ? nullptr : record->nested->front();
    // Equal levels mean the inner element has just closed. With levels 1, 2 and 3 open, closing
    // the innermost lowers 3 to 2, so the middle record takes over its seconds and frees it; the
    // outer one still sees 2 against its own 1 and leaves the middle open.
    if (inner != nullptr && record->level == inner->level) {
      record->subroutine_secs += inner->subroutine_secs;
      FreeTimingList(record->nested);
      record->nested = nullptr;
    }
    return text;
  }
  FreeTimingList(record->nested);
  record->nested = nullptr;
  // The nested total is added to the whole elapsed span. At frequency 1000, a record started at 0
  // and closed at 1000 with 0.250 nested seconds gives 1.250.
  double secs = record->subroutine_secs +
                static_cast<double>(CurrentTraceClock().counter() - record->start) / static_cast<double>(s.frequency);
  record->subroutine_secs = secs;
  --record->level;
  vcl::String text = u"<timing secs=\"" + vcl::FormatFloat(u"0.000", secs) + u"\"/>";
  // Just the outermost record reaches 0 and is removed here; a nested one stays for its parent,
  // which still needs its seconds.
  if (record->level == 0) {
    list->erase(list->begin());
    delete record;
  }
  return text;
}

// Requires the lock.
void StartTrace(TraceState& s) {
  if (s.fd < 0) {
    int fd = ::open(vcl::ToAnsi(kFileName).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) RaiseInOutError(errno);
    s.fd = fd;
    vcl::TApplication* application = vcl::Application();
    // Copied from a const reference: an Event assigned from a plain one would wrap it in
    // a handler of this library's code, left behind when the library goes.
    s.previous_idle = std::as_const(application->OnIdle);
    application->OnIdle = PrintSeparator;
    s.idle_hooked = true;
    WriteLine(s, u"<xml version=\"1.0\" standalone=\"yes\">");
    WriteLine(s, u"<audit prod=\"ROVA\">");
    WriteLine(s, u"<start>" + NowText() + u"</start>");
  }
  // Outside the file check, so timing can join a trace that is already open. Elements opened
  // before that have no record.
  if (diagnoseTiming && s.timing == nullptr) {
    s.timing = new TimingList;
    s.frequency = CurrentTraceClock().frequency();
  }
}

// Requires the lock. Closes the file, puts the replaced idle handler back and frees
// the timing records; with `end_lines` it writes the end lines first.
void StopTrace(TraceState& s, bool end_lines) {
  if (s.fd >= 0) {
    int fd = s.fd;
    try {
      if (end_lines) {
        WriteLine(s, u"<end>" + NowText() + u"</end>");
        WriteLine(s, u"</audit>");
        WriteLine(s, u"</xml>");
      }
    } catch (...) {
      s.fd = -1;
      ::close(fd);
      throw;
    }
    s.fd = -1;
    ::close(fd);
  }
  if (s.idle_hooked) {
    vcl::Application()->OnIdle = std::move(s.previous_idle);
    s.previous_idle = nullptr;
    s.idle_hooked = false;
  }
  FreeTimingList(s.timing);
  s.timing = nullptr;
}

void SetSwitch(bool& flag, bool value) {
  // Stored before the lock is taken and the file opened, so it keeps the new value even when
  // StartTrace throws.
  flag = value;
  TraceState* s = state;
  if (s == nullptr) return;
  std::lock_guard lock(s->lock);
  if (value) {
    StartTrace(*s);
  } else {
    StopTrace(*s, true);
  }
}

}  // namespace

void SetDiagnoseBlobs(bool value) { SetSwitch(diagnoseBlobs, value); }
void SetDiagnoseLocate(bool value) { SetSwitch(diagnoseLocate, value); }
void SetDiagnoseGetRecord(bool value) { SetSwitch(diagnoseGetRecord, value); }
void SetDiagnoseNavigate(bool value) { SetSwitch(diagnoseNavigate, value); }
void SetDiagnoseEdit(bool value) { SetSwitch(diagnoseEdit, value); }
void SetDiagnoseDataEvent(bool value) { SetSwitch(diagnoseDataEvent, value); }
void SetDiagnoseRefresh(bool value) { SetSwitch(diagnoseRefresh, value); }
void SetDiagnoseClose(bool value) { SetSwitch(diagnoseClose, value); }
void SetDiagnoseOpen(bool value) { SetSwitch(diagnoseOpen, value); }
void SetDiagnose1590_Open(bool value) { SetSwitch(diagnose1590_Open, value); }
void SetDiagnoseTiming(bool value) { SetSwitch(diagnoseTiming, value); }

void trace(std::u16string_view text, bool numbered) {
  TraceState* s = state;
  if (s == nullptr) return;
  std::lock_guard lock(s->lock);
  if (s->fd < 0) return;
  vcl::String line(text);
  if (diagnoseTiming) {
    // An element that closes on the same line opens no record, since no separate closing line will
    // follow to remove it.
    if (text.size() >= 5 && text.substr(1, 4) == u"diag" && text.find(u"</diag>") == std::u16string_view::npos) {
      OpenTiming(*s, s->timing, 0);
    } else if (text == u"</diag>") {
      std::optional<vcl::String> timing = CloseTiming(*s, s->timing);
      // Leaves before the count rises, so a dropped line uses up no number.
      if (!timing) return;
      line = *timing + line;
    }
  }
  if (numbered) {
    ++s->numbered_count;
    line += u"<!-- - - - - - - - - - - - - - - - - - - - -  " + vcl::IntToStr(s->numbered_count) + u" -->";
  }
  WriteLine(*s, line);
  // Set here and not in WriteLine: the separator goes through WriteLine too and must not count as
  // new output.
  s->written_since_idle = true;
}

void trace(std::u16string_view text, std::u16string_view detail) {
  vcl::String line(text);
  line += u" [";
  line += detail;
  line += u"]";
  trace(line, false);
}

void DiagTrace::Open(const char16_t* type, const char16_t* method) {
  vcl::String line(u"<diag type=\"");
  line += type;
  line += u"\" meth=\"";
  line += method;
  line += u"\">";
  trace(line, false);
}

// A failing write while the scope unwinds must not end the program.
void DiagTrace::Close() noexcept {
  try {
    trace(u"</diag>", false);
  } catch (...) {
  }
}

OpenPathTrace::OpenPathTrace(std::u16string_view method) : unwinding_(std::uncaught_exceptions()) {
  if (!diagnose1590_Open) return;
  vcl::String line(u"<diag type=\"1590_open\" meth=\"");
  line += method;
  line += u"\">";
  trace(line, false);
}

OpenPathTrace::~OpenPathTrace() noexcept(false) {
  if (!diagnose1590_Open) return;
  // Compares counts instead of asking whether any exception is in flight, so a scope made inside a
  // destructor during unwinding (1 at both ends) still reports a write failure, while one left by
  // a new exception (0, then 1) swallows it.
  if (std::uncaught_exceptions() == unwinding_) {
    trace(u"</diag>", false);
    return;
  }
  try {
    trace(u"</diag>", false);
  } catch (...) {
  }
}

void Mark(std::u16string_view text) {
  trace(u"<mark>", false);
  trace(text, false);
  trace(u"</mark>", false);
}

int32_t getCountTrace() {
  TraceState* s = state;
  if (s == nullptr) return 0;
  std::lock_guard lock(s->lock);
  return s->numbered_count;
}

void SetRefreshOnLocate(bool value) { refresh_on_locate = value; }
bool DefaultRefreshOnLocate() { return refresh_on_locate; }

void DEBUGOUTPUT(std::u16string_view) {}

void TraceUnitStart() { state = new TraceState; }

void TraceUnitEnd() {
  TraceState* s = state;
  {
    // The guard has its own block because the mutex is a member of the state deleted below and
    // must be released first.
    std::lock_guard lock(s->lock);
    StopTrace(*s, false);
  }
  state = nullptr;
  delete s;
}

}  // namespace vl
