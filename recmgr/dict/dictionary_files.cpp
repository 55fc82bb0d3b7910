/*
 * Holds the record layouts and keys of the dictionary files as tables built at compile time, and
 * looks them up by file. Each definition points to a field list and a key list, both closed by an
 * end marker that the two counting functions search for. Key segments refer to fields by their
 * position in the field list, so inserting or moving a field means renumbering the keys of that
 * file.
 */
#include "recmgr/dict/dictionary_files.h"

namespace {

constexpr uint8_t S = kDictionaryTypeString;
constexpr uint8_t U = kDictionaryTypeUnsigned;
constexpr uint8_t V = kDictionaryTypeVariable;
constexpr uint8_t T = kDictionaryTypeVariableText;

// A name literal zero-filled to the descriptor's 20 bytes.
struct Name {
  char text[20] = {};
  template <size_t N>
  constexpr Name(const char (&s)[N]) {  // NOLINT(google-explicit-constructor)
    // N includes the literal's closing zero, so 21 admits a name of 20 characters, which then
    // fills the field without a terminator.
    static_assert(N <= 21);
    for (size_t i = 0; i + 1 < N; ++i) text[i] = s[i];
  }
};
// Leaves id, file and decimals at 0; the registration puts the file's id in its own copy.
constexpr DictionaryFieldDescriptor D(Name name, uint8_t type, uint16_t offset, uint16_t size, uint16_t flags = 0) {
  DictionaryFieldDescriptor d{};
  for (size_t i = 0; i < 20; ++i) d.name[i] = name.text[i];
  d.type = type;
  d.offset = offset;
  d.size = size;
  d.flags = flags;
  return d;
}
// Recognised by its id, while the key list's marker is recognised by its field.
constexpr DictionaryFieldDescriptor kEnd{kDictionaryListEnd, 0, {}, 0, 0, 0, 0, 0};
constexpr DictionaryKeySegment kKeysEnd{kDictionaryListEnd, 0};

// The fields join without gaps: 2 + 20 + 64 + 1 + 10 bytes make the record length of 97.
constexpr DictionaryFieldDescriptor kFileFields[] = {
    D("Xf_Id", U, 0, 2), D("Xf_Name", S, 2, 20, 1), D("Xf_Loc", S, 22, 64), D("Xf_Flags", U, 86, 1),
    D("Xf_Reserved", S, 87, 10), kEnd};
// Two keys of one segment: the id, and the name as modifiable and case-insensitive (0x0402).
// Neither admits duplicates.
constexpr DictionaryKeySegment kFileKeys[] = {{0, 0x0000}, {1, 0x0402}, kKeysEnd};

constexpr DictionaryFieldDescriptor kFieldFields[] = {
    D("Xe_Id", U, 0, 2),     D("Xe_File", U, 2, 2),    D("Xe_Name", S, 4, 20, 1), D("Xe_DataType", U, 24, 1),
    D("Xe_Offset", U, 25, 2), D("Xe_Size", U, 27, 2), D("Xe_Dec", U, 29, 1),     D("Xe_Flags", U, 30, 2),
    kEnd};
// Five keys: id; file; name; file with name; and file with offset and decimals. A segment with
// 0x0010 is continued by the next entry.
constexpr DictionaryKeySegment kFieldKeys[] = {{0, 0x0000}, {1, 0x0001}, {2, 0x0403}, {1, 0x0012}, {2, 0x0402},
                                               {1, 0x0013}, {4, 0x0013}, {6, 0x0003}, kKeysEnd};

constexpr DictionaryFieldDescriptor kIndexFields[] = {D("Xi_File", U, 0, 2), D("Xi_Field", U, 2, 2),
                                                      D("Xi_Number", U, 4, 2), D("Xi_Part", U, 6, 2),
                                                      D("Xi_Flags", U, 8, 2), kEnd};
// The third key, number 2, is table, index number and part. The indexes catalogue reads its rows
// by that number, so the order of these keys must stay.
constexpr DictionaryKeySegment kIndexKeys[] = {{0, 0x0001}, {1, 0x0001}, {0, 0x0012}, {2, 0x0012}, {3, 0x0002},
                                               kKeysEnd};

// The variable field starts at offset 5, where the fixed part ends, which is why the record length
// is 5 and not 2053.
constexpr DictionaryFieldDescriptor kAttribFields[] = {D("Xa_Id", U, 0, 2), D("Xa_Type", S, 2, 1),
                                                       D("Xa_ASize", U, 3, 2), D("Xa_Attrs", V, 5, 2048), kEnd};
constexpr DictionaryKeySegment kAttribKeys[] = {{0, 0x0010}, {1, 0x0000}, kKeysEnd};

constexpr DictionaryFieldDescriptor kProcFields[] = {D("Xp_Name", S, 0, 30, 1), D("Xp_Ver", U, 30, 1),
                                                     D("Xp_Id", U, 31, 2), D("Xp_Flags", U, 33, 1),
                                                     D("Xp_Misc", T, 34, 990), kEnd};
// One key of two segments: the name, then the id.
constexpr DictionaryKeySegment kProcKeys[] = {{0, 0x0410}, {2, 0x0000}, kKeysEnd};

constexpr DictionaryFieldDescriptor kRelateFields[] = {
    D("Xr_PId", U, 0, 2),        D("Xr_PIndex", U, 2, 2),       D("Xr_FId", U, 4, 2),
    D("Xr_FIndex", U, 6, 2),     D("Xr_Name", S, 8, 20, 1),     D("Xr_UpdateRule", U, 28, 1),
    D("Xr_DeleteRule", U, 29, 1), D("Xr_Reserved", S, 30, 30), kEnd};
// Five keys: Xr_PId, Xr_FId and the name alone, then each of the two ids followed by the name.
constexpr DictionaryKeySegment kRelateKeys[] = {{0, 0x0001}, {2, 0x0001}, {4, 0x0400}, {0, 0x0010},
                                                {4, 0x0400}, {2, 0x0010}, {4, 0x0400}, kKeysEnd};

constexpr DictionaryFieldDescriptor kRightsFields[] = {D("Xr_User", U, 0, 2), D("Xr_Table", U, 2, 2),
                                                       D("Xr_Column", U, 4, 2), D("Xr_Rights", U, 6, 1), kEnd};
// Three keys: user; user, table and column, which is unique; and table with column.
constexpr DictionaryKeySegment kRightsKeys[] = {{0, 0x0001}, {0, 0x0010}, {1, 0x0010}, {2, 0x0000},
                                                {1, 0x0011}, {2, 0x0001}, kKeysEnd};

constexpr DictionaryFieldDescriptor kTriggerFields[] = {
    D("Xt_Name", S, 0, 30, 1),   D("Xt_Version", U, 30, 1), D("Xt_File", U, 31, 2),
    D("Xt_Event", U, 33, 1),     D("Xt_ActionTime", U, 34, 1), D("Xt_ForEach", U, 35, 1),
    D("Xt_Order", U, 36, 2),     D("Xt_Sequence", U, 38, 2), D("Xt_Misc", T, 40, 4054), kEnd};
// Three keys: name with sequence, file with name, and a six-segment key running from the file
// through to the sequence, which admits duplicates.
constexpr DictionaryKeySegment kTriggerKeys[] = {{0, 0x0410}, {7, 0x0000}, {2, 0x0010}, {0, 0x0400},
                                                 {2, 0x0011}, {3, 0x0011}, {4, 0x0011}, {5, 0x0011},
                                                 {6, 0x0011}, {7, 0x0001}, kKeysEnd};

constexpr DictionaryFieldDescriptor kDependFields[] = {D("Xd_Trigger", S, 0, 30, 1), D("Xd_DependType", U, 30, 1),
                                                       D("Xd_DependName", S, 31, 30, 1), kEnd};
// Two keys: all three fields together, unique, and type with name, which admits duplicates.
constexpr DictionaryKeySegment kDependKeys[] = {{0, 0x0410}, {1, 0x0010}, {2, 0x0400},
                                                {1, 0x0011}, {2, 0x0401}, kKeysEnd};

constexpr DictionaryFieldDescriptor kUserFields[] = {D("Xu_Id", U, 0, 2), D("Xu_Name", S, 2, 30, 1),
                                                     D("Xu_Password", S, 32, 9), D("Xu_Flags", U, 41, 2), kEnd};
constexpr DictionaryKeySegment kUserKeys[] = {{0, 0x0001}, {1, 0x0400}, kKeysEnd};

constexpr DictionaryFieldDescriptor kViewFields[] = {D("Xv_Name", S, 0, 20, 1), D("Xv_Version", U, 20, 1),
                                                     D("Xv_Id", U, 21, 1), D("Xv_Misc", T, 22, 2000), kEnd};
// Two keys: the name alone with duplicates, and name, version and id together without.
constexpr DictionaryKeySegment kViewKeys[] = {{0, 0x0401}, {0, 0x0410}, {1, 0x0010}, {2, 0x0000}, kKeysEnd};

// The order must match the DictionaryFile enumeration, whose value is the index into this table.
constexpr DictionaryFileDefinition kDefinitions[kDictionaryFileCount] = {
    {"X$File", "file.ddf", 0, 97, 0, kFileKeys, kFileFields},
    {"X$Field", "field.ddf", 0, 32, 0, kFieldKeys, kFieldFields},
    {"X$Index", "index.ddf", 0, 10, 0, kIndexKeys, kIndexFields},
    {"X$Attrib", "attrib.ddf", 1, 5, 0, kAttribKeys, kAttribFields},
    {"X$View", "view.ddf", 1, 22, 0, kViewKeys, kViewFields},
    {"X$Proc", "proc.ddf", 1, 34, 0, kProcKeys, kProcFields},
    {"X$User", "user.ddf", 1, 43, 0, kUserKeys, kUserFields},
    {"X$Rights", "rights.ddf", 1, 7, 0, kRightsKeys, kRightsFields},
    {"X$Relate", "relate.ddf", 0, 60, 0, kRelateKeys, kRelateFields},
    {"X$Trigger", "trigger.ddf", 1, 40, 0, kTriggerKeys, kTriggerFields},
    {"X$Depend", "depend.ddf", 0, 61, 0, kDependKeys, kDependFields},
};

}  // namespace

// The value is not checked, so it must be one of the eleven enumerators.
const DictionaryFileDefinition& RecmgrDictionaryDefinition(DictionaryFile file) {
  return kDefinitions[static_cast<size_t>(file)];
}

// Counts segments, not indexes: X$Index gives 5 although its segments form three keys.
size_t RecmgrDictionaryKeyCount(const DictionaryFileDefinition& definition) {
  size_t n = 0;
  while (definition.keys[n].field != kDictionaryListEnd) ++n;
  return n;
}

// The position of the end marker is the number of fields before it.
size_t RecmgrDictionaryDescriptorCount(const DictionaryFileDefinition& definition) {
  size_t n = 0;
  while (definition.descriptors[n].id != kDictionaryListEnd) ++n;
  return n;
}
