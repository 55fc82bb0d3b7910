// WriteGuard: what a session's record write asks of its locks and its undo, from
// inside the file's record calls.
//
// RecordFile hands the guard a write carries to its RecordStore for the length of
// that one call, under the file's mutex, so that the checks, the journal record and
// the write itself are one step that no other session's write can split. A guard
// never waits (a wait would hold the file's mutex): it answers kStatusRecordLocked and
// its caller waits outside, then tries again. Implementations are called from the
// thread of the write only.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "platform/vcde/store/record_position.h"
#include "platform/vcde/store/store_status.h"

namespace vcde::store {

// What a change does to its slot; the numbers are the undo journal's record kinds.
enum class RecordChange : uint8_t { kInsert = 'I', kUpdate = 'U', kDelete = 'D' };

class WriteGuard {
 public:
  virtual ~WriteGuard() = default;

  // Whether an insert may take this free slot (another session's transaction keeps
  // the slot of a record it deleted until it ends).
  virtual bool slotAvailable(RecordAddress slot) = 0;
  // kStatusRecordLocked when another session's transaction keeps a value of the
  // unique key that `collides` (the key's own uniqueness test) finds equal to the new
  // one, freed by that transaction's delete or update.
  using Collides = std::function<bool(std::span<const uint8_t> kept)>;
  virtual Status admitValue(uint32_t keyNumber, const Collides& collides) = 0;
  // kStatusRecordLocked when another session locks the record at `slot`.
  virtual Status admitChange(RecordAddress slot) = 0;
  // Whether beforeChange needs the record's whole image (a transaction's undo).
  virtual bool wantsBeforeImage() const = 0;
  // Last before the store writes: the record as it is (empty for an insert, and when
  // no image is wanted), its serial and slot. A failing status refuses the change.
  virtual Status beforeChange(RecordChange change, RecordAddress slot, uint64_t serial,
                              std::span<const uint8_t> image) = 0;
  // After the write: a value of a unique key that the change gave up.
  virtual void released(uint32_t keyNumber, std::span<const uint8_t> value) = 0;
};

}  // namespace vcde::store
