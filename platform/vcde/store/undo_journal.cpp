/*
 * Frames undo records with a magic, lengths and a CRC, and keeps them in one file that can be
 * walked from either end. append writes at size_, which moves only once a record is written whole.
 * rollBack walks back from size_ by the length closing each record, while readLeftover walks
 * forward by the length in each head; both accept only what decode accepts. A level's start is a
 * value size() gave earlier, so it falls between two records. After remove the descriptor is gone,
 * so nothing can be appended or rolled back.
 */
#include "platform/vcde/store/undo_journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "platform/vcde/store/crc32.h"

namespace vcde::store {

namespace {

constexpr uint32_t kMagic = 0x4A555643;  // "CVUJ"
// 4 + 1 + 4 bytes; with the 8 of the tail, an insert, whose body is exactly 16, takes 33 bytes in
// the file.
constexpr size_t kHead = 9;              // magic, kind, body length
constexpr size_t kTail = 8;              // CRC, whole length
constexpr size_t kFileBody = 4;
constexpr size_t kChangeBody = 16;
// No record is longer than the largest record and its head; a length beyond that is
// damage, not a record to allocate for.
constexpr uint64_t kLargestBody = (uint64_t(1) << 31) + kChangeBody;

void put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
void put64(std::vector<uint8_t>& out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
// Each byte is widened before its shift: a plain uint8_t would promote to int, and a high byte of
// 0x80 or more shifted by 24 would reach the sign bit.
uint32_t get32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint64_t get64(const uint8_t* p) { return uint64_t(get32(p)) | uint64_t(get32(p + 4)) << 32; }

bool isChange(uint8_t kind) {
  return kind == uint8_t(RecordChange::kInsert) || kind == uint8_t(RecordChange::kUpdate) ||
         kind == uint8_t(RecordChange::kDelete);
}

// The record at the start of `bytes`, and its whole length; none when it is torn,
// damaged or of no known form.
std::optional<UndoJournal::Entry> decode(std::span<const uint8_t> bytes, size_t* length) {
  // Guarantees that the head can be read below; a shorter rest is a torn record.
  if (bytes.size() < kHead + kTail || get32(bytes.data()) != kMagic) return std::nullopt;
  uint8_t kind = bytes[4];
  uint64_t body = get32(bytes.data() + 5);
  // The body is held in 64 bits so that adding head and tail cannot wrap, and this must precede
  // any use of the length to find the tail.
  if (body > kLargestBody || bytes.size() < kHead + body + kTail) return std::nullopt;
  const uint8_t* tail = bytes.data() + kHead + body;
  // The CRC covers kind, length and body, 5 + body bytes from offset 4; the magic and the closing
  // length lie outside it and are compared on their own.
  if (get32(tail) != crc32(bytes.subspan(4, 5 + body)) || get32(tail + 4) != kHead + body + kTail) return std::nullopt;
  const uint8_t* p = bytes.data() + kHead;
  UndoJournal::Entry entry;
  entry.kind = kind;
  if (kind == UndoJournal::kFileRecord && body >= kFileBody) {
    entry.file = get32(p);
    // An insert has nothing to restore, so one carrying an image is refused even when its CRC
    // matches.
    entry.bytes.assign(p + kFileBody, p + body);
  } else if (isChange(kind) && body >= kChangeBody &&
             (kind != uint8_t(RecordChange::kInsert) || body == kChangeBody)) {
    entry.file = get32(p);
    entry.slot = get32(p + 4);
    entry.serial = get64(p + 8);
    entry.bytes.assign(p + kChangeBody, p + body);
  } else {
    return std::nullopt;
  }
  *length = kHead + body + kTail;
  return entry;
}

// Fills `out` whole or fails: short reads are continued, an interrupted one is retried, and the
// end of the file counts as failure.
bool readAt(int fd, uint64_t offset, std::span<uint8_t> out) {
  size_t done = 0;
  while (done < out.size()) {
    ssize_t n = ::pread(fd, out.data() + done, out.size() - done, off_t(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

}  // namespace

Status UndoJournal::create(const std::string& hostPath, std::unique_ptr<UndoJournal>* out) {
  // Only the last two folders of the path are made, the outer first. The mkdir results are ignored
  // because the folders usually exist; if one is really missing, the open fails.
  std::string parent = hostPath.substr(0, hostPath.rfind('/'));
  std::string grand = parent.substr(0, parent.rfind('/'));
  ::mkdir(grand.c_str(), 0700);
  ::mkdir(parent.c_str(), 0700);
  // O_TRUNC empties a file already at this path, which matches the size_ of 0 the new journal
  // starts with.
  int fd = ::open(hostPath.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return kStatusIoError;
  out->reset(new UndoJournal(fd, hostPath));
  return kStatusSuccess;
}

// Closes the descriptor but leaves the file on disk; only remove unlinks it.
UndoJournal::~UndoJournal() {
  if (fd_ >= 0) ::close(fd_);
}

std::vector<uint8_t> UndoJournal::encode(const Entry& entry) {
  std::vector<uint8_t> out;
  // Any kind but 'F' gets the change layout; the kind is not checked here but in decode.
  bool file = entry.kind == kFileRecord;
  size_t body = (file ? kFileBody : kChangeBody) + entry.bytes.size();
  out.reserve(kHead + body + kTail);
  put32(out, kMagic);
  out.push_back(entry.kind);
  put32(out, uint32_t(body));
  put32(out, entry.file);
  if (!file) {
    put32(out, entry.slot);
    put64(out, entry.serial);
  }
  out.insert(out.end(), entry.bytes.begin(), entry.bytes.end());
  put32(out, crc32(std::span<const uint8_t>(out).subspan(4, 5 + body)));
  put32(out, uint32_t(kHead + body + kTail));
  return out;
}

Status UndoJournal::append(const Entry& entry) {
  std::vector<uint8_t> bytes = encode(entry);
  size_t done = 0;
  while (done < bytes.size()) {
    // Written at an explicit offset, so a retry after a short write continues at the first missing
    // byte.
    ssize_t n = ::pwrite(fd_, bytes.data() + done, bytes.size() - done, off_t(size_ + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A part written is cut again, so the journal ends on a whole record.
      if (::ftruncate(fd_, off_t(size_)) != 0) return kStatusIoError;
      return errno == ENOSPC || n == 0 ? kStatusDiskFull : kStatusIoError;
    }
    done += size_t(n);
  }
  // Moved last: until here a failed append leaves size_ at the end of the previous record.
  size_ += bytes.size();
  return kStatusSuccess;
}

Status UndoJournal::rollBack(uint64_t from, const std::function<void(const Entry&)>& visit) {
  // Read and checked first, so a journal that does not read back changes nothing.
  std::vector<std::pair<uint64_t, uint32_t>> records;  // offset, length; newest first
  // With from = 67 and records of 5033 and 36 bytes after it, end goes 5136, 5100, 67, and the
  // offsets collected are 5100 and 67.
  for (uint64_t end = size_; end > from;) {
    uint8_t tail[4];
    if (end < from + kHead + kTail || !readAt(fd_, end - 4, tail)) return kStatusIoError;
    uint32_t length = get32(tail);
    // A length reaching below `from` would take in part of an earlier level's record.
    if (length < kHead + kTail || length > end - from) return kStatusIoError;
    records.emplace_back(end - length, length);
    end -= length;
  }
  // Two passes, so that no before-image waits in memory: every record is checked,
  // then each is read again and undone.
  for (bool undo : {false, true}) {
    for (const auto& [offset, length] : records) {
      std::vector<uint8_t> bytes(length);
      size_t decoded = 0;
      std::optional<Entry> entry;
      // decode works out the length from the head, so comparing it with the one from the tail
      // proves that both walks see the same record.
      if (!readAt(fd_, offset, bytes) || !(entry = decode(bytes, &decoded)) || decoded != length) {
        return kStatusIoError;
      }
      if (undo && entry->kind != kFileRecord) visit(*entry);
    }
  }
  // Cut only after every visit, so a process killed midway through the undo still leaves all the
  // records in the file.
  if (::ftruncate(fd_, off_t(from)) != 0) return kStatusIoError;
  size_ = from;
  return kStatusSuccess;
}

void UndoJournal::remove() {
  if (fd_ >= 0) ::close(fd_);
  // Keeps the destructor from closing the same descriptor number again, which may by then belong
  // to another file.
  fd_ = -1;
  ::unlink(path_.c_str());
}

std::vector<UndoJournal::Entry> UndoJournal::readLeftover(std::span<const uint8_t> bytes, bool* whole) {
  std::vector<Entry> entries;
  size_t offset = 0;
  while (offset < bytes.size()) {
    size_t length = 0;
    std::optional<Entry> entry = decode(bytes.subspan(offset), &length);
    // Nothing after a bad record is looked for, since its length, the only way to the next one,
    // cannot be relied on.
    if (!entry) break;
    entries.push_back(std::move(*entry));
    offset += length;
  }
  *whole = offset == bytes.size();
  return entries;
}

}  // namespace vcde::store
