// The flat functions of database URIs: DbUri* over DBURI::CUri1 (the open path) and
// DbUri2* over DBURI::CUri (the request trace), with the part numbers of DbUriPart.
//
// Every function answers a status (0 success, negative failure; DbUriHasPart a truth
// value), holds a reference on the URI for the call and lets no exception out: a
// library exception gives its result code, exhausted memory E_OUTOFMEMORY, anything
// else E_FAIL. A plain "pwd" value never survives a parse: it becomes "epwd".
// Nothing here logs; for a printable text use UriTextForLog. A URI is used by one
// thread at a time; different URIs by any threads.
#pragma once

#include <cstdint>

#include "classlib/object.h"
#include "clcache/support/uri/curi.h"
#include "clcache/support/uri/curi1.h"
#include "platform/win32/win_types.h"

using DbUriPart = int32_t;

constexpr DbUriPart DBURI_PART_SCHEME = 0;
constexpr DbUriPart DBURI_PART_SCHEME_SPECIFIC = 1;
constexpr DbUriPart DBURI_PART_AUTHORITY = 2;
constexpr DbUriPart DBURI_PART_HOST = 3;
constexpr DbUriPart DBURI_PART_USER = 4;
constexpr DbUriPart DBURI_PART_PORT = 5;
constexpr DbUriPart DBURI_PART_PATH = 6;
constexpr DbUriPart DBURI_PART_QUERY = 7;
constexpr DbUriPart DBURI_PART_PATH_2 = 8;
constexpr DbUriPart DBURI_PART_TABLE = 9;
constexpr DbUriPart DBURI_PART_FILE = 10;
constexpr DbUriPart DBURI_PART_PASSWORD = 11;
constexpr DbUriPart DBURI_PART_DBFILE = 12;
constexpr DbUriPart DBURI_PART_OEMID = 13;
constexpr DbUriPart DBURI_PART_APPID = 14;
constexpr DbUriPart DBURI_PART_PROMPT = 16;

// The asked part is absent.
constexpr HRESULT DBURI_E_PART_ABSENT = static_cast<HRESULT>(0x805503E9);
// The caller's buffer is too small; the count tells the size needed.
constexpr HRESULT DBURI_E_BUFFER_TOO_SMALL = static_cast<HRESULT>(0x80004009);

// Converts `text` (zero-terminated) from `encoding` (null: the default), parses it and
// replaces a "pwd" value. On success `*uri` gets the one reference, owned by the
// caller; on failure it is left untouched.
HRESULT DbUriParse(const char* text, const char16_t* encoding, DBURI::CUri1** uri);
HRESULT DbUri2Parse(const char* text, const char16_t* encoding, DBURI::CUri** uri);
// Drops the caller's reference (either class); 0.
HRESULT DbUriRelease(vq::Object* uri);

bool DbUriHasPart(DBURI::CUri1* uri, DbUriPart part);
// Absent: DBURI_E_PART_ABSENT, count untouched. Null buffer: count = length + 1, 0.
// Otherwise the text and a terminator are written only when they fit in `*count`
// characters; else nothing is written and the answer is DBURI_E_BUFFER_TOO_SMALL.
// Either way the count becomes length + 1.
HRESULT DbUriGetPartW(DBURI::CUri1* uri, DbUriPart part, char16_t* buffer, int32_t* count);
// The part converted to `encoding` (null: the default), terminated, as far as it fits;
// the count becomes the bytes written plus those still needed plus 1, and the answer
// DBURI_E_BUFFER_TOO_SMALL when a buffer was given and was too small.
HRESULT DbUriGetPartA(DBURI::CUri1* uri, DbUriPart part, char* buffer, int32_t* count, const char16_t* encoding);

// As DbUriGetPartW.
HRESULT DbUri2GetPartW(DBURI::CUri* uri, DbUriPart part, char16_t* buffer, int32_t* count);
// The part's bytes in `encoding`, copied with a terminator when they are fewer than
// `*count`, else DBURI_E_BUFFER_TOO_SMALL (a null buffer only asks); the count
// becomes the byte length + 1.
HRESULT DbUri2GetPartA(DBURI::CUri* uri, DbUriPart part, char* buffer, int32_t* count, const char16_t* encoding);
// The whole URI (as stored) with the rules of DbUri2GetPartA.
HRESULT DbUri2GetText(DBURI::CUri* uri, char* buffer, int32_t* count, const char16_t* encoding);
// Escapes key and value as query components and puts them (an equal key, any case,
// takes the new value); sets the query flag.
HRESULT DbUri2SetQueryValue(DBURI::CUri* uri, const char16_t* key, const char16_t* value);
