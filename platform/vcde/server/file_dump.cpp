/*
 * Turns one record file into the text of a dump. dumpFile checks the arguments and resolves the
 * path, then has the open-file table pass the file to describe, which builds the whole answer in
 * one string. The table pointer is shared state behind gMutex: attachDumpFiles must have set it
 * before a dump can succeed, and a dump keeps the mutex until its text is built. Records come last
 * because they are the part that is cut to keep the reply within its frame.
 */
#include "platform/vcde/server/file_dump.h"

#include <charconv>
#include <cstdio>
#include <mutex>
#include <optional>
#include <span>

#include "platform/vcde/server/client_path.h"
#include "platform/vcde/store/store_status.h"
#include "platform/vcde/wire/frame.h"
#include "platform/vcde/wire/hex_text.h"
#include "platform/win32/utf.h"

namespace vcde::server {

namespace {

constexpr uint16_t kStatusRefused = 1;
// The reply frame's header and a margin for the last line.
constexpr size_t kAnswerRoom = wire::kMaxFrameSize - 256;

std::mutex gMutex;                           // guards gFiles and is held across a dump
store::OpenFileTable* gFiles = nullptr;

// The whole text has to be a number that fits 32 bits: "12" passes, while an empty text, "12x",
// "-1" and 4294967296 fail.
bool parseCount(const std::string& text, uint32_t* out) {
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *out);
  return error == std::errc() && end == text.data() + text.size();
}

// 24 bytes hold the longest results, 20 decimal digits or "0x" with 16 hex digits, and the closing
// NUL. Hex is padded to four digits, so 0x60 prints as 0x0060.
std::string number(uint64_t value, bool asHex = false) {
  char text[24];
  std::snprintf(text, sizeof text, asHex ? "0x%04llx" : "%llu", static_cast<unsigned long long>(value));
  return text;
}

const char* stateName(store::ContinuousState state) {
  switch (state) {
    case store::ContinuousState::kContinuous:
      return "continuous";
    case store::ContinuousState::kRollingIn:
      return "rolling-in";
    case store::ContinuousState::kNormal:
      break;
  }
  return "normal";
}

std::string describe(const store::RecordFile& file, std::u16string_view canonical, uint32_t records) {
  store::FileSpec stat = file.stat();
  store::FileHeader header = file.header();
  std::string text = "file " + vqwin::to_utf8_replacing(canonical) + "\n";
  text += "stat " + wire::toHex(stat.statForm(true)) + "\n";
  text += "record-length=" + number(stat.recordLength) + " page-size=" + number(stat.pageSize) +
          " version=" + number(stat.version, true) + " file-flags=" + number(stat.fileFlags, true) +
          " keys=" + number(stat.keyCount) + " records=" + number(stat.recordCount) +
          " pages=" + number(file.pageCount()) + " free-pages=" + number(file.freePageCount()) +
          " state=" + stateName(file.continuousState()) + "\n";
  for (uint32_t key : stat.keyNumbers()) {
    // A key's segments lie side by side in stat.segments, from first on. Figures of the key as a
    // whole, its entries and its sequence place, are read from its first segment.
    size_t first = 0, count = 0;
    stat.keySegments(key, &first, &count);
    text += "key " + number(key) + " length=" + number(stat.keyLength(key)) +
            " entries=" + number(stat.segments[first].keysInIndex) + " segments=";
    for (size_t i = first; i < first + count; ++i) {
      const store::KeySegment& s = stat.segments[i];
      text += (i > first ? "," : "") + number(s.position) + "/" + number(s.length) + "/" + number(s.flags, true) +
              "/" + number(s.extendedType) + "/" + number(s.nullValue, true);
    }
    bool sequenced = !stat.keySequence(key).empty();
    text += " sequence=" + (sequenced ? number(stat.segments[first].collatingSequence) : std::string("none")) + "\n";
  }
  // The sequences by their place, each as its form byte and 8-byte name.
  if (!stat.collatingSequence.empty()) {
    text += "sequence 0 name=" + wire::toHex(std::span(stat.collatingSequence).first(9)) + "\n";
  }
  // Place 0 belongs to the file's own sequence, so the entry at index 0 here is printed as
  // sequence 1.
  for (size_t i = 0; i < stat.otherSequences.size(); ++i) {
    text += "sequence " + number(uint32_t(i + 1)) + " name=" + wire::toHex(std::span(stat.otherSequences[i]).first(9)) + "\n";
  }
  text += header.ownerName ? "owner=set mode=" + number(header.ownerMode) + "\n" : std::string("owner=none\n");
  text += header.securityRecord.empty() ? std::string("security=none\n") : "security=" + wire::toHex(header.securityRecord) + "\n";
  store::GetResult result;
  std::vector<uint8_t> buffer;
  uint32_t left = 0;
  std::optional<store::RecordAddress> from;
  // Each round steps to the next slot to learn its address and length, then reads the record into
  // a buffer of exactly that size. With records at 0, as without --records, no record is touched.
  for (uint32_t n = 0; n < records; ++n) {
    store::Status s = file.step(from ? store::KeyOp::kNext : store::KeyOp::kFirst, from, {}, &result);
    // The step is given an empty buffer, so "too short" is an expected answer that still fills in
    // the position and length. Other failures, the end of the file among them, end the walk.
    if (s != store::kStatusDataBufferTooShort && s != store::kStatusSuccess) break;
    from = result.position.address;
    buffer.resize(result.recordLength);
    if (file.read(result.position.address, -1, buffer, &result) != store::kStatusSuccess) break;
    std::string line = "record slot=" + number(result.position.address) + " length=" + number(result.recordLength) +
                       " data=" + wire::toHex(buffer) + "\n";
    // Once one line has been left out, all later ones are too, even a shorter one that would fit.
    // The records shown are therefore an unbroken run from the first, and the walk goes on only to
    // count the rest.
    if (left > 0 || text.size() + line.size() > kAnswerRoom) {
      ++left;
    } else {
      text += line;
    }
  }
  if (left > 0) text += "records-not-shown=" + number(left) + " (the reply is full)\n";
  return text;
}

}  // namespace

// Waits for a running dump to finish, so once a detaching call returns no dump is still using the
// old table.
void attachDumpFiles(store::OpenFileTable* files) {
  std::lock_guard lock(gMutex);
  gFiles = files;
}

ControlAnswer dumpFile(const std::vector<std::string>& a) {
  uint32_t records = 0;
  // Either exactly two arguments or the full four with a valid count are accepted; "--records"
  // without its number gets the usage text.
  bool counted = a.size() == 4 && a[2] == "--records" && parseCount(a[3], &records);
  if (a.size() != 2 && !counted) return {kStatusRefused, "usage: dump <path> [--records N]", false};
  ClientPath path;
  std::span<const uint8_t> name(reinterpret_cast<const uint8_t*>(a[1].data()), a[1].size());
  if (!ClientPath::resolve(name, &path)) return {store::kStatusFileNotFound, "no such file: " + a[1], false};
  // Held until the text is complete, so the table cannot be detached while inspect is working on
  // it.
  std::lock_guard lock(gMutex);
  if (!gFiles) return {kStatusRefused, "the engine has no file table", false};
  std::string text;
  store::Status status =
      gFiles->inspect(path.canonical, path.host, [&](const store::RecordFile& file) { text = describe(file, path.canonical, records); });
  if (status != store::kStatusSuccess) return {status, "cannot read " + a[1], false};
  return {0, std::move(text), false};
}

}  // namespace vcde::server
