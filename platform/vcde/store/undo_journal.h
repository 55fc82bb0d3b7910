// UndoJournal: a session's undo records while its transaction is open, in one host
// file (the engine keeps them under KORDB_ROOT/vcde/undo/).
//
// Each record is written to the OS (one write) before the change it undoes reaches
// the file, so a killed engine leaves every change it made named in the journal:
//   u32 magic, u8 kind, u32 body length, body, u32 CRC-32 of kind, length and body,
//   u32 the record's whole length (so the journal reads back from its end).
// Kinds: 'F' a file the transaction touched (u32 number, its canonical Windows path
// in UTF-8); 'I' a record inserted, 'U' updated, 'D' deleted (u32 file number, u32
// slot, u64 the record's serial, then for 'U' and 'D' the record as it was). An abort
// reads the records back newest first down to its level's start and cuts the file
// there; the outermost end removes the file. Memory holds no record: the journal's
// size is the only figure kept.
//
// A journal left behind by a crash is read with readLeftover: the records up to the
// first one that is torn, fails its CRC or does not decode.
//
// Not thread-safe: its transaction serialises the calls. Calls block on disk I/O.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/vcde/store/record_position.h"
#include "platform/vcde/store/store_status.h"
#include "platform/vcde/store/write_guard.h"

namespace vcde::store {

class UndoJournal {
 public:
  static constexpr uint8_t kFileRecord = 'F';

  struct Entry {
    uint8_t kind = 0;        // kFileRecord or a RecordChange
    uint32_t file = 0;       // the file number
    RecordAddress slot = 0;  // changes only
    uint64_t serial = 0;     // changes only
    std::vector<uint8_t> bytes;  // the path of 'F', the before-image of 'U' and 'D'
  };

  // Makes a new journal file (mode 0600, in a folder made 0700 when missing):
  // kStatusIoError when it cannot be made.
  static Status create(const std::string& hostPath, std::unique_ptr<UndoJournal>* out);

  ~UndoJournal();
  UndoJournal(const UndoJournal&) = delete;
  UndoJournal& operator=(const UndoJournal&) = delete;

  // kStatusDiskFull (or kStatusIoError) when the record could not be written whole;
  // the journal is as before then.
  Status append(const Entry& entry);
  uint64_t size() const { return size_; }
  const std::string& path() const { return path_; }
  // Calls `visit` for each change from offset `from` on, newest first (file records
  // skipped), then cuts the journal to `from`. kStatusIoError when a record does not
  // read back whole; nothing is cut then.
  Status rollBack(uint64_t from, const std::function<void(const Entry&)>& visit);
  // Closes and removes the file.
  void remove();

  // The bytes of one record.
  static std::vector<uint8_t> encode(const Entry& entry);
  // The records of a leftover journal's bytes, in order, up to the first that is torn
  // or damaged; `*whole` tells whether every byte belonged to a good record.
  static std::vector<Entry> readLeftover(std::span<const uint8_t> bytes, bool* whole);

 private:
  UndoJournal(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}

  int fd_;
  std::string path_;
  uint64_t size_ = 0;
};

}  // namespace vcde::store
