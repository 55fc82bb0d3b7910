// The points where the security catalogue will decide: a database right of a user and
// a table right (of a column or the whole table). Until the rights are read they admit
// everything, as an unsecured database does; the relations' question whether another
// table refers to a table answers no until the referential constraints are read.
#pragma once

#include <cstdint>

class CColumnInfo;
class CRecmgrDatabase;
class CSession;
class CTableInfo;

inline constexpr uint32_t kRightDropTable = 0x80;
inline constexpr uint32_t kRightCreateTable = 0x80;

// 0 when `user` holds `bits` on the database, else the check's code.
inline int32_t RecmgrCheckDatabaseRight(CSession*, CRecmgrDatabase*, uint32_t, const char*) { return 0; }
// 0 when the session's user holds `bits` on the table (or on `column`, null for none).
inline int32_t RecmgrCheckTableRight(CSession*, CTableInfo*, uint32_t, const CColumnInfo*) { return 0; }
// Whether a constraint of another table refers to `entry` (one on itself does not count).
inline bool RecmgrReferencedByOtherTable(const CTableInfo&) { return false; }
