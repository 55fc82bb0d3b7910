// Checks of a page image made once, when it is loaded: that it is of the kind the fetch
// asked for, and that its entry or fragment count fits the page (a stored count is
// outside input; every later read of the page trusts it).
#pragma once

#include <cstdint>
#include <optional>

// Page kinds that accept any page.
inline constexpr uint16_t kAnyPageKind = 0, kAnyPageKindToo = 254;

// The page's kind in the one form callers use: index n's pages as 0x8000 + n in every
// format (below 0x800 the stored kind byte holds 0x80 + n).
uint16_t StoredPageKind(uint16_t format, const uint8_t* page);

// Whether a page of the file's `format` may serve a fetch that asked for `kind`: any page
// for kinds 0 and 254 and for files before 0x600, which carry no kinds.
bool PageKindAccepted(uint16_t format, const uint8_t* page, uint16_t kind);

// Whether the counts of the loaded page fit its size: an index page's entries (of
// `entryLength` bytes, from its index's descriptor; none is a failure) and a variable
// page's fragment table. Other kinds pass.
bool PageCountsFit(uint16_t format, const uint8_t* page, uint32_t pageSize, std::optional<uint32_t> entryLength);
