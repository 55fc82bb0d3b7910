// The database run-time's enumerations and sets, in the framework's ordinals, with
// their name tables: Name(e) is the member's name (u"dsBrowse"), as traces and stored
// properties write it; an ordinal past the table gives the empty text. Value types.
#pragma once

#include <cstdint>

#include "platform/vcl/classes/property_table.h"
#include "platform/vcl/rtl/types.h"

namespace vcl {

// The position of a member is its value, counted from 0: ftString is 1, ftInteger 3, ftBlob 15.
// FieldTypeNames() pairs names with these positions, so a member put in the middle would shift the
// later ordinals and give them their neighbours' names. Being 0, ftUnknown is also what a new
// TField or TFieldDef starts with.
enum TFieldType : uint8_t {
  ftUnknown, ftString, ftSmallint, ftInteger, ftWord, ftBoolean, ftFloat, ftCurrency, ftBCD, ftDate, ftTime,
  ftDateTime, ftBytes, ftVarBytes, ftAutoInc, ftBlob, ftMemo, ftGraphic, ftFmtMemo, ftParadoxOle, ftDBaseOle,
  ftTypedBinary, ftCursor, ftFixedChar, ftWideString, ftLargeint, ftADT, ftArray, ftReference, ftDataSet,
  ftOraBlob, ftOraClob, ftVariant, ftInterface, ftIDispatch, ftGuid, ftTimeStamp, ftFMTBcd, ftFixedWideChar,
  ftWideMemo, ftOraTimeStamp, ftOraInterval, ftLongWord, ftShortint, ftByte, ftExtended, ftConnection, ftParams,
  ftStream, ftTimeStampOffset, ftObject, ftSingle,
};

// Besides the state a dataset is in, some members select a version of a value: TField passes
// dsOldValue, dsNewValue and dsCurValue to the dataset to read its OldValue, NewValue and
// CurValue.
enum TDataSetState : uint8_t {
  dsInactive, dsBrowse, dsEdit, dsInsert, dsSetKey, dsCalcFields, dsFilter, dsNewValue, dsOldValue, dsCurValue,
  dsBlockRead, dsInternalCalc, dsOpening,
};

enum TGetMode : uint8_t { gmCurrent, gmNext, gmPrior };
enum TGetResult : uint8_t { grOK, grBOF, grEOF, grError };
enum TBookmarkFlag : uint8_t { bfCurrent, bfBOF, bfEOF, bfInserted };

// The order differs from TUpdateStatus, so a cast between the two gives a wrong answer: rtModified
// is 0, but 0 there is usUnmodified.
enum TUpdateRecordType : uint8_t { rtModified, rtInserted, rtDeleted, rtUnmodified };
using TUpdateRecordTypes = Set<TUpdateRecordType, 4>;
// Four members need four bits. The build stops if the set's storage ever grows past the one byte
// that stored data gives it.
static_assert(sizeof(TUpdateRecordTypes) == 1, "stored in one byte");
// One lower than the matching TUpdateStatus: ukModify is 0 and usModified is 1. Convert with a
// switch or an explicit offset.
enum TUpdateKind : uint8_t { ukModify, ukInsert, ukDelete };
enum TUpdateAction : uint8_t { uaFail, uaAbort, uaSkip, uaRetry, uaApplied };
enum TUpdateStatus : uint8_t { usUnmodified, usModified, usInserted, usDeleted };
// Not a prefix of TUpdateAction, which has uaSkip in between: daRetry is 2, uaRetry is 3.
enum TDataAction : uint8_t { daFail, daAbort, daRetry };

// fkData, ordinal 0, is the kind a new TField has.
enum TFieldKind : uint8_t { fkData, fkCalculated, fkLookup, fkInternalCalc, fkAggregate };
enum TBlobStreamMode : uint8_t { bmRead, bmWrite, bmReadWrite };

// The second argument of the Set below is the number of members; a new member here has to raise it
// too, as with the other sets in this header.
enum TIndexOption : uint8_t { ixPrimary, ixUnique, ixDescending, ixCaseInsensitive, ixExpression, ixNonMaintained };
using TIndexOptions = Set<TIndexOption, 6>;
enum TLocateOption : uint8_t { loCaseInsensitive, loPartialKey };
using TLocateOptions = Set<TLocateOption, 2>;
enum TFilterOption : uint8_t { foCaseInsensitive, foNoPartialCompare };
using TFilterOptions = Set<TFilterOption, 2>;
enum TResyncMode : uint8_t { rmExact, rmCenter };
using TResyncModes = Set<TResyncMode, 2>;
enum TUpdateMode : uint8_t { upWhereAll, upWhereChanged, upWhereKeyOnly };
enum TProviderFlag : uint8_t { pfInUpdate, pfInWhere, pfInKey, pfHidden };
using TProviderFlags = Set<TProviderFlag, 4>;
enum TParamType : uint8_t { ptUnknown, ptInput, ptOutput, ptInputOutput, ptResult };
// TFieldDef keeps its required flag as faRequired in such a set, not in a field of its own.
enum TFieldAttribute : uint8_t { faHiddenCol, faReadonly, faRequired, faLink, faUnNamed, faFixed };
using TFieldAttributes = Set<TFieldAttribute, 6>;

enum TDataEvent : uint8_t {
  deFieldChange, deRecordChange, deDataSetChange, deDataSetScroll, deLayoutChange, deUpdateRecord, deUpdateState,
  deCheckBrowseMode, dePropertyChange, deFieldListChange, deFocusControl, deParentScroll, deConnectChange,
  deReconcileError, deDisabledStateChange,
};

// The name tables, ordinal i at index i.
NameTable FieldTypeNames();
NameTable DataSetStateNames();
NameTable GetModeNames();
NameTable GetResultNames();
NameTable BookmarkFlagNames();
NameTable UpdateRecordTypeNames();
NameTable UpdateKindNames();
NameTable UpdateActionNames();
NameTable UpdateStatusNames();
NameTable DataActionNames();
NameTable FieldKindNames();
NameTable BlobStreamModeNames();
NameTable IndexOptionNames();
NameTable LocateOptionNames();
NameTable FilterOptionNames();
NameTable ResyncModeNames();
NameTable UpdateModeNames();
NameTable ProviderFlagNames();
NameTable ParamTypeNames();
NameTable FieldAttributeNames();
NameTable DataEventNames();

// The argument's static type selects the overload and so the table. A plain integer matches none
// and needs a cast to its enumeration first. Inside a class with its own Name(), call these as
// vcl::Name.
String Name(TFieldType value);
String Name(TDataSetState value);
String Name(TGetMode value);
String Name(TGetResult value);
String Name(TBookmarkFlag value);
String Name(TUpdateRecordType value);
String Name(TUpdateKind value);
String Name(TUpdateAction value);
String Name(TUpdateStatus value);
String Name(TDataAction value);
String Name(TFieldKind value);
String Name(TBlobStreamMode value);
String Name(TIndexOption value);
String Name(TLocateOption value);
String Name(TFilterOption value);
String Name(TResyncMode value);
String Name(TUpdateMode value);
String Name(TProviderFlag value);
String Name(TParamType value);
String Name(TFieldAttribute value);
String Name(TDataEvent value);

}  // namespace vcl
