// The two credential pairs that one user text and one password text carry: the part
// before the first "___" is the database's, the part behind it the login's (empty when
// there is no "___"). Pure: thread-safe.
#pragma once

#include <cstddef>

inline constexpr size_t kLoginTextChars = 255;

// Writes both parts, each cut to 255 characters and terminated, into 256-byte areas.
// None counts as empty.
void RecmgrSplitLogin(const char* text, char* first, char* second);
