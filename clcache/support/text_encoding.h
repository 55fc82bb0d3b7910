// The text-encoding layer: conversions between the process's default code page, the
// OEM code page and UTF-8 over caller buffers, built on the class library's character
// converters.
//
// TextEncodingInit works out the two encoding names once (while a library attaches,
// before any conversion); afterwards they are only read, and every conversion makes its
// own converters and buffers, so conversions may run on many threads at once. Setup also
// sets the process-wide C locale. Nothing here blocks, except that a name the class
// library's tables do not know may load an outside codec component.
#pragma once

#include <cstdint>

// Runs TextEncodingSetup and marks the layer initialised; 0. The argument is not used.
int32_t TextEncodingInit(const char16_t* unused);
// Sets the C locale to the user's default and works out the default name (from the core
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
