// The text-encoding layer: conversions between the process's default code page, the
// OEM code page and UTF-8 over caller buffers, built on the class library's character
// converters.
//
// TextEncodingInit works out the two encoding names once (while a library attaches,
// before any conversion); afterwards they are only read, and every conversion makes its
// own converters and buffers, so conversions may run on many threads at once. Setup also
// sets the process-wide character-type locale (LC_CTYPE only: numbers keep the "C"
// format inside a host). Nothing here blocks, except that a name the class library's
// tables do not know may load an outside codec component.
//
// Statuses: 0 success; E_INVALIDARG for a missing argument; 0x80004009 when the
// destination is too small (the counts tell how far it got); E_FAIL for bytes or
// characters the converters refuse and for unknown names; E_OUTOFMEMORY; the code of
// any other converter failure.
#pragma once

#include <cstddef>
#include <cstdint>

// Runs TextEncodingSetup and marks the layer initialised; 0. The argument is not used.
int32_t TextEncodingInit(const char16_t* unused);
// Sets the character-type locale to the user's default and works out the default name (from the core
// runtime) and the OEM name ("CP" and GetOEMCP's number); both become "ISO-8859-1" when
// no encoder exists for the default name. 0.
int32_t TextEncodingSetup();
// Clears the initialised mark; 0.
int32_t TextEncodingReset();
// The initialised mark (nothing depends on it; the library start's tests read it).
bool TextEncodingInitialised();

// Converts `sourceCount` bytes from `sourceEncoding` to `destinationEncoding` (null or
// "": the factory's default) into at most `capacity` bytes. Answers the bytes written; a
// destination too small is no failure: the output is cut at the capacity without a
// terminator. -1 for an unknown name, bytes that cannot be decoded where nothing could
// be consumed, or a lack of memory; what was written before stays.
int32_t ConvertText(const uint8_t* source, int32_t sourceCount, const char16_t* sourceEncoding,
                    uint8_t* destination, int32_t capacity, const char16_t* destinationEncoding);

// The terminated wrappers: the text with its terminator converted into `destination`,
// which must hold 3 n + 3 bytes (n the text's length). Answer the destination; a text
// that cannot be converted leaves it incomplete.
char* DefaultToUtf8(char* destination, const char* source);
char* Utf8ToDefault(char* destination, const char* source);
char* OemToUtf8(char* destination, const char* source);
char* Utf8ToOem(char* destination, const char* source);

// The room the terminated wrappers need for `length` bytes of text.
constexpr uint32_t TextEncodingRoom(uint32_t length) { return 3 * length + 3; }

// ConvertText from UTF-8 to the default name of `sourceCount` bytes (0: the source's
// length) into at most `capacity` bytes; a terminator follows when the text leaves room
// for one. Answers the destination.
char* Utf8ToDefaultN(char* destination, int32_t capacity, const char* source, int32_t sourceCount);

// Converts with a status. `sourceCount` and `destinationCount` are in: the bytes given
// and the room, out: the bytes consumed and written; nothing is terminated. With the
// same encoding on both sides the bytes are copied. `substitution` (zero-terminated, at
// most 8 bytes) replaces characters the destination lacks; null refuses them.
int32_t ConvertTextEx(const uint8_t* source, int32_t* sourceCount, const char16_t* sourceEncoding,
                      uint8_t* destination, int32_t* destinationCount, const char16_t* destinationEncoding,
                      const char* substitution);
// ConvertTextEx from the default name to UTF-8 and back.
int32_t DefaultToUtf8Ex(char* destination, int32_t* destinationCount, const char* source, int32_t sourceCount,
                        const char* substitution);
int32_t Utf8ToDefaultEx(char* destination, int32_t* destinationCount, const char* source, int32_t sourceCount,
                        const char* substitution);

// Decodes `*sourceCount` bytes of `encoding` (null: the library default) into at most
// `*destinationCount` UTF-16 units; any non-null `substitute` lets undecodable bytes
// become U+FFFD instead of failing. Counts out: consumed and written.
int32_t BytesToWide(const uint8_t* source, int32_t* sourceCount, const char16_t* encoding, char16_t* destination,
                    int32_t* destinationCount, const void* substitute);
// Encodes `*sourceCount` UTF-16 units into at most `*destinationCount` bytes of
// `encoding` (null: the library default); `substitution` as for ConvertTextEx.
int32_t WideToBytes(const char16_t* source, int32_t* sourceCount, uint8_t* destination, int32_t* destinationCount,
                    const char16_t* encoding, const char* substitution);

// printf-style formatting into `capacity` bytes. Answers the count written, or -1 when
// the result does not fit (the destination then holds the cut, terminated text) or the
// format fails. Formats come from code, never from input.
[[gnu::format(printf, 3, 4)]] int32_t FormatText(char* destination, size_t capacity, const char* format, ...);
