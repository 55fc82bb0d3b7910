// CDbnames: the database-names registry, the engine file "dbnames.cfg" with one 799-byte
// record per named database (key 0 the name), read and rewritten through an internal
// session of its own. An object lives for one export call (or one database opening):
// constructed with the caller's credentials, opened, used, closed.
//
// Record: the name upper-cased and blank-padded @0 (20), the bound flag @22 (1 bound),
// a second flag @23, the dictionary directory @32 (255) and the data directories @287
// (512), each a text that ends at its terminator or its field's end; a record read
// short counts as zero-filled.
//
// Answers are record-access codes, with the registry's own statuses folded
// (dbnames_status.h); the exports convert them. Used by one thread at a time (the
// exports hold the process mutex); requests block until the engine answers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "recmgr/record_call.h"
#include "recmgr/recmgr_allocated.h"
#include "recmgr/tvrn_file.h"

class CSession;

inline constexpr size_t kDbnamesRecordSize = 799;
inline constexpr size_t kDbnamesNameBytes = 20;
inline constexpr size_t kDbnamesBoundAt = 22;
inline constexpr size_t kDbnamesSecondFlagAt = 23;
inline constexpr size_t kDbnamesDictionaryAt = 32;
inline constexpr size_t kDbnamesDictionaryBytes = 255;
inline constexpr size_t kDbnamesDataAt = 287;
inline constexpr size_t kDbnamesDataBytes = 512;
inline constexpr size_t kDbnamesTextChars = 255;

// A name as the registry compares it: upper-cased, at most 20 characters, blank-padded,
// terminated (none: blanks).
void DbnamesPrepareName(const char* given, char (&prepared)[kDbnamesNameBytes + 1]);

// The outputs of an entry from a registry record of `length` bytes (at most 799 read):
// the flag bytes 22 and 23 into `flags[0..1]`; both texts with their terminators when
// both fit their sizes, else only the sizes they need and the folded 2302.
int32_t DbnamesCopyEntry(const uint8_t* record, size_t length, uint8_t* flags, uintptr_t* dictionarySize,
                         char* dictionary, uintptr_t* dataSize, char* data);

// True when the dictionary directory may be registered on the engine whose version
// records (3 x 5 bytes) are `version`: no wildcards, and where an engine reports the
// server platform "T", only directories on this computer (a drive path, or a UNC path
// naming this computer).
bool DbnamesLocationAccepted(const char* directory, const uint8_t (&version)[15]);

class CDbnames : public RecmgrAllocated {
 public:
  CDbnames(const char* user, const char* password, RecordCall& call = RecordCall::binding());
  ~CDbnames();
  CDbnames(const CDbnames&) = delete;
  CDbnames& operator=(const CDbnames&) = delete;

  // Opens the registry of `server` (empty: this computer's, where the machine settings
  // may name its directory).
  int32_t Open(const char* server, uint8_t engineType);
  void Close();

  int32_t Count(uintptr_t* count);
  // Names at 20-byte steps from the one after the name at the buffer's start (none: from
  // the first); 0 when the buffer filled, the folded end of file when the names ran out,
  // -3080 for a starting name not met. `*size` the bytes written.
  int32_t ListNames(uintptr_t* size, char* buffer);
  // The entry of a prepared name (DbnamesCopyEntry); the folded 2301 when there is none.
  int32_t FindEntry(const char* name, uint8_t* flags, uintptr_t* dictionarySize, char* dictionary,
                    uintptr_t* dataSize, char* data);
  // The name of the entry whose dictionary directory is `directory` (any case); -3059.
  int32_t FindNameByDirectory(const char* directory, char (&name)[kDbnamesNameBytes + 1]);
  // Changes the entry of the prepared `oldName`: flags[0] bound (1), flags[1] the second
  // flag byte.
  int32_t Modify(const char* oldName, const char* newName, uintptr_t dictionaryLength, const char* dictionary,
                 uintptr_t dataLength, const char* data, const uint8_t* flags);

  // The last record read.
  const uint8_t* record() const { return m_record; }

 private:
  int32_t registryPath(const char* server, uint8_t engineType, char (&path)[kDbnamesTextChars + 1]);
  // Reads into the cleared record buffer: the first record, or the next one.
  int32_t read(bool first);
  int32_t seek(const char* name);
  int32_t rewrite();
  bool locationAccepted(const char* directory);

  RecordCall& m_call;
  CSession* m_session = nullptr;
  uint8_t m_record[kDbnamesRecordSize] = {};
  bool m_open = false;
  std::unique_ptr<CTvrnFile> m_file;
  bool m_madeSession = false;
  char m_user[kDbnamesTextChars + 1] = {};
  char m_password[kDbnamesTextChars + 1] = {};
};
