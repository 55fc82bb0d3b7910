// CFileData: a bare record-manager file with a record buffer, that a session hands out
// for reading any file record by record, in physical order or by one key. The buffer
// (4096 bytes) is made by the first open and kept across later opens. Used by one
// thread at a time; its calls block until the engine answers.
#pragma once

#include <cstdint>

#include "recmgr/recmgr_allocated.h"
#include "recmgr/recmgr_session.h"
#include "recmgr/tvrn_file.h"

class CSession;

class CFileData final : public IRecmgrFileData, public RecmgrAllocated {
 public:
  static constexpr uint32_t kBufferBytes = 4096;

  // Runs under `session`'s client identifier; the session is not owned.
  explicit CFileData(CSession& session);

  int32_t Open(const char* databaseName, const char* location, int32_t openMode, const char* ownerName) override;
  int32_t OpenPath(const char* location, int32_t openMode, const char* ownerName) override;
  int32_t Close() override;
  int32_t ReadField(void* destination, int32_t destinationOffset, int32_t recordOffset, int32_t length,
                    int32_t mode) override;
  int32_t Move(uint32_t code) override;
  int32_t SetKey(int16_t keyNumber) override;

  const uint8_t* recordBuffer() const { return m_buffer.get(); }
  uint16_t bufferLength() const { return m_length; }

 private:
  ~CFileData() = default;

  CTvrnFile m_file;
  CSession& m_session;
  RecmgrBuffer m_buffer;
  uint16_t m_length = 0;
  uint32_t m_capacity = 0;
  int16_t m_keyNumber = -1;
};
