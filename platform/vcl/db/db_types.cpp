/*
 * Turns the database enumerations into their names. Each enumeration has one constant array
 * indexed by ordinal, reached in two ways: a function that hands out the whole table, and a Name
 * overload that looks up one value through NameIn. The arrays and the enumerators must keep the
 * same order, since nothing here ties them together but position.
 */
#include "platform/vcl/db/db_types.h"

namespace vcl {
namespace {

// Gives an empty string for an ordinal past the end instead of reading beyond the table. With the
// three get modes, 2 gives "gmPrior" and 3 gives "". The ordinal is a uint8_t, so a table can
// serve at most 256 names.
String NameIn(NameTable names, uint8_t ordinal) {
  return ordinal < names.size() ? String(names[ordinal]) : String();
}

// Runs from ftUnknown at 0 to ftSingle at 51. A type put in the middle of the enumeration needs
// its name at the same place here, or every later type gets its neighbour's name.
constexpr const char16_t* kFieldTypeNames[] = {
    u"ftUnknown", u"ftString", u"ftSmallint", u"ftInteger", u"ftWord", u"ftBoolean", u"ftFloat", u"ftCurrency",
    u"ftBCD", u"ftDate", u"ftTime", u"ftDateTime", u"ftBytes", u"ftVarBytes", u"ftAutoInc", u"ftBlob", u"ftMemo",
    u"ftGraphic", u"ftFmtMemo", u"ftParadoxOle", u"ftDBaseOle", u"ftTypedBinary", u"ftCursor", u"ftFixedChar",
    u"ftWideString", u"ftLargeint", u"ftADT", u"ftArray", u"ftReference", u"ftDataSet", u"ftOraBlob", u"ftOraClob",
    u"ftVariant", u"ftInterface", u"ftIDispatch", u"ftGuid", u"ftTimeStamp", u"ftFMTBcd", u"ftFixedWideChar",
    u"ftWideMemo", u"ftOraTimeStamp", u"ftOraInterval", u"ftLongWord", u"ftShortint", u"ftByte", u"ftExtended",
    u"ftConnection", u"ftParams", u"ftStream", u"ftTimeStampOffset", u"ftObject", u"ftSingle",
};
// Thirteen states, dsInactive at 0 to dsOpening at 12, so 13 is the first ordinal without a name.
constexpr const char16_t* kDataSetStateNames[] = {
    u"dsInactive", u"dsBrowse", u"dsEdit", u"dsInsert", u"dsSetKey", u"dsCalcFields", u"dsFilter", u"dsNewValue",
    u"dsOldValue", u"dsCurValue", u"dsBlockRead", u"dsInternalCalc", u"dsOpening",
};
constexpr const char16_t* kGetModeNames[] = {u"gmCurrent", u"gmNext", u"gmPrior"};
// grOK has ordinal 0, so a result must be compared with grOK and not tested as true or false.
constexpr const char16_t* kGetResultNames[] = {u"grOK", u"grBOF", u"grEOF", u"grError"};
constexpr const char16_t* kBookmarkFlagNames[] = {u"bfCurrent", u"bfBOF", u"bfEOF", u"bfInserted"};
constexpr const char16_t* kUpdateRecordTypeNames[] = {u"rtModified", u"rtInserted", u"rtDeleted", u"rtUnmodified"};
// The order matches the first three record types above: modify, insert, delete.
constexpr const char16_t* kUpdateKindNames[] = {u"ukModify", u"ukInsert", u"ukDelete"};
// Shares only its first two places with the data actions below: ordinal 2 is uaSkip here but
// daRetry there, so the two kinds cannot be exchanged by a cast.
constexpr const char16_t* kUpdateActionNames[] = {u"uaFail", u"uaAbort", u"uaSkip", u"uaRetry", u"uaApplied"};
// Starts with the unmodified case, while the record types end with it. Ordinal 0 is therefore
// usUnmodified here and rtModified there, and going from one to the other needs a mapping.
constexpr const char16_t* kUpdateStatusNames[] = {u"usUnmodified", u"usModified", u"usInserted", u"usDeleted"};
constexpr const char16_t* kDataActionNames[] = {u"daFail", u"daAbort", u"daRetry"};
constexpr const char16_t* kFieldKindNames[] = {
    u"fkData", u"fkCalculated", u"fkLookup", u"fkInternalCalc", u"fkAggregate",
};
constexpr const char16_t* kBlobStreamModeNames[] = {u"bmRead", u"bmWrite", u"bmReadWrite"};
// Indexed by ordinal, not by bit mask: ixDescending is found at 2. A combination of options has to
// be named one option at a time.
constexpr const char16_t* kIndexOptionNames[] = {
    u"ixPrimary", u"ixUnique", u"ixDescending", u"ixCaseInsensitive", u"ixExpression", u"ixNonMaintained",
};
constexpr const char16_t* kLocateOptionNames[] = {u"loCaseInsensitive", u"loPartialKey"};
constexpr const char16_t* kFilterOptionNames[] = {u"foCaseInsensitive", u"foNoPartialCompare"};
constexpr const char16_t* kResyncModeNames[] = {u"rmExact", u"rmCenter"};
constexpr const char16_t* kUpdateModeNames[] = {u"upWhereAll", u"upWhereChanged", u"upWhereKeyOnly"};
constexpr const char16_t* kProviderFlagNames[] = {u"pfInUpdate", u"pfInWhere", u"pfInKey", u"pfHidden"};
// ptUnknown is at 0, so a zero-initialised parameter type is named as unknown.
constexpr const char16_t* kParamTypeNames[] = {u"ptUnknown", u"ptInput", u"ptOutput", u"ptInputOutput", u"ptResult"};
constexpr const char16_t* kFieldAttributeNames[] = {
    u"faHiddenCol", u"faReadonly", u"faRequired", u"faLink", u"faUnNamed", u"faFixed",
};
// TDataSource::DataEvent has a handler of its own for the first six at most, and takes
// deUpdateState, at 6, by itself. From deCheckBrowseMode on, events go to the links alone.
constexpr const char16_t* kDataEventNames[] = {
    u"deFieldChange", u"deRecordChange", u"deDataSetChange", u"deDataSetScroll", u"deLayoutChange", u"deUpdateRecord",
    u"deUpdateState", u"deCheckBrowseMode", u"dePropertyChange", u"deFieldListChange", u"deFocusControl",
    u"deParentScroll", u"deConnectChange", u"deReconcileError", u"deDisabledStateChange",
};

}  // namespace

// The table refers to a static array and takes its length from it, so the result stays valid and a
// new name needs no count updated. The functions below work alike.
NameTable FieldTypeNames() { return kFieldTypeNames; }
NameTable DataSetStateNames() { return kDataSetStateNames; }
NameTable GetModeNames() { return kGetModeNames; }
NameTable GetResultNames() { return kGetResultNames; }
NameTable BookmarkFlagNames() { return kBookmarkFlagNames; }
NameTable UpdateRecordTypeNames() { return kUpdateRecordTypeNames; }
NameTable UpdateKindNames() { return kUpdateKindNames; }
NameTable UpdateActionNames() { return kUpdateActionNames; }
NameTable UpdateStatusNames() { return kUpdateStatusNames; }
NameTable DataActionNames() { return kDataActionNames; }
NameTable FieldKindNames() { return kFieldKindNames; }
NameTable BlobStreamModeNames() { return kBlobStreamModeNames; }
NameTable IndexOptionNames() { return kIndexOptionNames; }
NameTable LocateOptionNames() { return kLocateOptionNames; }
NameTable FilterOptionNames() { return kFilterOptionNames; }
NameTable ResyncModeNames() { return kResyncModeNames; }
NameTable UpdateModeNames() { return kUpdateModeNames; }
NameTable ProviderFlagNames() { return kProviderFlagNames; }
NameTable ParamTypeNames() { return kParamTypeNames; }
NameTable FieldAttributeNames() { return kFieldAttributeNames; }
NameTable DataEventNames() { return kDataEventNames; }

// The argument's enumeration type picks the overload and so the table; a plain number must first
// be cast to the enumeration meant. The value then converts to the ordinal by itself.
String Name(TFieldType value) { return NameIn(kFieldTypeNames, value); }
String Name(TDataSetState value) { return NameIn(kDataSetStateNames, value); }
String Name(TGetMode value) { return NameIn(kGetModeNames, value); }
String Name(TGetResult value) { return NameIn(kGetResultNames, value); }
String Name(TBookmarkFlag value) { return NameIn(kBookmarkFlagNames, value); }
String Name(TUpdateRecordType value) { return NameIn(kUpdateRecordTypeNames, value); }
String Name(TUpdateKind value) { return NameIn(kUpdateKindNames, value); }
String Name(TUpdateAction value) { return NameIn(kUpdateActionNames, value); }
String Name(TUpdateStatus value) { return NameIn(kUpdateStatusNames, value); }
String Name(TDataAction value) { return NameIn(kDataActionNames, value); }
String Name(TFieldKind value) { return NameIn(kFieldKindNames, value); }
String Name(TBlobStreamMode value) { return NameIn(kBlobStreamModeNames, value); }
String Name(TIndexOption value) { return NameIn(kIndexOptionNames, value); }
String Name(TLocateOption value) { return NameIn(kLocateOptionNames, value); }
String Name(TFilterOption value) { return NameIn(kFilterOptionNames, value); }
String Name(TResyncMode value) { return NameIn(kResyncModeNames, value); }
String Name(TUpdateMode value) { return NameIn(kUpdateModeNames, value); }
String Name(TProviderFlag value) { return NameIn(kProviderFlagNames, value); }
String Name(TParamType value) { return NameIn(kParamTypeNames, value); }
String Name(TFieldAttribute value) { return NameIn(kFieldAttributeNames, value); }
// Name(deConnectChange) passes 12 and gets the thirteenth entry; 15 and above give an empty
// string.
String Name(TDataEvent value) { return NameIn(kDataEventNames, value); }

}  // namespace vcl
