/*
 * Holds the constant data of the record-access interface: option and operator codes, compile-time
 * checks of the structures shared with the library, and the texts of its statuses. kStatusTexts
 * pairs each status with a resource string, and errDescript searches it when an error message is
 * composed. kResStrings is derived from the same table during compilation, so a text is written
 * once and the set registered at package start agrees with the one searched. Nothing here changes
 * at run time.
 */
#include "components/rec/recmgr_unit.h"

#include <array>
#include <cstddef>

namespace vlrec {

// A const at namespace scope has internal linkage unless it was declared extern before, so each
// constant that other modules link to needs such a declaration ahead of its definition here.
const int32_t RECMGR_AUTO_COMMIT = 1;
const int32_t RECMGR_LOGGING_OFF = 2;
const int32_t RECMGR_LOGGING_ON = 3;
const int32_t RECMGR_COMMIT = 4;
const int32_t RECMGR_ROLLBACK = 5;
const int32_t RECMGR_SAVEPOINT = 6;
// Numbering starts afresh in each group: 1 is RECMGR_AUTO_COMMIT above and RECMGR_CASCADE here. A
// value has meaning only together with the argument it is made for.
const int32_t RECMGR_CASCADE = 1;
const int32_t RECMGR_RESTRICT = 2;
// Numbered apart from the pair above, although 1 and 2 happen to agree. Zero is a rule of its own
// here, so it cannot also serve to mark a rule as not set.
const int32_t RECMGR_REF_NO_ACTION = 0;
const int32_t RECMGR_REF_CASCADE = 1;
const int32_t RECMGR_REF_RESTRICT = 2;
const int32_t RECMGR_REF_SET_NULL = 3;
const int32_t RECMGR_REF_SET_DEFAULT = 4;
// Unsigned because the top bit is set: 0x80000000 is 2147483648, one more than int32_t can hold,
// and it turns negative when converted to that type. Compare these for equality, not by mask,
// since RECMGR_MovePrev contains all the bits of the other two.
const uint32_t RECMGR_MoveFirst = 0x80000000u;
const uint32_t RECMGR_MoveLast = 0xC0000000u;
const uint32_t RECMGR_MovePrev = 0xF0000000u;
// The codes run from 1000 to 1022 without a gap. They overlap the status numbers: 1004 is
// RECMGR_filtopEQ here and "Column is NULL-valued" in kStatusTexts, so an operator code must not
// be taken for a status.
const int32_t RECMGR_filtopNone = 1000;
const int32_t RECMGR_filtopAnd = 1001;
const int32_t RECMGR_filtopOr = 1002;
const int32_t RECMGR_filtopNot = 1003;
// The comparisons do not stand in the order one might expect, as LE and GE come before LT and GT.
// Each one and its opposite add up to 2013: EQ 1004 with NE 1009, LE 1005 with GT 1008, GE 1006
// with LT 1007.
const int32_t RECMGR_filtopEQ = 1004;
const int32_t RECMGR_filtopLE = 1005;
const int32_t RECMGR_filtopGE = 1006;
const int32_t RECMGR_filtopLT = 1007;
const int32_t RECMGR_filtopGT = 1008;
const int32_t RECMGR_filtopNE = 1009;
const int32_t RECMGR_filtopAdd = 1010;
const int32_t RECMGR_filtopSubtract = 1011;
const int32_t RECMGR_filtopMultiply = 1012;
const int32_t RECMGR_filtopDivide = 1013;
const int32_t RECMGR_filtopRemainder = 1014;
const int32_t RECMGR_filtopNegative = 1015;
const int32_t RECMGR_filtopIn = 1016;
const int32_t RECMGR_filtopBetween = 1017;
const int32_t RECMGR_filtopLike = 1018;
const int32_t RECMGR_filtopExists = 1019;
const int32_t RECMGR_filtopValues = 1020;
const int32_t RECMGR_filtopIsNull = 1021;
const int32_t RECMGR_filtopExtPred = 1022;

// The layouts the library reads.
static_assert(sizeof(RECMGR_FilterStruct) == 21);
// These offsets hold only without padding: ColumnId starts at 1 and pConst at 11, which natural
// alignment would not allow. The pointer's 8 bytes end at 19, and ConstLen takes the last 2 of the
// 21. A plain pointer or reference to such a member may be misaligned.
static_assert(offsetof(RECMGR_FilterStruct, IsColumn) == 0 && offsetof(RECMGR_FilterStruct, ColumnId) == 1 &&
              offsetof(RECMGR_FilterStruct, ExprWithNextTerm) == 5 && offsetof(RECMGR_FilterStruct, CompareCode) == 6 &&
              offsetof(RECMGR_FilterStruct, CompColumnId) == 7 && offsetof(RECMGR_FilterStruct, pConst) == 11 &&
              offsetof(RECMGR_FilterStruct, ConstLen) == 19);
// Room for 65536 terms, as 65536 * 21 = 1376256. A local variable of this type would take about
// 1.3 MiB of stack.
static_assert(sizeof(RECMGR_FilterStructArray) == 1376256);
static_assert(sizeof(TTavrinInfo) == 22);
// Packed as well: two single bytes follow the 8-byte key pointer, so the filter pointer starts at
// 10, and its length fills bytes 18 to 21.
static_assert(offsetof(TTavrinInfo, pKeyBuf) == 0 && offsetof(TTavrinInfo, KeyLen) == 8 &&
              offsetof(TTavrinInfo, KeyNum) == 9 && offsetof(TTavrinInfo, CurFilter) == 10 &&
              offsetof(TTavrinInfo, CurFilterLen) == 18);
static_assert(sizeof(TSqlDbFlags) == 10);
static_assert(sizeof(RECMGR_DATE) == 6 && offsetof(RECMGR_DATE, month) == 2 && offsetof(RECMGR_DATE, day) == 4);
static_assert(sizeof(RECMGR_TIME) == 6 && offsetof(RECMGR_TIME, minute) == 2 && offsetof(RECMGR_TIME, second) == 4);
static_assert(sizeof(RECMGR_TIMESTAMP) == 16);
// Six 2-byte fields fill bytes 0 to 11, in the order of RECMGR_DATE and then RECMGR_TIME, and
// fraction takes the last four.
static_assert(offsetof(RECMGR_TIMESTAMP, month) == 2 && offsetof(RECMGR_TIMESTAMP, day) == 4 &&
              offsetof(RECMGR_TIMESTAMP, hour) == 6 && offsetof(RECMGR_TIMESTAMP, minute) == 8 &&
              offsetof(RECMGR_TIMESTAMP, second) == 10 && offsetof(RECMGR_TIMESTAMP, fraction) == 12);
static_assert(sizeof(RECMGR_EXACTNUMERIC) == 38);
// Word runs from byte 6 to the end, so it has 38 - 6 = 32 bytes.
static_assert(offsetof(RECMGR_EXACTNUMERIC, Scale) == 2 && offsetof(RECMGR_EXACTNUMERIC, Size) == 4 &&
              offsetof(RECMGR_EXACTNUMERIC, Word) == 6);
static_assert(sizeof(RECMGR_COLUMNDEF) == 40);
// Here both pointers lie on multiples of eight, 24 and 32, unlike those of the filter structures
// above.
static_assert(offsetof(RECMGR_COLUMNDEF, coltyp) == 4 && offsetof(RECMGR_COLUMNDEF, Max) == 8 &&
              offsetof(RECMGR_COLUMNDEF, Precision) == 12 && offsetof(RECMGR_COLUMNDEF, Scale) == 14 &&
              offsetof(RECMGR_COLUMNDEF, grbit) == 16 && offsetof(RECMGR_COLUMNDEF, pDefault) == 24 &&
              offsetof(RECMGR_COLUMNDEF, pCollate) == 32);
// For this and the next four lists the size and the last offset are enough to catch an earlier
// member that grows, shrinks or goes: the last one starts at 48 here and leaves 4 bytes up to 52.
// The order of the members before it is not part of the check.
static_assert(sizeof(RECMGR_COLUMNLIST) == 52 && offsetof(RECMGR_COLUMNLIST, ColumnIdColSequenceID) == 48);
static_assert(sizeof(RECMGR_INDEXLIST) == 36 && offsetof(RECMGR_INDEXLIST, ColumnIdColumnName) == 32);
static_assert(sizeof(RECMGR_FOREIGNKEYLIST) == 48 && offsetof(RECMGR_FOREIGNKEYLIST, ColumnIdPkName) == 44);
static_assert(sizeof(RECMGR_PRIVILEGELIST) == 36 && offsetof(RECMGR_PRIVILEGELIST, ColumnIdIsGrantable) == 32);
static_assert(sizeof(RECMGR_PREDICATELIST) == 28 && offsetof(RECMGR_PREDICATELIST, ColumnIdArgData) == 24);
static_assert(sizeof(RECMGR_RETINFO) == 8 && offsetof(RECMGR_RETINFO, LongValue) == 4);
static_assert(sizeof(RECMGR_TABLEINFO) == 12 && offsetof(RECMGR_TABLEINFO, cRecord) == 4 &&
              offsetof(RECMGR_TABLEINFO, Page) == 8);
// The pointer at 28 ends at 36, which is also the size. Neither is a multiple of eight, so the
// structure cannot have the default alignment of a 64-bit pointer.
static_assert(sizeof(RECMGR_TABLELIST) == 36 && offsetof(RECMGR_TABLELIST, ColumnIdFlags) == 24 &&
              offsetof(RECMGR_TABLELIST, pTabNameFilterIn) == 28);
static_assert(sizeof(RECMGR_TYPECATLIST) == 44 && offsetof(RECMGR_TYPECATLIST, ColumnIdpszLocName) == 40);
static_assert(sizeof(RECMGR_CONSTRAINT) == 60);
// pConstraintName follows the first 4 bytes at once; default alignment would move it to 8 and
// shift the members after it. The pointers at 36 and 44 are likewise off the 8-byte grid.
static_assert(offsetof(RECMGR_CONSTRAINT, pConstraintName) == 4 && offsetof(RECMGR_CONSTRAINT, ui32Type) == 12 &&
              offsetof(RECMGR_CONSTRAINT, pConstraintColumnNames) == 16 && offsetof(RECMGR_CONSTRAINT, pIndexName) == 24 &&
              offsetof(RECMGR_CONSTRAINT, IndexNameMaxLen) == 32 && offsetof(RECMGR_CONSTRAINT, pTargetTableName) == 36 &&
              offsetof(RECMGR_CONSTRAINT, pTargetColumnNames) == 44 && offsetof(RECMGR_CONSTRAINT, UpdateRule) == 52 &&
              offsetof(RECMGR_CONSTRAINT, DeleteRule) == 56);

namespace {

// Belongs to no status, so it stays outside kStatusTexts and errDescript cannot return it; it is
// only registered. The names in the table below drop the minus sign, -1605 becoming _S_1605, so
// two statuses that differ only in sign would end up with the same name.
constexpr vcl::ResString S_1{65200, "_S_1", u"Function Not Yet Implemented"};

// Ids 65201 on, in this order.
constexpr StatusText kStatusTexts[] = {
    {1004, {65201, "_S_1004", u"Column is NULL-valued"}},
    {1006, {65202, "_S_1006", u"Buf too short, data truncated"}},
    {1039, {65203, "_S_1039", u"SeekLE or SeekGE didn't find exact match"}},
    {1041, {65204, "_S_1041", u"All the keyset columns are null in the table"}},
    {1301, {65205, "_S_1301", u"Open an empty table"}},
    {1512, {65206, "_S_1512", u"Maximum data length exceeded"}},
    {5203, {65207, "_S_5203", u"Data truncated"}},
    {5211, {65208, "_S_5211", u"Options were ignored"}},
    {-1001, {65209, "_S_1001", u"API not supported"}},
    {-1002, {65210, "_S_1002", u"Invalid name"}},
    {-1003, {65211, "_S_1003", u"Invalid API parameter"}},
    {-1010, {65212, "_S_1010", u"Invalid database id"}},
    {-1011, {65213, "_S_1011", u"Out of memory"}},
    {-1020, {65214, "_S_1020", u"No more file handles"}},
    {-1021, {65215, "_S_1021", u"Disk not ready"}},
    {-1022, {65216, "_S_1022", u"Disk IO error"}},
    {-1023, {65217, "_S_1023", u"Invalid path"}},
    {-1024, {65218, "_S_1024", u"Sharing violation"}},
    {-1025, {65219, "_S_1025", u"File locking violation"}},
    {-1026, {65220, "_S_1026", u"Record length exceeds max"}},
    {-1027, {65221, "_S_1027", u"Database limit reached"}},
    {-1028, {65222, "_S_1028", u"This isn't a database"}},
    {-1031, {65223, "_S_1031", u"File locking unavailable"}},
    {-1032, {65224, "_S_1032", u"File access denied"}},
    {-1038, {65225, "_S_1038", u"Buffer is too small"}},
    {-1040, {65226, "_S_1040", u"Too many columns defined"}},
    {-1044, {65227, "_S_1044", u"Filename is invalid"}},
    {-1045, {65228, "_S_1045", u"Invalid bookmark"}},
    {-1047, {65229, "_S_1047", u"Data buffer doesn't match column size"}},
    {-1051, {65230, "_S_1051", u"Index is in use"}},
    {-1060, {65231, "_S_1060", u"Cannot append long value"}},
    {-1064, {65232, "_S_1064", u"Can't build key for this sort order"}},
    {-1101, {65233, "_S_1101", u"Cannot begin session"}},
    {-1102, {65234, "_S_1102", u"Write lock failed due to outstanding write lock"}},
    {-1104, {65235, "_S_1104", u"Invalid session handle"}},
    {-1105, {65236, "_S_1105", u"Commit lock failed due to outstanding read lock"}},
    {-1113, {65237, "_S_1113", u"Too many active sessions"}},
    {-1114, {65238, "_S_1114", u"Invalid session option"}},
    {-1202, {65239, "_S_1202", u"Database in use, can't detach"}},
    {-1203, {65240, "_S_1203", u"No such database"}},
    {-1204, {65241, "_S_1204", u"Invalid database name"}},
    {-1206, {65242, "_S_1206", u"Non-db file or corrupted db"}},
    {-1207, {65243, "_S_1207", u"Database exclusively locked"}},
    {-1302, {65244, "_S_1302", u"Table is exclusively locked"}},
    {-1303, {65245, "_S_1303", u"Table already exists"}},
    {-1304, {65246, "_S_1304", u"Table is in use, cannot lock"}},
    {-1305, {65247, "_S_1305", u"No such table or object"}},
    {-1309, {65248, "_S_1309", u"No DDLs w/o exclusive lock"}},
    {-1310, {65249, "_S_1310", u"Invalid table id"}},
    {-1311, {65250, "_S_1311", u"Cannot open any more tables"}},
    {-1402, {65251, "_S_1402", u"Primary index already defined"}},
    {-1403, {65252, "_S_1403", u"Index is already defined"}},
    {-1404, {65253, "_S_1404", u"No such index"}},
    {-1501, {65254, "_S_1501", u"Column value is long"}},
    {-1504, {65255, "_S_1504", u"Null not valid"}},
    {-1505, {65256, "_S_1505", u"Column indexed, cannot delete"}},
    {-1506, {65257, "_S_1506", u"Field length is > maximum"}},
    {-1507, {65258, "_S_1507", u"No such column"}},
    {-1508, {65259, "_S_1508", u"Field is already defined"}},
    {-1511, {65260, "_S_1511", u"Invalid column data type"}},
    {-1513, {65261, "_S_1513", u"Cannot index Bit, LongText, LongBinary"}},
    {-1515, {65262, "_S_1515", u"Invalid w/o a current index"}},
    {-1516, {65263, "_S_1516", u"The key is completely made"}},
    {-1517, {65264, "_S_1517", u"Column Id incorrect"}},
    {-1601, {65265, "_S_1601", u"The key was not found"}},
    {-1603, {65266, "_S_1603", u"Currency not on a record"}},
    {-1605, {65267, "_S_1605", u"Illegal duplicate key"}},
    {-1608, {65268, "_S_1608", u"No call to RecmgrMakeKey"}},
    {-1609, {65269, "_S_1609", u"No call to RecmgrInitUpdate"}},
    {-1612, {65270, "_S_1612", u"References to key exist"}},
    {-1613, {65271, "_S_1613", u"No referenced key exists"}},
    {-1804, {65272, "_S_1804", u"Database file can't be opened"}},
    {-1805, {65273, "_S_1805", u"Too many open databases"}},
    {-1806, {65274, "_S_1806", u"Db file could not be closed"}},
    {-1807, {65275, "_S_1807", u"Too many files open"}},
    {-1808, {65276, "_S_1808", u"No space left on disk"}},
    {-1809, {65277, "_S_1809", u"Permission denied"}},
    {-1811, {65278, "_S_1811", u"File not found"}},
    {-1901, {65279, "_S_1901", u"Failed sysdb on beginsession"}},
    {-1902, {65280, "_S_1902", u"Invalid logon at beginsession"}},
    {-1903, {65281, "_S_1903", u"Invalid account name"}},
    {-1905, {65282, "_S_1905", u"Invalid password"}},
    {-1907, {65283, "_S_1907", u"Access denied"}},
    {-2001, {65284, "_S_2001", u"Filter not supported"}},
    {-2002, {65285, "_S_2002", u"Push-down join was discarded"}},
    {-2003, {65286, "_S_2003", u"Push-down filter was discarded"}},
    {-2004, {65287, "_S_2004", u"Push-down filter accepted, keep index optimization"}},
    {-5202, {65288, "_S_5202", u"Record locked"}},
    {-5204, {65289, "_S_5204", u"Table is not open"}},
    {-5208, {65290, "_S_5208", u"Invalid date"}},
    {-5220, {65291, "_S_5220", u"Invalid procedure name"}},
    {-5221, {65292, "_S_5221", u"Invalid predicate name"}},
    {-5222, {65293, "_S_5222", u"Invalid Code Page value"}},};

// S_1 goes first and the status texts follow in table order, so the string with id 65200 + i
// stands at index i: "Illegal duplicate key", id 65267, is at index 67. That holds only while new
// entries are added at the end with the next id.
constexpr auto kResStrings = [] {
  // The size follows kStatusTexts, with one place more for S_1, so a new status needs no change
  // here.
  std::array<vcl::ResString, std::size(kStatusTexts) + 1> table{};
  table[0] = S_1;
  for (size_t i = 0; i < std::size(kStatusTexts); ++i) table[i + 1] = kStatusTexts[i].text;
  return table;
}();

}  // namespace

// Views the constant table without copying it, so the span stays valid as long as the package is
// loaded.
std::span<const StatusText> StatusTexts() { return kStatusTexts; }

// Holds one string more than StatusTexts() has entries, so the two spans must not be walked with
// the same index.
std::span<const vcl::ResString> RecmgrResStrings() { return kResStrings; }

// A linear search, since the table is not sorted by number: positive statuses come first, then the
// negative ones downwards. If a status were listed twice, the first entry would win.
vcl::String errDescript(int32_t status) {
  for (const StatusText& entry : kStatusTexts) {
    if (entry.status == status) return vcl::LoadResString(entry.text);
  }
  // A status without an entry, such as 0 or -4991, gives an empty text and no error; moreErrInfo
  // then goes straight on to the context.
  return {};
}

}  // namespace vlrec
