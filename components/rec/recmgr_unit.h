// Unit Recmgr: the package's import unit of the record-access library. The constants
// that the library's calls take, the pointer aliases of its integers and handles, the
// packed records that cross to it, and the fixed texts of its statuses (errDescript).
//
// The records are the library's binary interface: packed, pointers 8 bytes wide,
// little-endian; each size and offset is asserted. RECMGR_COLUMNDEF is the 40-byte
// column description that RovaCreateColumn reads. Constant data only; thread-safe.
#pragma once

#include <cstdint>
#include <span>

#include "components/rec/rec_api.h"
#include "platform/vcl/rtl/res_string.h"
#include "platform/vcl/rtl/types.h"

namespace vlrec {

// --- Transaction codes (RovaSetTransact).
VLREC_API extern const int32_t RECMGR_AUTO_COMMIT;
VLREC_API extern const int32_t RECMGR_LOGGING_OFF;
VLREC_API extern const int32_t RECMGR_LOGGING_ON;
VLREC_API extern const int32_t RECMGR_COMMIT;
VLREC_API extern const int32_t RECMGR_ROLLBACK;
VLREC_API extern const int32_t RECMGR_SAVEPOINT;
// --- Referential actions.
VLREC_API extern const int32_t RECMGR_CASCADE;
VLREC_API extern const int32_t RECMGR_RESTRICT;
VLREC_API extern const int32_t RECMGR_REF_NO_ACTION;
VLREC_API extern const int32_t RECMGR_REF_CASCADE;
VLREC_API extern const int32_t RECMGR_REF_RESTRICT;
VLREC_API extern const int32_t RECMGR_REF_SET_NULL;
VLREC_API extern const int32_t RECMGR_REF_SET_DEFAULT;
// --- Move codes (RovaMove).
VLREC_API extern const uint32_t RECMGR_MoveFirst;
VLREC_API extern const uint32_t RECMGR_MoveLast;
VLREC_API extern const uint32_t RECMGR_MovePrev;
// --- Filter operators.
VLREC_API extern const int32_t RECMGR_filtopNone;
VLREC_API extern const int32_t RECMGR_filtopAnd;
VLREC_API extern const int32_t RECMGR_filtopOr;
VLREC_API extern const int32_t RECMGR_filtopNot;
VLREC_API extern const int32_t RECMGR_filtopEQ;
VLREC_API extern const int32_t RECMGR_filtopLE;
VLREC_API extern const int32_t RECMGR_filtopGE;
VLREC_API extern const int32_t RECMGR_filtopLT;
VLREC_API extern const int32_t RECMGR_filtopGT;
VLREC_API extern const int32_t RECMGR_filtopNE;
VLREC_API extern const int32_t RECMGR_filtopAdd;
VLREC_API extern const int32_t RECMGR_filtopSubtract;
VLREC_API extern const int32_t RECMGR_filtopMultiply;
VLREC_API extern const int32_t RECMGR_filtopDivide;
VLREC_API extern const int32_t RECMGR_filtopRemainder;
VLREC_API extern const int32_t RECMGR_filtopNegative;
VLREC_API extern const int32_t RECMGR_filtopIn;
VLREC_API extern const int32_t RECMGR_filtopBetween;
VLREC_API extern const int32_t RECMGR_filtopLike;
VLREC_API extern const int32_t RECMGR_filtopExists;
VLREC_API extern const int32_t RECMGR_filtopValues;
VLREC_API extern const int32_t RECMGR_filtopIsNull;
VLREC_API extern const int32_t RECMGR_filtopExtPred;

// --- Integer and handle pointers. Session handles are signed, the others unsigned.
using PRECMGR_UINT16 = uint16_t*;
using PRECMGR_INT16 = int16_t*;
using PRECMGR_UINT32 = uint32_t*;
using PRECMGR_INT32 = int32_t*;
using PRECMGR_SESID = int32_t*;
using PRECMGR_DBID = uint32_t*;
using PRECMGR_TABLEID = uint32_t*;
using PRECMGR_COLUMNID = uint32_t*;
using PRECMGR_PREDID = uint32_t*;
using PRECMGR_OBJTYP = uint32_t*;
using PRECMGR_COLTYP = uint32_t*;
using PRECMGR_GRBIT = uint32_t*;
using PRECMGR_COLLATEID = uint32_t*;

// --- Records.
enum RECMGR_FilterIsColumn : uint8_t { fisConst, fisColumn, fisPartialConst, fisNull };

#pragma pack(push, 1)

struct RECMGR_FilterStruct {
  uint8_t IsColumn;  // a RECMGR_FilterIsColumn
  uint32_t ColumnId;
  uint8_t ExprWithNextTerm;
  uint8_t CompareCode;
  uint32_t CompColumnId;
  void* pConst;
  uint16_t ConstLen;
};

using RECMGR_FilterStructArray = RECMGR_FilterStruct[65536];

struct TTavrinInfo {
  void* pKeyBuf;
  uint8_t KeyLen;
  int8_t KeyNum;
  void* CurFilter;
  int32_t CurFilterLen;
};

struct TSqlDbFlags {
  bool Flags[10];
};

struct RECMGR_DATE {
  int16_t year;
  uint16_t month;
  uint16_t day;
};

struct RECMGR_TIME {
  uint16_t hour;
  uint16_t minute;
  uint16_t second;
};

struct RECMGR_TIMESTAMP {
  int16_t year;
  uint16_t month;
  uint16_t day;
  uint16_t hour;
  uint16_t minute;
  uint16_t second;
  uint32_t fraction;
};

struct RECMGR_EXACTNUMERIC {
  uint16_t Overflow;
  int16_t Scale;
  uint16_t Size;
  uint8_t Word[32];
};

// The library's column description: pDefault starts on an 8-byte boundary.
struct RECMGR_COLUMNDEF {
  uint32_t Struct;  // 40
  uint32_t coltyp;
  uint32_t Max;
  int16_t Precision;
  int16_t Scale;
  uint32_t grbit;
  uint8_t Padding[4];
  const char* pDefault;
  const char* pCollate;
};

struct RECMGR_COLUMNLIST {
  uint32_t Struct, TableId, cRecord, ColumnIdColumnName, ColumnIdColumnId, ColumnIdColTyp, ColumnIdcbMax,
      ColumnIdgrBit, ColumnIdScale, ColumnIdPrecision, ColumnIdBaseTableId, ColumnIdProcColType, ColumnIdColSequenceID;
};

struct RECMGR_INDEXLIST {
  uint32_t Struct, TableId, cRecord, ColumnIdIndexName, ColumnIdgrBitIndex, ColumnIdiColumn, ColumnIdColumnId,
      ColumnIdgrBitColumn, ColumnIdColumnName;
};

struct RECMGR_FOREIGNKEYLIST {
  uint32_t Struct, TableId, cRecord, ColumnIdPkTableName, ColumnIdPkColumnName, ColumnIdFkTableName,
      ColumnIdFkColumnName, ColumnIdKeySeq, ColumnIdUpdateRule, ColumnIdDeleteRule, ColumnIdFkName, ColumnIdPkName;
};

struct RECMGR_PRIVILEGELIST {
  uint32_t Struct, TableId, cRecord, ColumnIdTableName, ColumnIdColumnName, ColumnIdGrantor, ColumnIdGrantee,
      ColumnIdPrivilege, ColumnIdIsGrantable;
};

struct RECMGR_PREDICATELIST {
  uint32_t Struct, TableId, cRecord, ColumnIdPredId, GrBit, ColumnIdArgColTyp, ColumnIdArgData;
};

struct RECMGR_RETINFO {
  uint32_t Struct;
  uint32_t LongValue;
};

struct RECMGR_TABLEINFO {
  uint32_t Struct;
  uint32_t cRecord;
  uint32_t Page;
};

struct RECMGR_TABLELIST {
  uint32_t Struct, TableId, ColumnIdObjectName, ColumnIdObjTyp, ColumnIdcRecord, ColumnIdcPage, ColumnIdFlags;
  const char* pTabNameFilterIn;
};

struct RECMGR_TYPECATLIST {
  uint32_t Struct, TableId, cRecord, ColumnIdsRECMGRType, ColumnIdpszName, ColumnIdfCreates, ColumnIdulFlags,
      ColumnIdlMaxLen, ColumnIdsMaxScale, ColumnIdlMaxPrecision, ColumnIdpszLocName;
};

struct RECMGR_CONSTRAINT {
  uint32_t Struct;
  const char* pConstraintName;
  uint32_t ui32Type;
  const char* pConstraintColumnNames;
  const char* pIndexName;
  uint32_t IndexNameMaxLen;
  const char* pTargetTableName;
  const char* pTargetColumnNames;
  int32_t UpdateRule;
  int32_t DeleteRule;
};

#pragma pack(pop)

using PRECMGR_FilterStruct = RECMGR_FilterStruct*;
using PRECMGR_FilterStructArray = RECMGR_FilterStructArray*;
using PTTavrinInfo = TTavrinInfo*;
using PTSqlDbFlags = TSqlDbFlags*;
using PRECMGR_DATE = RECMGR_DATE*;
using PRECMGR_TIME = RECMGR_TIME*;
using PRECMGR_TIMESTAMP = RECMGR_TIMESTAMP*;
using PRECMGR_EXACTNUMERIC = RECMGR_EXACTNUMERIC*;
using PRECMGR_COLUMNDEF = RECMGR_COLUMNDEF*;
using PRECMGR_COLUMNLIST = RECMGR_COLUMNLIST*;
using PRECMGR_INDEXLIST = RECMGR_INDEXLIST*;
using PRECMGR_FOREIGNKEYLIST = RECMGR_FOREIGNKEYLIST*;
using PRECMGR_PRIVILEGELIST = RECMGR_PRIVILEGELIST*;
using PRECMGR_PREDICATELIST = RECMGR_PREDICATELIST*;
using PRECMGR_RETINFO = RECMGR_RETINFO*;
using PRECMGR_TABLEINFO = RECMGR_TABLEINFO*;
using PRECMGR_TABLELIST = RECMGR_TABLELIST*;
using PRECMGR_TYPECATLIST = RECMGR_TYPECATLIST*;
using PRECMGR_CONSTRAINT = RECMGR_CONSTRAINT*;

// --- Status texts.
// One status with its fixed text, the resource string `_S_<absolute value>`.
struct StatusText {
  int32_t status;
  vcl::ResString text;
};

// The 93 statuses that have a text, in the order of the library's status groups.
VLREC_API std::span<const StatusText> StatusTexts();
// The unit's resource strings, `_S_1` ("Function Not Yet Implemented", which no status
// maps to) first; the package start registers them.
std::span<const vcl::ResString> RecmgrResStrings();

// The fixed text of a status, or the empty text.
VLREC_API vcl::String errDescript(int32_t status);

}  // namespace vlrec
