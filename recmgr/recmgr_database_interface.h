// The database interface, as the exports and the library's other objects reach an open
// database: pure virtual, slot order is declaration order, no virtual destructor (an
// object goes by its Close). Text arguments are terminated byte texts; results are
// record-access status codes unless said otherwise.
#pragma once

#include <cstdint>

struct IRecmgrSession;
struct IRecmgrRealTable;
struct IRecmgrTableInfo;

struct IRecmgrDatabase {
  // Drops one open; the last close frees the object. 0.
  virtual int32_t Close() = 0;
  virtual int32_t OpenTable(IRecmgrSession* session, const char* name, intptr_t unused, int32_t openMode,
                            IRecmgrRealTable** table) = 0;
  virtual int32_t OpenView(const char* name, char* text, int32_t* statementLength, void* tail,
                           int32_t* tailLength) = 0;
  // "_CASE", an "@table|column" name or a collating-sequence file: its compare handle.
  virtual int32_t GetTableInfo(const char* name, uint32_t* compareHandle) = 0;
  virtual int32_t GetProcedureInfo(void* cursorInformation) = 0;
  // The named table's definition, loaded; none and 0 for an unknown name.
  virtual int32_t GetTableDefinition(const char* name, IRecmgrTableInfo** definition) = 0;
  // A new table-list cursor (after the catalogue counter's check) described in the
  // record; -1003 for none, -1011.
  virtual int32_t GetTableList(void* cursorInformation) = 0;
  virtual const char* GetDictionaryPath() = 0;
  virtual const char* GetName() = 0;
  virtual const char* GetDataPath() = 0;
  virtual int32_t AlterTable(IRecmgrSession* session, const char* name, intptr_t unused1, int32_t unused2,
                             IRecmgrRealTable** table) = 0;
  virtual int32_t CreateGroup(IRecmgrSession* session, const char* group) = 0;
  virtual int32_t CreateProcedure(const char* name, const char* text) = 0;
  virtual int32_t CreateTable(IRecmgrSession* session, const char* name, IRecmgrRealTable** table,
                              int32_t unused) = 0;
  virtual int32_t CreateUser(IRecmgrSession* session, const char* user, const char* password,
                             const char* group) = 0;
  virtual int32_t CreateView(const char* name, const char* text, const void* tail, int32_t tailLength) = 0;
  virtual int32_t DropGroup(IRecmgrSession* session, const char* group) = 0;
  virtual int32_t DeleteProcedure(const char* name) = 0;
  // Drops the table with its data file; the flags are not read.
  virtual int32_t DeleteTable(IRecmgrSession* session, const char* name, int32_t flags) = 0;
  virtual int32_t DeleteTrigger(IRecmgrSession* unused, const char* name) = 0;
  virtual int32_t DropUser(IRecmgrSession* session, const char* user) = 0;
  virtual int32_t DeleteView(const char* name) = 0;
  virtual int32_t GrantRights(IRecmgrSession* session, IRecmgrRealTable* table, uint32_t column, const char* name,
                              int32_t rightKind) = 0;
  virtual int32_t RevokeRights(IRecmgrSession* session, IRecmgrRealTable* table, uint32_t column, const char* name,
                               int32_t rightKind) = 0;
  virtual int32_t SetSecurity(IRecmgrSession* session, const char* masterPassword) = 0;
  // An array of 21-byte names (the caller frees it with RecmgrRelease) and their
  // count; 0, also without memory (count 0, none).
  virtual int32_t GetTableNames(char** names, uint16_t* count) = 0;
  // The user of the last open that handed this object out; null when none.
  virtual const char* GetUserName() = 0;
  virtual bool IsSecured() = 0;

 protected:
  ~IRecmgrDatabase() = default;
};
