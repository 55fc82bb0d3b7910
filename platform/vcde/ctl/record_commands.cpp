/*
 * Turns the arguments of one command into engine calls and prints the answer. The helpers at the
 * top check the arguments first, so a usage error ends with exit code 2 before the engine is asked
 * for anything. raw hands its buffers straight to vcdeID, dump passes its arguments on through
 * sendControl, and the others work through EngineFile, where a status other than 0 ends the
 * sequence and report turns it into exit code 1. In update and read, first must come before next,
 * because the position in the open file carries over from call to call.
 */
#include "platform/vcde/ctl/record_commands.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>

#include "platform/vcde/client/vcif_api.h"
#include "platform/vcde/ctl/engine_control.h"
#include "platform/vcde/ctl/engine_file.h"
#include "platform/vcde/ctl/status_text.h"
#include "platform/vcde/ctl/test_records.h"
#include "platform/vcde/wire/frame.h"

namespace vcde::ctl {

namespace {

constexpr int kOk = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;
constexpr uint16_t kEndOfFile = 9;

template <typename T>
bool parseNumber(const std::string& text, T* out) {
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *out);
  // Both tests are needed: from_chars takes the 10 of "10x" without an error, and only the end
  // pointer shows the rest. An empty text or a number too large for T fails as an error.
  return error == std::errc() && end == text.data() + text.size();
}

int usage(const char* text) {
  std::fprintf(stderr, "usage: vcdectl %s\n", text);
  return kUsage;
}

int report(const char* what, uint16_t status) {
  std::printf("%s %s\n", what, statusText(status).c_str());
  return status == 0 ? kOk : kFailed;
}

// The value of `--name` among the arguments from `from` on; nullopt when absent, and
// `bad` set when an option has no value or is unknown.
struct Options {
  // Kept in the order given, so get answers the first of a repeated option: "--seed 1 --seed 2"
  // gives 1.
  std::vector<std::pair<std::string, std::string>> pairs;
  bool bad = false;
  std::optional<std::string> get(const std::string& name) const {
    for (const auto& [key, value] : pairs) {
      if (key == name) return value;
    }
    return std::nullopt;
  }
};

Options parseOptions(const Arguments& a, size_t from, std::initializer_list<const char*> known) {
  Options o;
  // Steps over name and value together, so a value may look like an option: "--text --hex" sets
  // the text "--hex". A `from` past the end yields no options, which lets callers parse before
  // they check the argument count.
  for (size_t i = from; i < a.size(); i += 2) {
    bool isKnown = std::any_of(known.begin(), known.end(), [&](const char* k) { return a[i] == k; });
    if (!isKnown || i + 1 >= a.size()) {
      o.bad = true;
      break;
    }
    o.pairs.emplace_back(a[i], a[i + 1]);
  }
  return o;
}

template <typename T>
bool optionNumber(const Options& o, const char* name, T* out) {
  auto text = o.get(name);
  // An absent option counts as success and leaves *out alone, so the caller puts the default there
  // beforehand. False means present but not a number.
  return !text || parseNumber(*text, out);
}

}  // namespace

int rawCommand(const Arguments& a) {
  const char* form = "raw <op> <key> [--text T|--hex H] [--datalen N] [--bufsize N] [--keytext K] [--id HEX32]";
  uint32_t op = 0;
  int32_t key = 0;
  if (a.size() < 2 || !parseNumber(a[0], &op) || !parseNumber(a[1], &key)) return usage(form);
  Options o = parseOptions(a, 2, {"--text", "--hex", "--datalen", "--bufsize", "--keytext", "--id"});
  std::vector<uint8_t> data;
  if (auto text = o.get("--text")) data.assign(text->begin(), text->end());
  // --text and --hex exclude each other; the test for --text comes first, so fromHex does not
  // overwrite the text already in `data`.
  if (auto hex = o.get("--hex"); hex && (o.get("--text") || !fromHex(*hex, &data))) o.bad = true;
  uint32_t dataLength = uint32_t(data.size());
  if (!optionNumber(o, "--datalen", &dataLength)) o.bad = true;
  // The default buffer holds the longer of the real data and the stated length: 8 bytes of --hex
  // with --datalen 20 give a buffer of 20.
  uint32_t bufferSize = std::max<uint32_t>(dataLength, uint32_t(data.size()));
  if (!optionNumber(o, "--bufsize", &bufferSize)) o.bad = true;
  std::array<uint8_t, 32> client{};
  if (auto id = o.get("--id")) {
    std::vector<uint8_t> bytes;
    if (!fromHex(*id, &bytes) || bytes.size() != 16) {
      o.bad = true;
    } else {
      // The 16 bytes of --id fill the second half of the client block; the first half stays zero.
      std::copy(bytes.begin(), bytes.end(), client.begin() + 16);
    }
  }
  if (o.bad) return usage(form);
  // A length the engine never takes is refused before anything is allocated or sent.
  for (auto [name, value] : {std::pair{"--datalen", dataLength}, std::pair{"--bufsize", bufferSize}}) {
    if (value > wire::kMaxDataLength) {
      std::fprintf(stderr, "vcdectl: %s %u exceeds the largest data length, %u\n", name, unsigned(value),
                   unsigned(wire::kMaxDataLength));
      return usage(form);
    }
  }
  // The two lengths given to the engine may disagree with each other and with the data, so the
  // memory covers the largest of them. Added bytes are zero.
  data.resize(std::max({size_t(bufferSize), size_t(dataLength), data.size()}));
  std::array<uint8_t, 255> keyBuffer{};
  uint32_t keyLength = 0;
  if (auto text = o.get("--keytext")) {
    // At most 254 characters, so that the zero after the text still fits in 255 bytes. keyLength
    // counts that zero: a path of 16 characters is sent as 17.
    if (text->size() >= keyBuffer.size()) return usage(form);
    std::memcpy(keyBuffer.data(), text->data(), text->size());
    keyLength = uint32_t(text->size() + 1);
  }
  std::array<uint8_t, 128> position{};
  uint16_t status = vcdeID(op, position.data(), data.data(), &dataLength, bufferSize, keyBuffer.data(), &keyLength,
                           uint32_t(keyBuffer.size()), key, client.data());
  // dataLength now holds the answered length. It is printed as it came, but no more than
  // bufferSize bytes of data are shown.
  size_t shown = std::min<size_t>(dataLength, bufferSize);
  std::printf("%s datalen=%u data=%s\n", statusText(status).c_str(), unsigned(dataLength),
              toHex(std::span<const uint8_t>(data.data(), shown)).c_str());
  return status == 0 ? kOk : kFailed;
}

int createCommand(const Arguments& a) {
  const char* form = "create <path> --reclen N --keylen K | create <path> --spec HEX";
  if (a.empty()) return usage(form);
  Options o = parseOptions(a, 1, {"--reclen", "--keylen", "--spec"});
  if (auto hex = o.get("--spec")) {
    std::vector<uint8_t> spec;
    // Exactly one pair is allowed, which refuses --spec next to --reclen as well as a second
    // --spec.
    if (o.bad || o.pairs.size() != 1 || !fromHex(*hex, &spec)) return usage(form);
    return report("create", EngineFile::create(a[0], spec));
  }
  uint16_t recordLength = 0, keyLength = 0;
  // Both options are asked for by name because optionNumber accepts an absent one. The 16-bit
  // targets make 65536 a usage error.
  if (o.bad || !o.get("--reclen") || !o.get("--keylen") || !optionNumber(o, "--reclen", &recordLength) ||
      !optionNumber(o, "--keylen", &keyLength)) {
    return usage(form);
  }
  return report("create", EngineFile::create(a[0], recordLength, keyLength));
}

namespace {

// Opens `path` and learns its record length; prints the failure.
bool openForRecords(EngineFile& file, const std::string& path, uint16_t* recordLength, int* exitCode) {
  uint16_t status = file.open(path);
  // Runs only after a successful open; its failure is reported under the word "open" too.
  if (status == 0) status = file.recordLength(recordLength);
  if (status != 0) *exitCode = report("open", status);
  return status == 0;
}

bool countAndSeed(const Arguments& a, const char* form, uint32_t* count, uint32_t* seed, int* exitCode) {
  Options o = parseOptions(a, 2, {"--seed"});
  *seed = 1;
  // The size is tested before a[1] is read. *exitCode is written only on failure, so the caller's
  // kOk stands otherwise.
  if (a.size() < 2 || !parseNumber(a[1], count) || o.bad || !optionNumber(o, "--seed", seed)) {
    *exitCode = usage(form);
    return false;
  }
  return true;
}

}  // namespace

int insertCommand(const Arguments& a) {
  uint32_t count = 0, seed = 0;
  int exitCode = kOk;
  if (!countAndSeed(a, "insert <path> <n> [--seed S]", &count, &seed, &exitCode)) return exitCode;
  EngineFile file;
  uint16_t recordLength = 0;
  if (!openForRecords(file, a[0], &recordLength, &exitCode)) return exitCode;
  // Count and record index in one: when an insert fails, it is the number written so far and also
  // the index of the refused record. A count of 0 inserts nothing and reports success.
  uint32_t inserted = 0;
  uint16_t status = 0;
  while (inserted < count && (status = file.insert(makeRecord(seed, inserted, recordLength))) == 0) ++inserted;
  std::printf("inserted=%u ", unsigned(inserted));
  return report("insert", status);
}

int updateCommand(const Arguments& a) {
  uint32_t count = 0, seed = 0;
  int exitCode = kOk;
  if (!countAndSeed(a, "update <path> <n> [--seed S]", &count, &seed, &exitCode)) return exitCode;
  EngineFile file;
  uint16_t recordLength = 0;
  if (!openForRecords(file, a[0], &recordLength, &exitCode)) return exitCode;
  std::vector<uint8_t> record(recordLength);
  uint32_t updated = 0;
  // Reading the record first sets the position that update changes and brings in the 16-byte tag,
  // which refillRecord leaves as it is.
  uint16_t status = file.first(record);
  while (status == 0 && updated < count) {
    refillRecord(record, seed, updated);
    status = file.update(record);
    if (status != 0) break;
    ++updated;
    // Moves on only when another record is wanted, so 3 updates need 2 calls of next.
    if (updated < count) status = file.next(record);
  }
  // Running out of records is no failure: a file of 2 records asked for 5 prints updated=2 and
  // exits 0.
  if (status == kEndOfFile) status = 0;
  std::printf("updated=%u ", unsigned(updated));
  return report("update", status);
}

namespace {

// A key for the operator: printable ASCII but the backslash as it is, other bytes as
// \xNN.
std::string keyText(std::span<const uint8_t> key) {
  std::string text;
  for (uint8_t b : key) {
    // The backslash is escaped as well, so a key that holds the four characters \x00 reads
    // differently from one that holds a zero byte.
    if (b >= 0x20 && b < 0x7f && b != '\\') {
      text += char(b);
    } else {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", b);
      text += escaped;
    }
  }
  return text;
}

}  // namespace

int readCommand(const Arguments& a) {
  const char* form = "read <path> [--show N]";
  if (a.empty()) return usage(form);
  Options o = parseOptions(a, 1, {"--show"});
  uint32_t show = 0;
  if (o.bad || !optionNumber(o, "--show", &show)) return usage(form);
  EngineFile file;
  uint32_t bufferSize = 0;
  uint16_t status = file.open(a[0]);
  if (status == 0) status = file.readBufferSize(&bufferSize);
  if (status != 0) return report("open", status);
  // Everything is collected before the first line is printed, so a read that fails midway prints
  // its status alone and no digest of a part.
  std::vector<std::vector<uint8_t>> records;
  std::vector<std::string> shown;
  std::vector<uint8_t> record(bufferSize);
  status = file.first(record);
  while (status == 0) {
    // A variable-length record is as long as the engine answered.
    record.resize(std::min<size_t>(file.dataLength(), bufferSize));
    records.push_back(record);
    if (shown.size() < show) shown.push_back("key=" + keyText(file.key()) + " data=" + toHex(record));
    // Back to full size before the next read; otherwise a 300-byte record after one of 48 would be
    // offered a buffer of 48 bytes.
    record.resize(bufferSize);
    status = file.next(record);
  }
  // The loop ends on any status but 0, and only end of file means that all records were seen.
  if (status != kEndOfFile) return report("read", status);
  std::printf("records=%zu sha256=%s\n", records.size(), digestOfRecords(records).c_str());
  for (const std::string& line : shown) std::printf("%s\n", line.c_str());
  return kOk;
}

int dumpCommand(const Arguments& a) {
  const char* form = "dump <path> [--records N]";
  Options o = parseOptions(a, 1, {"--records"});
  uint32_t records = 0;
  if (a.empty() || o.bad || !optionNumber(o, "--records", &records)) return usage(form);
  // The arguments go to the engine as typed; `records` was parsed only to refuse a malformed
  // number here.
  Arguments request{"dump"};
  request.insert(request.end(), a.begin(), a.end());
  uint16_t status = 0;
  std::string text;
  // False means that no answer came at all; a refusal by the engine arrives as a status with its
  // text.
  if (!sendControl(request, &status, &text)) {
    std::fputs("vcdectl: no engine answers\n", stderr);
    return kFailed;
  }
  if (status != 0) {
    std::printf("dump %s %s\n", statusText(status).c_str(), text.c_str());
    return kFailed;
  }
  std::fputs(text.c_str(), stdout);
  return kOk;
}

int holdCommand(const Arguments& a) {
  if (a.size() != 1) return usage("hold <path>");
  EngineFile file;
  uint16_t status = file.open(a[0]);
  if (status != 0) return report("open", status);
  std::printf("holding %s\n", a[0].c_str());
  // Standard output is fully buffered when it is a pipe, so without the flush a waiting parent
  // would not learn that the file is open.
  std::fflush(stdout);
  char buffer[256];
  while (::read(0, buffer, sizeof buffer) > 0) {
  }
  // Closed explicitly, so that the status of the close decides the exit code.
  return report("close", file.close());
}

}  // namespace vcde::ctl
