/*
 * Opens numbered trace channels from registry switches and writes formatted lines to their
 * outputs. RecmgrTraceOpen reads the switches, finds or makes the output by name and fills the
 * next slot before it returns the slot's number. The writers format into a per-thread buffer and
 * hand marked pieces to writePieces, which holds the output's lock until the line is out. Writers
 * read the slots without the opening lock, so a slot must not change once its number is known.
 */
#include "recmgr/trace.h"

#include <strings.h>
#include <sys/time.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/vq_string.h"
#include "platform/win32/debug_output.h"
#include "platform/win32/files.h"
#include "platform/win32/handle_table.h"
#include "recmgr/registry_read.h"

namespace {

// 1024 characters and the closing NUL.
constexpr size_t kLineRoom = 1025;
// The debugger output takes a line in pieces of at most this many characters.
constexpr size_t kDebugPiece = 160;
constexpr uint32_t kValueRoom = 1024;

enum class OutputKind { debug, standardOutput, standardError, file };

// Held through unique_ptr because channels keep plain pointers to it, which must stay valid when
// the vector grows. `file` is a real handle for the file kind alone.
struct Output {
  std::string name;
  OutputKind kind = OutputKind::debug;
  HANDLE file = INVALID_HANDLE_VALUE;
  int32_t references = 0;
  std::mutex writing;  // keeps each line whole
};

// A channel whose level is set but whose TraceOutput is empty still uses up a slot; active() then
// reports it as off.
struct Channel {
  Output* output = nullptr;  // none: the channel writes nothing
  bool timeStamps = false;
};

// The marker is kept apart from the text so that it doesn't count towards the debugger's 160
// characters.
struct Piece {
  char marker;  // 0: none
  const char* text;
};

// Slots are written once, before their index is handed out, and read afterwards.
struct Tables {
  ~Tables() {
    for (const std::unique_ptr<Output>& output : outputs) {
      if (output->file != INVALID_HANDLE_VALUE) CloseHandle(output->file);
    }
  }
  std::mutex opening;
  Channel channels[kRecmgrTraceChannels];
  int32_t opened = 0;                          // guarded by opening
  std::vector<std::unique_ptr<Output>> outputs;  // guarded by opening
};

Tables& tables() {
  static Tables t;
  return t;
}

std::atomic<RecmgrTraceChannel> current{kRecmgrNoChannel};
std::atomic<void (*)(const char*)> debugWriter{nullptr};

// The writers on a thread share this buffer, so its text is good until the next trace call on that
// thread.
thread_local char line[kLineRoom];

// A read that returns 0 counts as not found and sends the search to the section "Trace". If that
// finds nothing either, `out` becomes empty, so callers can test its first character.
uint32_t readSwitch(const char* location, const char* section, const char* name, char* out) {
  uint32_t n = RecmgrRegistryRead(location, section, name, nullptr, out, kValueRoom);
  if (n == 0) n = RecmgrRegistryRead(location, "Trace", name, nullptr, out, kValueRoom);
  if (n == 0) out[0] = '\0';
  return n;
}

HANDLE openFile(const std::string& name, bool append) {
  // The first call, without a buffer, gives the length; the extra unit leaves room for the NUL.
  size_t units = VQAnsiToUnicode(nullptr, name.c_str(), 0);
  std::u16string path(units + 1, u'\0');
  VQAnsiToUnicode(path.data(), name.c_str(), path.size());
  // Appending opens or makes the file and keeps its content, while CREATE_ALWAYS empties it. The
  // share flags let others read the log while it is open.
  return CreateFileW(path.c_str(), append ? FILE_APPEND_DATA : GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     nullptr, append ? OPEN_ALWAYS : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The output named `name`, shared or new; null when a file cannot be opened.
Output* outputFor(Tables& t, const std::string& name, bool append) {
  // The caller holds `opening`. For an output that exists already, `append` has no effect: the
  // first channel to name a file decides whether it is emptied.
  for (const std::unique_ptr<Output>& output : t.outputs) {
    if (strcasecmp(output->name.c_str(), name.c_str()) == 0) {
      ++output->references;
      return output.get();
    }
  }
  auto output = std::make_unique<Output>();
  output->name = name;
  if (strcasecmp(name.c_str(), "debug") == 0) {
    output->kind = OutputKind::debug;
  } else if (strcasecmp(name.c_str(), "stdout") == 0) {
    output->kind = OutputKind::standardOutput;
  } else if (strcasecmp(name.c_str(), "stderr") == 0) {
    output->kind = OutputKind::standardError;
  } else {
    output->kind = OutputKind::file;
    output->file = openFile(name, append);
    // Returns before the output is stored, so a later open with the same name tries the file
    // again.
    if (output->file == INVALID_HANDLE_VALUE) return nullptr;
  }
  output->references = 1;
  t.outputs.push_back(std::move(output));
  return t.outputs.back().get();
}

void writeDebug(const char* piece) {
  // Loaded once, so the pointer tested is the pointer called even if another thread changes it in
  // between.
  void (*writer)(const char*) = debugWriter.load();
  if (writer) {
    writer(piece);
  } else {
    OutputDebugStringA(piece);
  }
}

void writePieces(RecmgrTraceChannel channel, const Piece* pieces, size_t count) {
  if (channel < 0 || channel >= kRecmgrTraceChannels) return;
  Output* output = tables().channels[channel].output;
  if (!output) return;
  std::lock_guard lock(output->writing);
  if (output->kind == OutputKind::debug) {
    // Room for a marker, 160 characters and the NUL. With a marker, a text of 400 characters goes
    // out as 161, 160 and 80.
    char chunk[kDebugPiece + 2];
    for (size_t i = 0; i < count; ++i) {
      const char* text = pieces[i].text;
      size_t left = std::strlen(text);
      bool first = true;
      // Runs at least once, so an empty text still sends its marker.
      do {
        size_t at = 0;
        if (first && pieces[i].marker) chunk[at++] = pieces[i].marker;
        size_t take = left < kDebugPiece ? left : kDebugPiece;
        std::memcpy(chunk + at, text, take);
        chunk[at + take] = '\0';
        writeDebug(chunk);
        text += take;
        left -= take;
        first = false;
      } while (left > 0);
    }
    return;
  }
  // Files and streams get the whole line in one write; the debugger branch above makes a call for
  // each piece.
  std::string whole;
  for (size_t i = 0; i < count; ++i) {
    if (pieces[i].marker) whole += pieces[i].marker;
    whole += pieces[i].text;
  }
  if (output->kind == OutputKind::file) {
    DWORD written = 0;
    WriteFile(output->file, whole.data(), DWORD(whole.size()), &written, nullptr);
    return;
  }
  FILE* stream = output->kind == OutputKind::standardOutput ? stdout : stderr;
  std::fwrite(whole.data(), 1, whole.size(), stream);
  std::fflush(stream);
}

// Doesn't check the range; callers test active() first.
bool timeStamps(RecmgrTraceChannel channel) { return tables().channels[channel].timeStamps; }

// " hh:mm:ss.mmm"
void timeText(char (&out)[16]) {
  timeval now{};
  gettimeofday(&now, nullptr);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  // Milliseconds are cut, not rounded: 42999 microseconds give 042. " 09:05:07.042" takes 13
  // characters and a NUL, which fits the 16 bytes.
  std::snprintf(out, sizeof out, " %02d:%02d:%02d.%03d", local.tm_hour, local.tm_min, local.tm_sec,
                int(now.tv_usec / 1000));
}

// The range test comes first because kRecmgrNoChannel is -1 and must not index the table. Writers
// ask this before formatting, so a channel that is off costs little.
bool active(RecmgrTraceChannel channel) {
  return channel >= 0 && channel < kRecmgrTraceChannels && tables().channels[channel].output;
}

}  // namespace

RecmgrTraceChannel RecmgrTraceOpen(const char* location, const char* section, const char* valueName) {
  try {
    Tables& t = tables();
    std::lock_guard lock(t.opening);
    char value[kValueRoom];
    // Read from "Trace" alone, without the section lookup that the other switches get.
    RecmgrRegistryRead(location, "Trace", "Time", "0", value, kValueRoom);
    bool time = value[0] == '1';
    readSwitch(location, section, valueName, value);
    // Base 0 takes C notation: "0x10" is 16, "010" is 8 and "abc" is 0. Beyond zero or nonzero the
    // level makes no difference here.
    unsigned long level = std::strtoul(value, nullptr, 0);
    // Tested before the output is looked up, so a channel that stays off neither creates nor
    // empties a trace file.
    if (level == 0 || t.opened >= kRecmgrTraceChannels) return kRecmgrNoChannel;
    readSwitch(location, section, "TraceAppend", value);
    // The first character decides, so "Yes" and "true" append and "no" doesn't. A missing value
    // means append.
    bool append = value[0] == '\0' || std::strchr("1TtYy", value[0]) != nullptr;
    readSwitch(location, section, "TraceOutput", value);
    Output* output = nullptr;
    if (value[0]) {
      output = outputFor(t, value, append);
      if (!output) return kRecmgrNoChannel;
    }
    // Taken after the output has opened, so a failed open uses up no slot.
    RecmgrTraceChannel channel = t.opened++;
    t.channels[channel].output = output;
    t.channels[channel].timeStamps = time;
    return channel;
  } catch (...) {
    // An exception such as a failed allocation turns tracing off for this caller and doesn't reach
    // it.
    return kRecmgrNoChannel;
  }
}

void RecmgrTracePrint(RecmgrTraceChannel channel, const char* format, ...) {
  if (!active(channel)) return;
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(line, kLineRoom, format, arguments);
  va_end(arguments);
  Piece piece{0, line};
  writePieces(channel, &piece, 1);
}

void RecmgrTraceEnter(RecmgrTraceChannel channel, const char* format, ...) {
  if (!active(channel)) return;
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(line, kLineRoom, format, arguments);
  va_end(arguments);
  char time[16];
  if (timeStamps(channel)) {
    timeText(time);
    // The colon is the time piece's marker, giving ">Call 7: 09:05:07.042". The time has its own
    // buffer, so a full line can't cut it off.
    Piece pieces[] = {{'>', line}, {':', time}, {0, "\n"}};
    writePieces(channel, pieces, 3);
  } else {
    Piece pieces[] = {{'>', line}, {0, "\n"}};
    writePieces(channel, pieces, 2);
  }
}

void RecmgrTraceLeave(RecmgrTraceChannel channel, const char* name, int32_t value) {
  if (!active(channel)) return;
  if (timeStamps(channel)) {
    // Here the colon is part of the text, so the time piece needs no marker.
    std::snprintf(line, kLineRoom, "%s returned %ld:", name, long(value));
    char time[16];
    timeText(time);
    Piece pieces[] = {{'<', line}, {0, time}, {0, "\n"}};
    writePieces(channel, pieces, 3);
  } else {
    std::snprintf(line, kLineRoom, "%s returned %ld.\n", name, long(value));
    Piece piece{'<', line};
    writePieces(channel, &piece, 1);
  }
}

// The acquire pairs with the release below: a thread that reads a channel number also sees the
// slot that was filled before the number was stored.
RecmgrTraceChannel RecmgrTraceCurrent() { return current.load(std::memory_order_acquire); }
void RecmgrTraceSetCurrent(RecmgrTraceChannel channel) { current.store(channel, std::memory_order_release); }

void RecmgrTraceForgetForTesting() {
  Tables& t = tables();
  std::lock_guard lock(t.opening);
  for (const std::unique_ptr<Output>& output : t.outputs) {
    if (output->file != INVALID_HANDLE_VALUE) CloseHandle(output->file);
  }
  // From here until the slots are reset the channels point to freed outputs, so no other thread
  // may trace meanwhile.
  t.outputs.clear();
  for (Channel& channel : t.channels) channel = Channel{};
  t.opened = 0;
  current.store(kRecmgrNoChannel);
}

void RecmgrTraceSetDebugWriterForTesting(void (*writer)(const char*)) { debugWriter.store(writer); }
