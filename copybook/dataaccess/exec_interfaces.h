// The caller's data-access objects as the copybook executor calls them: a session, an
// open database and the tables that the database hands out, each reached through its
// table of operations at fixed positions, and the two records that cross to a table.
//
// These are binary contracts with callers outside the system: pure virtual, no
// virtual destructor, declaration order is slot order (positions count from 0), and
// every position the executor never calls is a placeholder that keeps the later ones
// where callers have them. Names are zero-terminated narrow texts in the default code
// page; every "0" argument is a pointer-sized zero; statuses are 32-bit, 0 success.
// The executor owns none of these objects. Thread-safety is the caller's.
#pragma once

#include <cstddef>
#include <cstdint>

struct IExecDatabase;
struct IExecTable;

// A slot that the executor never calls.
#define VQ_EXEC_PLACEHOLDER(n) virtual int32_t Placeholder##n() = 0;

struct IExecSession {
  VQ_EXEC_PLACEHOLDER(0)
  VQ_EXEC_PLACEHOLDER(1)
  VQ_EXEC_PLACEHOLDER(2)
  VQ_EXEC_PLACEHOLDER(3)
  // 4: name, 0, the same name again, 0, out database.
  virtual int32_t OpenDatabase(const char* name, intptr_t zero1, const char* name2, intptr_t zero2,
                               IExecDatabase** database) = 0;

  // The session's temporary database ("TEMPDB"): null until the executor first needs
  // it, then the database OpenDatabase gave for that name. The executor reads and sets
  // it atomically and never closes or clears it.
  IExecDatabase* tempDatabase = nullptr;

 protected:
  IExecSession() = default;
  IExecSession(const IExecSession&) = default;
  IExecSession& operator=(const IExecSession&) = default;
};

struct IExecDatabase {
  VQ_EXEC_PLACEHOLDER(0)
  VQ_EXEC_PLACEHOLDER(1)
  VQ_EXEC_PLACEHOLDER(2)
  // 3: session, name, 0, open flags, out table, open mode, 0, 0, 0.
  virtual int32_t OpenTable(IExecSession* session, const char* name, intptr_t zero1, int32_t flags,
                            IExecTable** table, int32_t mode, intptr_t zero2, intptr_t zero3, intptr_t zero4) = 0;
  VQ_EXEC_PLACEHOLDER(4)
  VQ_EXEC_PLACEHOLDER(5)
  VQ_EXEC_PLACEHOLDER(6)
  VQ_EXEC_PLACEHOLDER(7)
  VQ_EXEC_PLACEHOLDER(8)
  VQ_EXEC_PLACEHOLDER(9)
  VQ_EXEC_PLACEHOLDER(10)
  VQ_EXEC_PLACEHOLDER(11)
  // 12: the folder that holds the database's data files (may be null).
  virtual const char* GetLocation() = 0;
  VQ_EXEC_PLACEHOLDER(13)
  VQ_EXEC_PLACEHOLDER(14)
  VQ_EXEC_PLACEHOLDER(15)
  VQ_EXEC_PLACEHOLDER(16)
  VQ_EXEC_PLACEHOLDER(17)
  VQ_EXEC_PLACEHOLDER(18)
  VQ_EXEC_PLACEHOLDER(19)
  VQ_EXEC_PLACEHOLDER(20)
  VQ_EXEC_PLACEHOLDER(21)
  VQ_EXEC_PLACEHOLDER(22)
  VQ_EXEC_PLACEHOLDER(23)
  // 24: session, name, out new table, 0, 0, 0, 0.
  virtual int32_t CreateTable(IExecSession* session, const char* name, IExecTable** table, intptr_t zero1,
                              intptr_t zero2, intptr_t zero3, intptr_t zero4) = 0;
  // 25: 0, 1.
  virtual int32_t PrepareDelete(intptr_t zero, int32_t one) = 0;
  VQ_EXEC_PLACEHOLDER(26)
  VQ_EXEC_PLACEHOLDER(27)
  VQ_EXEC_PLACEHOLDER(28)
  VQ_EXEC_PLACEHOLDER(29)
  VQ_EXEC_PLACEHOLDER(30)
  VQ_EXEC_PLACEHOLDER(31)
  VQ_EXEC_PLACEHOLDER(32)
  VQ_EXEC_PLACEHOLDER(33)
  VQ_EXEC_PLACEHOLDER(34)
  VQ_EXEC_PLACEHOLDER(35)
  VQ_EXEC_PLACEHOLDER(36)
  VQ_EXEC_PLACEHOLDER(37)
  // 38: session, name, delete flags (0 or kExecForcedDelete), 0, 0, 0, 0.
  virtual int32_t DeleteTable(IExecSession* session, const char* name, int32_t flags, intptr_t zero1,
                              intptr_t zero2, intptr_t zero3, intptr_t zero4) = 0;

 protected:
  IExecDatabase() = default;
  IExecDatabase(const IExecDatabase&) = default;
  IExecDatabase& operator=(const IExecDatabase&) = default;
};

struct ColumnDefinition;
struct TableLink;

struct IExecTable {
  VQ_EXEC_PLACEHOLDER(0)
  VQ_EXEC_PLACEHOLDER(1)
  VQ_EXEC_PLACEHOLDER(2)
  VQ_EXEC_PLACEHOLDER(3)
  VQ_EXEC_PLACEHOLDER(4)
  VQ_EXEC_PLACEHOLDER(5)
  VQ_EXEC_PLACEHOLDER(6)
  VQ_EXEC_PLACEHOLDER(7)
  // 8: after a successful Close of a new table it can be opened by name.
  virtual int32_t Close() = 0;
  VQ_EXEC_PLACEHOLDER(9)
  VQ_EXEC_PLACEHOLDER(10)
  VQ_EXEC_PLACEHOLDER(11)
  VQ_EXEC_PLACEHOLDER(12)
  VQ_EXEC_PLACEHOLDER(13)
  VQ_EXEC_PLACEHOLDER(14)
  VQ_EXEC_PLACEHOLDER(15)
  VQ_EXEC_PLACEHOLDER(16)
  VQ_EXEC_PLACEHOLDER(17)
  VQ_EXEC_PLACEHOLDER(18)
  VQ_EXEC_PLACEHOLDER(19)
  VQ_EXEC_PLACEHOLDER(20)
  VQ_EXEC_PLACEHOLDER(21)
  VQ_EXEC_PLACEHOLDER(22)
  VQ_EXEC_PLACEHOLDER(23)
  VQ_EXEC_PLACEHOLDER(24)
  VQ_EXEC_PLACEHOLDER(25)
  VQ_EXEC_PLACEHOLDER(26)
  VQ_EXEC_PLACEHOLDER(27)
  VQ_EXEC_PLACEHOLDER(28)
  VQ_EXEC_PLACEHOLDER(29)
  VQ_EXEC_PLACEHOLDER(30)
  VQ_EXEC_PLACEHOLDER(31)
  VQ_EXEC_PLACEHOLDER(32)
  VQ_EXEC_PLACEHOLDER(33)
  VQ_EXEC_PLACEHOLDER(34)
  VQ_EXEC_PLACEHOLDER(35)
  VQ_EXEC_PLACEHOLDER(36)
  VQ_EXEC_PLACEHOLDER(37)
  VQ_EXEC_PLACEHOLDER(38)
  VQ_EXEC_PLACEHOLDER(39)
  VQ_EXEC_PLACEHOLDER(40)
  VQ_EXEC_PLACEHOLDER(41)
  VQ_EXEC_PLACEHOLDER(42)
  VQ_EXEC_PLACEHOLDER(43)
  // 44: option id, value (a text pointer or a sign-extended 16-bit number), 0.
  virtual int32_t SetOption(int32_t option, intptr_t value, intptr_t zero) = 0;
  VQ_EXEC_PLACEHOLDER(45)
  VQ_EXEC_PLACEHOLDER(46)
  VQ_EXEC_PLACEHOLDER(47)
  VQ_EXEC_PLACEHOLDER(48)
  VQ_EXEC_PLACEHOLDER(49)
  VQ_EXEC_PLACEHOLDER(50)
  VQ_EXEC_PLACEHOLDER(51)
  VQ_EXEC_PLACEHOLDER(52)
  // 53: index name, flags, segment list ('+' or '-', name, NUL per segment; one more
  // NUL at the end), 20, key number.
  virtual int32_t CreateIndex(const char* name, int32_t flags, const char* segments, int32_t twenty,
                              int16_t keyNumber) = 0;
  // 54: index name, key number, out value.
  virtual int32_t GetIndexId(const char* name, int16_t keyNumber, int32_t* id) = 0;
  // 55: out identifier.
  virtual int32_t GetTableId(int32_t* id) = 0;
  // 56: link record, 0.
  virtual int32_t SetLink(const TableLink* link, intptr_t zero) = 0;
  // 57: filter text, 0.
  virtual int32_t SetFilter(const char* filter, intptr_t zero) = 0;
  // 58: column name, definition, out (room for one pointer-sized value).
  virtual int32_t AddColumn(const char* name, const ColumnDefinition* definition, void** out) = 0;

 protected:
  IExecTable() = default;
  IExecTable(const IExecTable&) = default;
  IExecTable& operator=(const IExecTable&) = default;
};

#undef VQ_EXEC_PLACEHOLDER

// Option ids of SetOption.
constexpr int32_t kExecOptionDataFile = 1;
constexpr int32_t kExecOptionTableKind = 8;
// DeleteTable's flag of the forced delete.
constexpr int32_t kExecForcedDelete = 0x10000000;

// One column as AddColumn takes it; 32 bytes, little-endian, unnamed bytes zero.
struct ColumnDefinition {
  uint32_t recordSize;    // always 32
  uint8_t valueKind;
  uint8_t dataType;       // the record manager's data type code
  uint16_t reserved1;
  uint32_t length;        // variable-length kinds
  uint16_t size;          // fixed-length kinds and ZSTRING
  uint16_t scale;         // decimal kinds
  uint32_t flags;         // 4: not nullable
  uint16_t offset;        // byte offset within the record
  uint16_t reserved2;
  const char* collation;  // "_CASE" when not case-sensitive, else null
};

// The link of an OCCURS or REDEFINES table to its parent as SetLink takes it; 32 bytes.
struct TableLink {
  uint16_t startingOffset;
  uint16_t count;         // 1 for REDEFINES
  uint16_t length;        // of one occurrence
  uint16_t reserved1;
  IExecTable* table;      // the child table itself
  uint64_t parentId;      // REDEFINES: the parent's GetTableId, zero-extended
  uint32_t mapping;       // OCCURS: the mapping index's GetIndexId
  uint16_t kind;          // 1 OCCURS, 2 REDEFINES
  uint16_t reserved2;
};

static_assert(sizeof(ColumnDefinition) == 32);
static_assert(offsetof(ColumnDefinition, recordSize) == 0);
static_assert(offsetof(ColumnDefinition, valueKind) == 4);
static_assert(offsetof(ColumnDefinition, dataType) == 5);
static_assert(offsetof(ColumnDefinition, reserved1) == 6);
static_assert(offsetof(ColumnDefinition, length) == 8);
static_assert(offsetof(ColumnDefinition, size) == 12);
static_assert(offsetof(ColumnDefinition, scale) == 14);
static_assert(offsetof(ColumnDefinition, flags) == 16);
static_assert(offsetof(ColumnDefinition, offset) == 20);
static_assert(offsetof(ColumnDefinition, reserved2) == 22);
static_assert(offsetof(ColumnDefinition, collation) == 24);

static_assert(sizeof(TableLink) == 32);
static_assert(offsetof(TableLink, startingOffset) == 0);
static_assert(offsetof(TableLink, count) == 2);
static_assert(offsetof(TableLink, length) == 4);
static_assert(offsetof(TableLink, reserved1) == 6);
static_assert(offsetof(TableLink, table) == 8);
static_assert(offsetof(TableLink, parentId) == 16);
static_assert(offsetof(TableLink, mapping) == 24);
static_assert(offsetof(TableLink, kind) == 28);
static_assert(offsetof(TableLink, reserved2) == 30);
