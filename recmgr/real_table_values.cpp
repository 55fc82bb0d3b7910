// CRealTable: column values of the current record and of the record being written
// (access checks, retrieval, long values read back, the null indicators).
#include <algorithm>
#include <cstring>

#include "recmgr/dict/column_info.h"
#include "recmgr/dict/columns.h"
#include "recmgr/dict/table_info.h"
#include "recmgr/engine_capabilities.h"
#include "recmgr/real_table.h"
#include "recmgr/rights_check_points.h"
#include "recmgr/security_context.h"
#include "recmgr/session.h"

namespace {

// Bits of the rights kept in each column, where checkAccess looks first and notes what was
// granted.
constexpr uint8_t kRightRead = 2;
constexpr uint8_t kRightInsert = 4;
constexpr uint8_t kRightUpdate = 8;
constexpr uint32_t kTableRightRead = 0x40;
constexpr uint32_t kTableRightInsert = 0x84;
constexpr uint32_t kTableRightUpdate = 0x82;
constexpr uint32_t kLoadStep = 65535;
constexpr uint32_t kAccessRead = 1;
constexpr uint16_t kBinaryLong = 0x1000;
constexpr uint16_t kStatusBeyondRecord = 103;

constexpr uint8_t kTypeNote = 12;
constexpr uint8_t kTypeVariableText = 13;
constexpr uint8_t kTypeBlob = 21;

uint32_t load32(const uint8_t* at) {
  uint32_t v;
  std::memcpy(&v, at, 4);
  return v;
}

// The part offset of a part argument: a record of two 32-bit fields, the second the
// offset; none for the absent and the before-image arguments.
uint32_t partOffsetOf(intptr_t further) {
  if (further == 0 || further == kRecmgrPartBeforeImage) return 0;
  // Any other argument is used as an address, so eight bytes must be readable there.
  return load32(reinterpret_cast<const uint8_t*>(further) + 4);
}

// Whether the column's stored bytes are all its fill character.
bool onlyFill(const CColumnInfo& column, const uint8_t* value) {
  const uint8_t fill = uint8_t(column.PadChar());
  return std::all_of(value, value + column.size(), [fill](uint8_t b) { return b == fill; });
}

// The length of a note's text: up to its first terminator (the column's decimals byte:
// 0x8D LF CR, 0x8A CR LF, else that one byte).
uint32_t noteLength(const CColumnInfo& column, const uint8_t* text, uint32_t length) {
  const auto code = uint8_t(column.decimals());
  // A second byte of 0 means the terminator is a single byte.
  uint8_t first = code, second = 0;
  if (code == 0x8D) first = '\n', second = '\r';
  if (code == 0x8A) first = '\r', second = '\n';
  for (uint32_t i = 0; i < length; ++i) {
    if (text[i] != first) continue;
    // With 0x8D, the bytes a, b, LF, CR give 2. A lone LF is text and the search goes on; a pair
    // cut off by the end does not count, and the full length is returned.
    if (second == 0 || (i + 1 < length && text[i + 1] == second)) return i;
  }
  return length;
}

}  // namespace

// A bit already set in the column answers at once. Insert and update rights come from the table
// check and are then stored in the column, so the next call is short. Reading may go through the
// security context instead.
int32_t CRealTable::checkAccess(CColumnInfo* column, uint8_t bit) {
  if (column->rights() & bit) return 0;
  if (bit != kRightRead) {
    const uint32_t right = bit == kRightInsert ? kTableRightInsert : kTableRightUpdate;
    if (const int32_t refused = RecmgrCheckTableRight(m_session, m_entry, right, column)) return refused;
    column->setRights(uint8_t(column->rights() | bit));
    return 0;
  }
  if (TvrnSupportsUri()) {
    CSecurityContext* context = m_session ? m_session->securityContext() : nullptr;
    // These cases grant the read without storing the bit, so the question is asked afresh on the
    // next call.
    if (m_openFlags != 0 || context == nullptr || context->notLoggedIn()) return 0;
    // A refusal here is not final: the table check at the end gives the answer.
    if (context->CheckAccess(m_entry->tableId(), column->id(), kAccessRead, m_ownerName, 1, GetKind()) == 0) {
      column->setRights(uint8_t(column->rights() | bit));
      return 0;
    }
  }
  return RecmgrCheckTableRight(m_session, m_entry, kTableRightRead, column);
}

// A start beyond the end of the record is not an error. It answers 0, and callers have to look at
// got to see how much arrived.
int32_t CRealTable::readLong(uint32_t offset, void* target, uint32_t count, uint32_t* got) {
  *got = 0;
  if (count == 0) return 0;
  const int32_t status = m_file.ReadChunk(target, count, offset, got);
  return status == kStatusBeyondRecord ? 0 : RecmgrFileStatus(status);
}

// Checks run from the cheapest to the file: handle, read right, a record to read from, open file.
// Fixed-size values are then tested for null and fetched from the record; long ones go to
// retrieveLong.
int32_t CRealTable::RetrieveColumn(int32_t handle, void* buffer, int32_t bufferLength, int32_t* returnedLength,
                                   intptr_t further) {
  int32_t status = 0;
  CColumnInfo* column = ResolveColumn(uint32_t(handle), &status);
  if (column == nullptr) return status;
  // Set early, so that later refusals and reads past the end of a value report 0 bytes.
  if (returnedLength) *returnedLength = 0;
  if (const int32_t refused = checkAccess(column, kRightRead)) return refused;
  if (!m_positioned && !m_buffersActive && !m_buffersHandedOver) return kRecmgrNoFurtherEntry;
  if (const int32_t opened = OpenDataFile()) return opened;
  int32_t ignored = 0;
  int32_t* out = returnedLength ? returnedLength : &ignored;
  const uint32_t length = bufferLength > 0 ? uint32_t(bufferLength) : 0;
  auto* target = static_cast<uint8_t*>(buffer);
  // A bookmark is not stored in the record; it is made from the current position.
  if (column->isBookmark()) return GetPosition(buffer, bufferLength, out);

  // Asking for the before image when none is kept reads the current record.
  const std::vector<uint8_t>& source =
      further == kRecmgrPartBeforeImage && !m_beforeImage.empty() ? m_beforeImage : m_record;
  if (source.size() < column->offset() + (column->IsVariable() ? 0 : column->size())) return kRecmgrNoFurtherEntry;
  const uint8_t* value = source.data() + column->offset();
  const bool isLong = column->IsVariable();
  // How null shows depends on the column. Mode 0 has no mark, but a pending insert answers null
  // for a column with no default; mode 1 looks at the byte before the value; mode 2 takes a value
  // made only of fill characters as null. Long columns skip these tests.
  switch (column->nullMode()) {
    case 0:
      if (!isLong && insertPending() && column->defaultValue() == nullptr) return kRecmgrNullValue;
      break;
    case 1:
      if (!isLong && value[-1] == 1) return kRecmgrNullValue;
      break;
    case 2:
      if (!isLong && onlyFill(*column, value)) return kRecmgrNullValue;
      break;
    default:
      break;
  }
  if (!isLong) {
    uint32_t got = 0;
    status = column->FetchValue(m_session, value, target, length, &got);
    *out = int32_t(got);
    return status;
  }
  status = retrieveLong(column, m_buffers.Find(column), source.data(), target, length, partOffsetOf(further),
                        further != 0 && further != kRecmgrPartBeforeImage, out);
  // The first successful read of a long value passes the buffers on. Notes and variable text are
  // still served from them afterwards, but blobs are then read from the file. Modes 8 and 16 of
  // InitUpdate turn this off.
  if (status == 0 && m_buffersActive && m_handOver) {
    m_buffersActive = false;
    m_buffersHandedOver = true;
  }
  return status;
}

// Handles blobs, binary long values, notes and variable text in turn. Each takes its bytes from
// the buffer or from the file, and in a pending insert blobs, binary values and variable text
// never touch the file. The caller has already set returnedLength to 0, so an early return reports
// no bytes.
int32_t CRealTable::retrieveLong(CColumnInfo* column, RecmgrColumnBuffer* entry, const uint8_t* source, uint8_t* out,
                                 uint32_t bufferLength, uint32_t partOffset, bool partGiven, int32_t* returnedLength) {
  const bool buffered = (m_buffersActive || m_buffersHandedOver) && entry && entry->holdsValue();
  const uint32_t fixedEnd = recordLength();
  uint32_t got = 0;
  if (column->type() == kTypeBlob) {
    // The fixed part holds the value's length and its offset from the start of the record.
    uint32_t size = load32(source + column->offset());
    const uint32_t at = load32(source + column->offset() + 4);
    // No buffer room means the caller wants only the size, answered from the length in source.
    if (bufferLength == 0) {
      *returnedLength = int32_t(size);
      return 0;
    }
    const bool fromBuffer = m_buffersActive && entry;
    // In a pending insert nothing is stored yet, so without a buffered value the size is 0.
    if (fromBuffer) size = entry->holdsValue() ? entry->newLength : (insertPending() ? 0 : size);
    if (partOffset >= size) return 0;
    // With 100 bytes, a part offset of 90 and room for 20, ten bytes are copied.
    const uint32_t count = std::min(size - partOffset, bufferLength);
    if (fromBuffer && entry->holdsValue()) {
      std::memcpy(out, entry->data() + partOffset, count);
      got = count;
    } else if (!insertPending()) {
      if (const int32_t status = readLong(at + partOffset, out, count, &got)) return status;
    }
    *returnedLength = int32_t(got);
    return 0;
  }
  if (column->flags() & kBinaryLong) {
    const uint32_t held = buffered ? entry->newLength : 0;
    if (buffered && held >= partOffset + bufferLength) {
      std::memcpy(out, entry->data() + partOffset, bufferLength);
      got = bufferLength;
    } else if (!insertPending()) {
      if (const int32_t status = readLong(fixedEnd + partOffset, out, bufferLength, &got)) return status;
    }
    *returnedLength = got == 0 && !partGiven ? 0 : int32_t(got);
    return 0;
  }
  if (column->type() == kTypeNote) {
    // One byte past the column size, for the second byte of a terminator.
    std::vector<uint8_t> note(column->size() + 1, 0);
    uint32_t held = 0;
    if (buffered) {
      held = std::min(entry->newLength, column->size());
      std::memcpy(note.data(), entry->data(), held);
    } else if (!(insertPending() && bufferLength == 0)) {
      if (const int32_t status = readLong(fixedEnd, note.data(), column->size() + 1, &held)) return status;
    }
    // The terminator is not part of the text, and the extra byte read for it must not count
    // either, hence the limit to the column size.
    const uint32_t text = std::min(noteLength(*column, note.data(), held), column->size());
    // The answer is the text left from the part offset on, not the bytes copied. With 50
    // characters, offset 10 and room for 20, it copies 20 and reports 40, so a caller can see that
    // more remains.
    const uint32_t remaining = text > partOffset ? text - partOffset : 0;
    std::memcpy(out, note.data() + partOffset, std::min(remaining, bufferLength));
    *returnedLength = int32_t(remaining);
    return 0;
  }
  // Variable text: a 16-bit length, the text, then two zero bytes.
  uint8_t word[2] = {};
  uint32_t wordGot = 0;
  if (buffered) {
    // Takes at most two bytes; if fewer are held, the missing ones stay 0.
    std::memcpy(word, entry->data(), std::min<uint32_t>(entry->newLength, 2));
  } else if (!insertPending()) {
    if (const int32_t status = readLong(fixedEnd, word, 2, &wordGot)) return status;
  }
  // The low byte comes first: 0x2C, 0x01 means 300. A stored length above the column size is cut
  // to it.
  const uint32_t size = std::min<uint32_t>(uint32_t(word[0] | word[1] << 8), column->size());
  if (partOffset >= size) return 0;
  const uint32_t count = std::min(size - partOffset, bufferLength);
  if (buffered) {
    // Part offsets count from the first character, so the two length bytes are skipped.
    std::memcpy(out, entry->data() + 2 + partOffset, count);
    got = count;
  } else if (!insertPending()) {
    if (const int32_t status = readLong(fixedEnd + 2 + partOffset, out, count, &got)) return status;
  }
  // Among the bytes copied, the first zero ends the text: ten bytes with a zero at index 4 report
  // 4.
  const auto* zero = static_cast<const uint8_t*>(std::memchr(out, 0, got));
  *returnedLength = int32_t(zero ? uint32_t(zero - out) : got);
  return 0;
}

// Looks up the handle and leaves the rest to RetrieveColumn. A null name is answered like an
// unknown one.
int32_t CRealTable::RetrieveColumnByName(const char* name, void* buffer, int32_t bufferLength,
                                         int32_t* returnedLength, intptr_t further) {
  CColumns* columns = m_entry->columnsCollection();
  CColumnInfo* column = columns && name ? columns->FindByName(name) : nullptr;
  if (column == nullptr) return kRecmgrUnknownColumnName;
  return RetrieveColumn(int32_t(column->handle()), buffer, bufferLength, returnedLength, further);
}

// Takes the size from the same places as a read: the buffered value while the buffers are active,
// 0 for an insert that has none, otherwise the length field in m_record. No blob bytes are read.
int32_t CRealTable::GetBlobSize(uint32_t handle, int32_t* length) {
  int32_t status = 0;
  CColumnInfo* column = ResolveColumn(handle, &status);
  if (column == nullptr) return status;
  if (column->type() != kTypeBlob) return kRecmgrNotALongColumn;
  uint32_t size = 0;
  RecmgrColumnBuffer* entry = m_buffers.Find(column);
  if (m_buffersActive && entry && entry->holdsValue()) {
    size = entry->newLength;
  } else if (m_buffersActive && insertPending()) {
    size = 0;
  } else if (m_record.size() >= column->offset() + 8) {
    size = load32(m_record.data() + column->offset());
  }
  if (length) *length = int32_t(size);
  return 0;
}

// Gives out the address of the indicator inside m_record, so GetColumnNull and SetColumnNull share
// one set of checks. Use the pointer at once, since it is good only while m_record keeps its
// storage.
int32_t CRealTable::nullByte(const char* name, uint8_t** at) {
  CColumns* columns = m_entry->columnsCollection();
  CColumnInfo* column = columns && name ? columns->FindByName(name) : nullptr;
  if (column == nullptr) return kRecmgrUnknownColumnName;
  if (column->nullMode() != 1) return kRecmgrNoNullIndicator;
  if (const int32_t refused = checkAccess(column, kRightRead)) return refused;
  if (!m_positioned && !m_buffersActive && !m_buffersHandedOver) return kRecmgrNoFurtherEntry;
  if (const int32_t opened = OpenDataFile()) return opened;
  // A column at offset 0 has no byte before it that could be an indicator.
  if (column->offset() == 0 || m_record.size() < column->offset()) return kRecmgrNoFurtherEntry;
  *at = m_record.data() + column->offset() - 1;
  return 0;
}

int32_t CRealTable::GetColumnNull(const char* name, int32_t* value) {
  uint8_t* at = nullptr;
  if (const int32_t status = nullByte(name, &at)) return status;
  // The raw byte goes out; it is not reduced to 0 or 1.
  if (value) *value = *at;
  return 0;
}

// Changes only the indicator byte in m_record, not the value or its buffer. The value is cut to
// eight bits, so 256 would store 0.
int32_t CRealTable::SetColumnNull(const char* name, int32_t value) {
  uint8_t* at = nullptr;
  if (const int32_t status = nullByte(name, &at)) return status;
  *at = uint8_t(value);
  return 0;
}

// --- Values set.

int32_t CRealTable::loadLongValue(CColumnInfo* column, RecmgrColumnBuffer* entry) {
  if (!m_buffersActive && !m_buffersHandedOver) return kRecmgrNoUpdateGoingOn;
  // Brings the stored value into the buffer so that SetColumn can change a piece and keep the
  // rest. A value already held must not be read again, as that would lose its changes, and an
  // insert has nothing stored.
  if (entry->holdsValue() || insertPending()) return 0;
  try {
    uint32_t got = 0;
    if (column->type() == kTypeBlob) {
      if (entry->storedLength == 0) return 0;
      entry->Reserve(entry->storedLength);
      if (const int32_t status = readLong(entry->storedOffset, entry->data(), entry->storedLength, &got)) return status;
      // Counts what the file delivered, which can be less than the stored length.
      entry->newLength = got;
      return 0;
    }
    const bool variableText = column->type() == kTypeVariableText;
    const uint32_t front = variableText ? 2 : 0;
    uint32_t total = 0;
    // Steps of 65,535 bytes until one comes back short.
    for (;;) {
      // Makes room before each step and asks for data() again, because growing can move the bytes.
      // A value of 70,000 bytes takes two reads, 65,535 and 4,465, and the short one ends the
      // loop.
      entry->Reserve(front + total + kLoadStep + 2);
      if (const int32_t status = readLong(recordLength() + front + total, entry->data() + front + total, kLoadStep,
                                          &got))
        return status;
      total += got;
      if (got < kLoadStep) break;
    }
    if (variableText) {
      uint8_t word[2] = {};
      uint32_t wordGot = 0;
      if (const int32_t status = readLong(recordLength(), word, 2, &wordGot)) return status;
      // The smallest of the bytes read, the stored length word and the column size wins, so
      // neither a wrong word nor bytes behind the text make it longer.
      total = std::min<uint32_t>({total, uint32_t(word[0] | word[1] << 8), column->size()});
      setVariableTextLength(entry, total);
    } else if (!(column->flags() & kBinaryLong)) {
      // Drops the terminator, so the buffer holds bare text; writeLastLong adds it again.
      entry->newLength = noteLength(*column, entry->data(), std::min(total, column->size()));
    } else {
      entry->newLength = total;
    }
    return 0;
  } catch (const std::bad_alloc&) {
    return kRecmgrNoMemory;
  }
}

// Writes the frame round text that already starts at byte 2. For length 5 the first bytes are 5
// and 0, the zeros go to 7 and 8, and newLength becomes 9. The length field has 16 bits. Reserve
// can throw, so callers catch it.
void CRealTable::setVariableTextLength(RecmgrColumnBuffer* entry, uint32_t length) {
  entry->Reserve(length + 4);
  entry->data()[0] = uint8_t(length);
  entry->data()[1] = uint8_t(length >> 8);
  entry->data()[length + 2] = 0;
  entry->data()[length + 3] = 0;
  entry->newLength = length + 4;
}

int32_t CRealTable::setLongValueLength(CColumnInfo* column, RecmgrColumnBuffer* entry, uint32_t length) {
  if (!column->IsVariable() || entry == nullptr) return kRecmgrNotALongColumn;
  if (!m_buffersActive && !m_buffersHandedOver) return kRecmgrNoUpdateGoingOn;
  // Shortening or extending needs the old bytes; a length of 0 does not, and saves the read.
  if (!entry->holdsValue() && length != 0)
    if (const int32_t status = loadLongValue(column, entry)) return status;
  try {
    const bool variableText = column->type() == kTypeVariableText;
    if (length != 0 || entry->newLength > 0) {
      if (variableText) {
        setVariableTextLength(entry, length);
      } else {
        entry->Reserve(length + 2);
        // Clears everything behind the new end, so a longer length shows zeros there and not old
        // bytes.
        std::memset(entry->data() + length, 0, entry->capacity - length);
        entry->newLength = length;
      }
    } else {
      // Reserving room makes the entry hold an empty value. Without it the entry would look
      // untouched and the stored value would be kept.
      entry->Reserve(2);
      entry->newLength = 0;
    }
  } catch (const std::bad_alloc&) {
    return kRecmgrNoMemory;
  }
  entry->null = 0;
  return 0;
}

// Fixed-size values go straight into m_record. Long ones are changed in their buffer and reach the
// file through UpdateRecord. The null flag comes first, then truncation, then an ordinary write at
// a position.
int32_t CRealTable::SetColumn(uint32_t handle, const void* buffer, int32_t length, int32_t, int32_t nullFlag,
                              int32_t position, int32_t truncate) {
  int32_t status = 0;
  CColumnInfo* column = ResolveColumn(handle, &status);
  if (column == nullptr) return status;
  if (column->isBookmark()) return 0;
  if (const int32_t refused = checkAccess(column, m_updateMode == 0 ? kRightInsert : kRightUpdate)) return refused;
  if (const int32_t opened = OpenDataFile()) return opened;
  // A blob needs its whole field inside the record; for a note or variable text it is enough that
  // the start is.
  if (m_record.size() < column->offset() + (column->IsVariable() && column->type() != kTypeBlob ? 0 : column->size()))
    return kRecmgrNoFurtherEntry;
  uint8_t* value = m_record.data() + column->offset();
  RecmgrColumnBuffer* entry = m_buffers.Find(column);
  const bool noteOrText = column->IsNoteOrLvar();
  if (nullFlag) {
    if (column->nullMode() == 0) return kRecmgrColumnNotNullable;
    if (column->nullMode() == 1) {
      // Null mode 1 sets the byte before the value and clears a fixed-size value, so its old
      // contents don't remain.
      value[-1] = 1;
      if (column->type() == kTypeBlob && entry) entry->MarkNull();
      if (!column->IsVariable()) std::memset(value, 0, column->size());
    } else if (noteOrText) {
      if (entry) entry->MarkNull();
    } else {
      // This is the very pattern onlyFill recognises as null on reading.
      std::memset(value, uint8_t(column->PadChar()), column->size());
    }
    return 0;
  }
  if (truncate && !column->IsVariable()) return kRecmgrNotALongColumn;
  // Storing a value ends null, so the indicator is reset before anything is written.
  if (column->nullMode() == 1) value[-1] = 0;
  if (!column->IsVariable()) {
    return column->StoreValue(m_session, buffer, length > 0 ? uint32_t(length) : 0, value, column->size());
  }
  if (entry == nullptr) return kRecmgrNoUpdateGoingOn;
  const uint32_t at = position > 0 ? uint32_t(position) : 0;
  // Here the position is the new length, and the buffer and its length are not used.
  if (truncate) return setLongValueLength(column, entry, at);
  if (const int32_t loaded = loadLongValue(column, entry)) return loaded;
  entry->null = 0;
  const bool variableText = column->type() == kTypeVariableText;
  const bool text = noteOrText && !(column->flags() & kBinaryLong);
  const uint32_t front = variableText ? 2 : 0;
  // Variable text counts its four frame bytes in newLength, so 9 means 5 characters held.
  const uint32_t held = entry->holdsValue() ? entry->newLength - (variableText ? std::min<uint32_t>(entry->newLength, 4) : 0) : 0;
  // Added in 64 bits so that a large position and length can't wrap; a negative length counts as
  // 0.
  uint64_t end = uint64_t(at) + uint32_t(std::max(length, 0));
  int32_t answer = 0;
  if (noteOrText) {
    const auto code = uint8_t(column->decimals());
    // A two-byte terminator takes one byte of the column. With size 100 and code 0x8D the room is
    // 99, so 20 bytes at position 90 are cut to nine; they are still stored, and the answer
    // reports the cut.
    const uint32_t room = column->size() - (text && (code == 0x8D || code == 0x8A) ? 1 : 0);
    if (end > room) {
      end = room;
      answer = kRecmgrValueCutToColumn;
    }
  }
  // Writing inside a longer value does not shorten it: 5 bytes at position 10 of 50 leave 50. To
  // shorten, call with truncate.
  const auto newEnd = uint32_t(std::max<uint64_t>(end, held));
  try {
    entry->Reserve(front + newEnd + (variableText ? 2 : 0) + 2);
  } catch (const std::bad_alloc&) {
    return kRecmgrNoMemory;
  }
  // Taken after Reserve, which may have moved the bytes.
  uint8_t* data = entry->data() + front;
  if (text && at > held) std::memset(data + held, ' ', at - held);
  if (end > at && buffer) std::memcpy(data + at, buffer, size_t(end - at));
  if (variableText) {
    // The room reserved above already covers the frame, so this only sets the length and the
    // closing zeros.
    setVariableTextLength(entry, newEnd);
  } else {
    entry->newLength = newEnd;
  }
  return answer;
}

// Writes from position 0 and without truncation, so the rule about longer held values applies here
// too.
int32_t CRealTable::SetColumnByName(const char* name, const void* buffer, int32_t length, int32_t nullFlag) {
  CColumns* columns = m_entry->columnsCollection();
  CColumnInfo* column = columns && name ? columns->FindByName(name) : nullptr;
  if (column == nullptr) return kRecmgrUnknownColumnName;
  return SetColumn(column->handle(), buffer, length, 0, nullFlag, 0, 0);
}
