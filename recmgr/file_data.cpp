/*
 * Opens a file and moves through its records, each move reading into one buffer from which
 * ReadField copies. Open or OpenPath must come first, since they make the buffer and set its
 * length. SetKey only chooses the order that later moves follow. Close ends the object along with
 * the file.
 */
#include "recmgr/file_data.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "recmgr/session.h"
#include "recmgr/status_codes.h"

namespace {

constexpr uint32_t kMoveFirst = 0x80000000;
constexpr uint32_t kMoveLast = 0xC0000000;
constexpr uint32_t kMovePrevious = 0xF0000000;
constexpr int32_t kCopyAlways = 0x8000;

}  // namespace

CFileData::CFileData(CSession& session) : m_file(session.recordCall()), m_session(session) {
  m_file.Init(m_session.clientRecord());
}

int32_t CFileData::Open(const char* databaseName, const char* location, int32_t openMode, const char* ownerName) {
  // The status is kept while the buffer is prepared, so the caller learns how the open went; a
  // failed allocation does not change the answer.
  int32_t status = m_file.OpenPath(databaseName, location, "", "", uint8_t(openMode), ownerName);
  if (m_capacity < kBufferBytes) {
    m_buffer.reset();
    m_capacity = 0;
    try {
      m_buffer = RecmgrMakeBuffer(kBufferBytes);
      m_capacity = kBufferBytes;
    } catch (const std::bad_alloc&) {
      // Without a buffer the file reads nothing.
    }
  }
  m_length = m_capacity ? uint16_t(kBufferBytes) : 0;
  if (m_buffer) std::memset(m_buffer.get(), 0, m_length);
  return RecmgrFileStatus(status);
}

int32_t CFileData::OpenPath(const char* location, int32_t openMode, const char* ownerName) {
  return Open(nullptr, location, openMode, ownerName);
}

int32_t CFileData::Close() {
  m_file.Close();
  // The object frees itself, so it must come from new, and no pointer to it may be used after this
  // call.
  delete this;
  return 0;
}

int32_t CFileData::ReadField(void* destination, int32_t destinationOffset, int32_t recordOffset, int32_t length,
                             int32_t mode) {
  if (!destination || !m_buffer) return 0;
  uint8_t* to = static_cast<uint8_t*>(destination) + destinationOffset;
  bool inRecord = recordOffset >= 0 && recordOffset < int32_t(m_length);
  // A length of 1 without the kCopyAlways bit asks for a flag; everything else is a copy cut at
  // the buffer's end. With 4096 bytes, offset 4090 and length 10 copy min(10, 6) = 6 bytes, and
  // the rest of the destination is left alone.
  if ((mode & kCopyAlways) || length != 1) {
    if (!inRecord || length <= 0) return 0;
    int32_t n = std::min<int32_t>(length, int32_t(m_length) - recordOffset);
    std::memcpy(to, m_buffer.get() + recordOffset, size_t(n));
  } else {
    // A flag byte: the mode's low byte where the record's byte is set.
    *to = inRecord && m_buffer[size_t(recordOffset)] != 0 ? uint8_t(mode) : 0;
  }
  return 0;
}

int32_t CFileData::Move(uint32_t code) {
  uint8_t* buffer = m_buffer.get();
  int32_t status;
  // A key number of -1 steps in physical order; other values read by that key. In both, an unknown
  // code moves to the next record.
  if (m_keyNumber == -1) {
    switch (code) {
      case kMoveFirst: status = m_file.StepFirst(buffer, m_length, 0); break;
      case kMoveLast: status = m_file.StepLast(buffer, m_length, 0); break;
      case kMovePrevious: status = m_file.StepPrevious(buffer, m_length, 0); break;
      default: status = m_file.StepNext(buffer, m_length, 0); break;
    }
  } else {
    uint8_t key = uint8_t(m_keyNumber);
    switch (code) {
      case kMoveFirst: status = m_file.GetFirst(buffer, m_length, key, 0); break;
      case kMoveLast: status = m_file.GetLast(buffer, m_length, key, 0); break;
      case kMovePrevious: status = m_file.GetPrevious(buffer, m_length, key, 0); break;
      default: status = m_file.GetNext(buffer, m_length, key, 0); break;
    }
  }
  return RecmgrFileStatus(status);
}

int32_t CFileData::SetKey(int16_t keyNumber) {
  m_keyNumber = keyNumber;
  return 0;
}
