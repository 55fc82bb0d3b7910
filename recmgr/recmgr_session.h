// The session's two interfaces, as the exports and the library's other objects reach
// them: pure virtual, slot order is declaration order, no virtual destructor (an object
// goes by its own end or close call). Results are record-access status codes.
#pragma once

#include <cstdint>

struct IRecmgrDatabase;
struct IRecmgrFileData;

// A type description that CompareValues takes: the column type code (SQL type number
// in the low byte, record-manager type in the next) and three attributes.
#pragma pack(push, 1)
struct RecmgrTypeDescription {
  int32_t typeCode;
  uint16_t first;
  uint16_t second;
  uint16_t third;
};
#pragma pack(pop)

// The record GetTypeInfo answers on: the SQL type number and the record-manager type
// (-1 for any) in, the maximum length and the name out. The name is the record's: the
// next call frees it, or its owner with RecmgrRelease; zero it before the first call.
struct RecmgrTypeInformation {
  int32_t sqlType;
  int32_t managerType;
  int32_t maxLength;
  char* name;
};

struct IRecmgrSession {
  // Stops the session's engine work and frees it; 0.
  virtual int32_t EndSession() = 0;
  virtual int32_t OpenDatabase(const char* server, const char* database, int32_t openMode, IRecmgrDatabase** out,
                               const char* user, const char* password) = 0;
  // Kinds 2 and 6 read the low 32 bits of `value` as the number, kind 3 reads it as a
  // text; `further` is not used. 0, or 5211 for an access mode that is neither 2 nor 8.
  virtual int32_t SetOption(int32_t kind, intptr_t value, intptr_t further) = 0;
  virtual int32_t BeginTransaction(const char* savepoint) = 0;
  virtual int32_t CommitTransaction(const char* savepoint) = 0;
  virtual int32_t RollbackTransaction(const char* savepoint) = 0;
  virtual int32_t GetTypeCatalogInfo(void* cursorInformation) = 0;
  // Mode 0 bytes, 1 without regard to case, else a compare handle; -3097 for a handle
  // of no valid sequence, the result then unset.
  virtual int32_t StringCompare(const char* text1, int32_t mode, const char* text2, int32_t* result) = 0;
  virtual int32_t CompareValues(const RecmgrTypeDescription* description1, const RecmgrTypeDescription* description2,
                                int32_t* compatible) = 0;
  virtual int32_t GetTypeInfo(void* typeInformation) = 0;
  virtual int32_t CreateFileData(IRecmgrFileData** fileData) = 0;

 protected:
  ~IRecmgrSession() = default;
};

struct IRecmgrFileData {
  virtual int32_t Open(const char* databaseName, const char* location, int32_t openMode, const char* ownerName) = 0;
  virtual int32_t OpenPath(const char* location, int32_t openMode, const char* ownerName) = 0;
  // Closes the file and frees the object; 0.
  virtual int32_t Close() = 0;
  virtual int32_t ReadField(void* destination, int32_t destinationOffset, int32_t recordOffset, int32_t length,
                            int32_t mode) = 0;
  // 0x80000000 first, 0xC0000000 last, 0xF0000000 previous, any other code next.
  virtual int32_t Move(uint32_t code) = 0;
  // -1 reads in physical order.
  virtual int32_t SetKey(int16_t keyNumber) = 0;

 protected:
  ~IRecmgrFileData() = default;
};
