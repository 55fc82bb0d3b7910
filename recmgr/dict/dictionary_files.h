// The eleven dictionary files as constant data: for each, the system-table name, the
// file name, the file-flags byte, the fixed record length, the key list and the field
// descriptors in the X$Field row layout. Files are created and registered from these.
//
// Constant data: thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>

// One field of a dictionary record, laid out exactly as an X$Field row (32 bytes). The
// name carries "_" (registration writes it with "$") and is zero-filled, not padded.
#pragma pack(push, 1)
struct DictionaryFieldDescriptor {
  uint16_t id;
  uint16_t file;
  char name[20];
  uint8_t type;
  uint16_t offset;
  uint16_t size;
  uint8_t decimals;
  uint16_t flags;
};
#pragma pack(pop)
static_assert(sizeof(DictionaryFieldDescriptor) == 32);

// One key segment: the index of its field in the descriptors and the engine key flags.
struct DictionaryKeySegment {
  uint16_t field;
  uint16_t flags;
};

inline constexpr uint16_t kDictionaryListEnd = 0xFFFF;  // ends the key list and the descriptors

// Field types of the dictionary layouts.
inline constexpr uint8_t kDictionaryTypeString = 0;
inline constexpr uint8_t kDictionaryTypeVariable = 12;
inline constexpr uint8_t kDictionaryTypeVariableText = 13;
inline constexpr uint8_t kDictionaryTypeUnsigned = 14;

// Engine key flags as the definitions carry them.
inline constexpr uint16_t kKeyDuplicates = 0x0001;
inline constexpr uint16_t kKeyModifiable = 0x0002;
inline constexpr uint16_t kKeySegmentFollows = 0x0010;
inline constexpr uint16_t kKeyExtendedType = 0x0100;
inline constexpr uint16_t kKeyCaseInsensitive = 0x0400;

struct DictionaryFileDefinition {
  const char* systemTable;
  const char* fileName;
  uint8_t fileFlags;
  uint16_t recordLength;
  uint16_t reserved;  // always 0
  const DictionaryKeySegment* keys;                 // ended by field kDictionaryListEnd
  const DictionaryFieldDescriptor* descriptors;     // ended by id kDictionaryListEnd
};

// The files in the order of the database's file slots.
enum class DictionaryFile : uint8_t {
  File, Field, Index, Attrib, View, Proc, User, Rights, Relate, Trigger, Depend,
};
inline constexpr size_t kDictionaryFileCount = 11;

const DictionaryFileDefinition& RecmgrDictionaryDefinition(DictionaryFile file);

// Entries before the end marker.
size_t RecmgrDictionaryKeyCount(const DictionaryFileDefinition& definition);
size_t RecmgrDictionaryDescriptorCount(const DictionaryFileDefinition& definition);
