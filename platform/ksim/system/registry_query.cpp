// RtlQueryRegistryValues: a table of named values read below one base key.
#include <cstring>
#include <string>
#include <vector>

#include "platform/ksim/core/kernel_context.h"
#include "platform/ksim/io/object_namespace.h"
#include "platform/ksim/pool.h"
#include "platform/ksim/registry.h"

namespace {

constexpr ULONG kRtlQueryTag = 0x516C7452;  // "RtlQ"

// Each prefix ends in a backslash so that the caller's path can be appended as it is. The empty
// answer covers both an absolute path and an unknown base, and the caller has to tell them apart.
std::u16string BaseOf(ULONG relative_to) {
  switch (relative_to) {
    case RTL_REGISTRY_SERVICES:
      return u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\";
    case RTL_REGISTRY_CONTROL:
      return u"\\Registry\\Machine\\System\\CurrentControlSet\\Control\\";
    case RTL_REGISTRY_WINDOWS_NT:
      return u"\\Registry\\Machine\\Software\\Microsoft\\Windows NT\\CurrentVersion\\";
    default:
      return {};
  }
}

bool IsString(ULONG type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

// The value's UTF-16 units, never past its end: an odd last byte is dropped.
std::u16string UnitsOf(const std::vector<uint8_t>& data) {
  std::u16string units(data.size() / 2, u'\0');
  if (!units.empty()) std::memcpy(units.data(), data.data(), units.size() * 2);
  return units;
}

// One string of a value as a routine gets it: terminated, its length with the terminator.
struct Piece {
  ULONG type;
  std::vector<uint8_t> bytes;
};

// The extra zero unit is the terminator: u"ab" becomes 6 bytes. The type starts as REG_SZ, which
// is how each string of a split multi-string is delivered.
Piece StringPiece(std::u16string_view text) {
  Piece piece{REG_SZ, std::vector<uint8_t>((text.size() + 1) * 2, 0)};
  if (!text.empty()) std::memcpy(piece.bytes.data(), text.data(), text.size() * 2);
  return piece;
}

// The pieces a routine is called with: each string of a multi-string (until an empty
// one or the value's end), a string terminated, anything else as it is.
std::vector<Piece> PiecesOf(ULONG type, const std::vector<uint8_t>& data, bool expand) {
  // This holds for an empty value too: it gives one piece of no bytes, so the routine is still
  // called.
  if (!IsString(type)) return {Piece{type, data}};
  const std::u16string units = UnitsOf(data);
  if (type != REG_MULTI_SZ || !expand) {
    std::u16string_view text(units);
    // Cutting at the first terminator and adding one back makes u"ab" stored with or without its
    // terminator come out the same, 6 bytes. Without one, find answers npos and substr keeps the
    // whole text.
    if (type != REG_MULTI_SZ) text = text.substr(0, text.find(u'\0'));
    Piece piece = StringPiece(text);
    piece.type = type;
    // StringPiece added one terminator and this adds a second, so the list is closed even if the
    // stored bytes were not. A stored u"a\0\0" of 6 bytes goes out as 10.
    if (type == REG_MULTI_SZ) piece.bytes.push_back(0), piece.bytes.push_back(0);
    return {piece};
  }
  std::vector<Piece> pieces;
  size_t start = 0;
  // u"a\0b\0\0" gives the pieces a and b. An empty multi-string gives none, so its routine is not
  // called at all.
  while (start < units.size()) {
    size_t end = units.find(u'\0', start);
    if (end == std::u16string::npos) end = units.size();
    if (end == start) break;
    pieces.push_back(StringPiece(std::u16string_view(units).substr(start, end - start)));
    start = end + 1;
  }
  return pieces;
}

// Writes one piece straight to the caller's memory. The value's type and size decide how that
// memory is used: a UNICODE_STRING for strings, a ULONG for up to four bytes, a buffer that states
// its own size for more.
NTSTATUS StoreDirect(const Piece& piece, PVOID entry_context) {
  if (!entry_context) return STATUS_INVALID_PARAMETER;
  if (IsString(piece.type)) {
    auto* string = static_cast<PUNICODE_STRING>(entry_context);
    // The counts in a UNICODE_STRING are 16 bits wide and string pieces have even sizes, so 0xFFFE
    // is the largest that fits.
    if (piece.bytes.size() > 0xFFFE) return STATUS_BUFFER_TOO_SMALL;
    const auto bytes = static_cast<USHORT>(piece.bytes.size());
    // A null Buffer asks for one of exactly the needed size. It is not freed here: it passes to
    // the caller with the string.
    if (!string->Buffer) {
      string->Buffer = static_cast<PWSTR>(ExAllocatePoolWithTag(PagedPool, bytes, kRtlQueryTag));
      if (!string->Buffer) return STATUS_INSUFFICIENT_RESOURCES;
      string->MaximumLength = bytes;
    } else if (string->MaximumLength < bytes) {
      return STATUS_BUFFER_TOO_SMALL;
    }
    std::memcpy(string->Buffer, piece.bytes.data(), bytes);
    // Length leaves out the final terminator: u"ab" copies 6 bytes and has Length 4.
    string->Length = static_cast<USHORT>(bytes - 2);
    return STATUS_SUCCESS;
  }
  if (piece.bytes.size() <= sizeof(ULONG)) {
    // Starting from zero widens short values: the single byte 5 is stored as the ULONG 5, and an
    // empty value as 0. Four bytes are written in each case.
    ULONG value = 0;
    std::memcpy(&value, piece.bytes.data(), piece.bytes.size());
    std::memcpy(entry_context, &value, sizeof value);
    return STATUS_SUCCESS;
  }
  // A larger value: the buffer's first LONG holds minus its size.
  LONG capacity;
  std::memcpy(&capacity, entry_context, sizeof capacity);
  // The widening to 64 bits comes before the sign change because the lowest LONG has no positive
  // counterpart in 32 bits. A stored -16 admits up to 16 bytes; zero or a positive number is
  // refused.
  if (capacity >= 0 || static_cast<uint64_t>(-static_cast<int64_t>(capacity)) < piece.bytes.size()) {
    return STATUS_BUFFER_TOO_SMALL;
  }
  // The value overwrites the size held in the first LONG, so the caller must set it again before
  // using the buffer for another query.
  std::memcpy(entry_context, piece.bytes.data(), piece.bytes.size());
  return STATUS_SUCCESS;
}

std::vector<uint8_t> DefaultOf(const RTL_QUERY_REGISTRY_TABLE& entry) {
  const auto* data = static_cast<const uint8_t*>(entry.DefaultData);
  if (!data) return {};
  size_t length = entry.DefaultLength;
  // A zero length asks for a single string to be measured. `length` counts bytes, so u"ab" reaches
  // 4 and the terminator makes it 6.
  if (length == 0 && (entry.DefaultType == REG_SZ || entry.DefaultType == REG_EXPAND_SZ)) {
    const auto* text = static_cast<const WCHAR*>(entry.DefaultData);
    while (text[length / 2]) length += 2;
    length += 2;
  }
  return {data, data + length};
}

}  // namespace

// Finds the key once, then works through the table until an entry with neither routine nor name.
// The first failure ends the call, and what earlier entries delivered stays delivered.
NTSTATUS RtlQueryRegistryValues(ULONG relative_to, PCWSTR path, PRTL_QUERY_REGISTRY_TABLE query_table, PVOID context,
                                PVOID) {
  ksim::KernelContext& kernel = ksim::Kernel();
  kernel.verifier.RecordAbove(PASSIVE_LEVEL, "RtlQueryRegistryValues");
  if (kernel.registry.InjectedFailure()) return STATUS_INSUFFICIENT_RESOURCES;
  if (!query_table) return STATUS_INVALID_PARAMETER;
  ksim::RegistryKey key;
  NTSTATUS status;
  if (relative_to & RTL_REGISTRY_HANDLE) {
    // With the handle flag, `path` is no text but a key handle passed in the same parameter.
    status = kernel.registry.KeyOfHandle(const_cast<PWSTR>(path), key);
  } else {
    const ULONG base = relative_to & ~RTL_REGISTRY_OPTIONAL;
    // Only an absolute path may go without a prefix; with any other base an empty one means the
    // number is unknown.
    if (base != RTL_REGISTRY_ABSOLUTE && BaseOf(base).empty()) return STATUS_INVALID_PARAMETER;
    std::u16string name = BaseOf(base) + (path ? std::u16string(path) : std::u16string());
    // The counted string points into `name`, which therefore has to live until Resolve returns.
    UNICODE_STRING text{static_cast<USHORT>(name.size() * 2), static_cast<USHORT>(name.size() * 2), name.data()};
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, nullptr, nullptr);
    status = kernel.registry.Resolve(&attributes, false, key, nullptr);
  }
  if (!NT_SUCCESS(status)) return status;
  for (PRTL_QUERY_REGISTRY_TABLE entry = query_table; entry->QueryRoutine || entry->Name; ++entry) {
    // Such an entry reads nothing and just calls its routine, so it is handled before the check
    // that demands a name.
    if (entry->Flags & RTL_QUERY_REGISTRY_NOVALUE) {
      if (!entry->QueryRoutine) continue;
      status = entry->QueryRoutine(entry->Name, REG_NONE, nullptr, 0, context, entry->EntryContext);
      if (!NT_SUCCESS(status)) return status;
      continue;
    }
    if (!entry->Name) return STATUS_INVALID_PARAMETER;
    uint32_t type = 0;
    std::vector<uint8_t> data;
    const uint32_t error = kernel.registry.backend.Query(key, entry->Name, type, data);
    if (error != 0) {
      // Any failed read counts as a missing value. This test comes before the default, so a
      // required entry never falls back on one.
      if (entry->Flags & RTL_QUERY_REGISTRY_REQUIRED) return STATUS_OBJECT_NAME_NOT_FOUND;
      // REG_NONE as the default type means there is no default: the entry is passed over without a
      // call or an error.
      if (entry->DefaultType == REG_NONE) continue;
      type = entry->DefaultType;
      data = DefaultOf(*entry);
    }
    const bool direct = entry->Flags & RTL_QUERY_REGISTRY_DIRECT;
    // A direct entry has a single target, where each string of a split list would overwrite the
    // one before, so it gets the list whole.
    const bool expand = !(entry->Flags & RTL_QUERY_REGISTRY_NOEXPAND) && !direct;
    for (const Piece& piece : PiecesOf(type, data, expand)) {
      if (direct) {
        status = StoreDirect(piece, entry->EntryContext);
      } else if (entry->QueryRoutine) {
        // The routine receives a pointer it may write through, so it gets a copy of the piece.
        std::vector<uint8_t> bytes = piece.bytes;
        status = entry->QueryRoutine(entry->Name, piece.type, bytes.empty() ? nullptr : bytes.data(),
                                     static_cast<ULONG>(bytes.size()), context, entry->EntryContext);
      }
      if (!NT_SUCCESS(status)) return status;
    }
  }
  return STATUS_SUCCESS;
}
