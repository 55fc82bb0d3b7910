/*
 * Gives the 8-bit forms of some Windows calls by way of their W forms, with UTF-8 as the 8-bit
 * encoding. Text arguments are widened, the W function is called, and its answer is narrowed into
 * the caller's buffer. Sizes are therefore checked again in bytes, since a name can take more
 * bytes in UTF-8 than it has wide units. Names without a UTF-8 form make a call fail, except in
 * directory listings, which skip them, and in the version text, which is converted with
 * replacement.
 */
#include "platform/win32/ansi_forms.h"

#include <cstring>
#include <optional>
#include <string>

#include "platform/win32/api_barrier.h"
#include "platform/win32/utf.h"

namespace {

constexpr DWORD kLongestPath = 32767;

// The UTF-8 form of a wide text, or none with ERROR_NO_UNICODE_TRANSLATION.
std::optional<std::string> narrow(std::u16string_view text) {
  std::optional<std::string> out = vqwin::to_utf8(text);
  if (!out) SetLastError(ERROR_NO_UNICODE_TRANSLATION);
  return out;
}

// The "length when it fits, else the size needed" answer in bytes.
DWORD answer_text(const std::string& text, DWORD length, char* buffer) {
  // The length must have room for the terminator too. A 5-byte text with length 5 answers 6 and
  // writes nothing; with length 6 it is copied and answers 5.
  if (!buffer || length <= text.size()) return DWORD(text.size() + 1);
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return DWORD(text.size());
}

// Calls a W function of the "length when it fits" kind with room for any path.
template <class Call>
std::optional<std::u16string> wide_answer(Call&& call) {
  std::u16string wide(kLongestPath + 1, u'\0');
  DWORD n = call(DWORD(wide.size()), wide.data());
  // 0 is the W function's failure, whose last error is left for the caller; a count above the
  // buffer's size is the size needed, not a length.
  if (n == 0 || n > wide.size()) return std::nullopt;
  wide.resize(n);
  return wide;
}

// Copies a wide find entry into the 8-bit one; false when its name has no UTF-8 form
// that fits.
bool narrow_entry(const WIN32_FIND_DATAW& wide, WIN32_FIND_DATAA& out) {
  std::optional<std::string> name = vqwin::to_utf8(wide.cFileName);
  // MAX_PATH is 260 and includes the terminator. A name of 100 characters of three bytes each fits
  // the wide entry but needs 300 bytes here. The test precedes the first write, so a refused entry
  // leaves `out` untouched.
  if (!name || name->size() >= MAX_PATH) return false;
  out.dwFileAttributes = wide.dwFileAttributes;
  out.ftCreationTime = wide.ftCreationTime;
  out.ftLastAccessTime = wide.ftLastAccessTime;
  out.ftLastWriteTime = wide.ftLastWriteTime;
  out.nFileSizeHigh = wide.nFileSizeHigh;
  out.nFileSizeLow = wide.nFileSizeLow;
  out.dwReserved0 = wide.dwReserved0;
  out.dwReserved1 = wide.dwReserved1;
  // Clears the whole field first, which also supplies the terminator, as the copy below leaves it
  // out.
  std::memset(out.cFileName, 0, sizeof out.cFileName);
  std::memcpy(out.cFileName, name->c_str(), name->size());
  // The short name isn't carried over; callers see it as empty.
  out.cAlternateFileName[0] = '\0';
  return true;
}

// The next entry of `find` that has an 8-bit form; FALSE with the W form's error at
// the end.
BOOL next_narrow_entry(HANDLE find, WIN32_FIND_DATAA& out) {
  WIN32_FIND_DATAW wide;
  // An entry that can't be narrowed is passed over rather than ending the listing.
  while (FindNextFileW(find, &wide)) {
    if (narrow_entry(wide, out)) return TRUE;
  }
  return FALSE;
}

}  // namespace

HANDLE FindFirstFileA(const char* file_name, LPWIN32_FIND_DATAA find_data) {
  return vqwin::api_barrier(INVALID_HANDLE_VALUE, [&]() -> HANDLE {
    if (!find_data) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return INVALID_HANDLE_VALUE;
    }
    std::u16string pattern = vqwin::to_utf16(file_name ? file_name : "");
    WIN32_FIND_DATAW wide;
    // A null name is passed on as null, leaving the W form to answer for it.
    HANDLE find = FindFirstFileW(file_name ? pattern.c_str() : nullptr, &wide);
    if (find == INVALID_HANDLE_VALUE) return find;
    if (narrow_entry(wide, *find_data)) return find;
    // The first match can't be shown, so later ones are tried. Their calls may change the last
    // error, which is put back when one succeeds.
    DWORD error = GetLastError();
    if (next_narrow_entry(find, *find_data)) {
      SetLastError(error);
      return find;
    }
    // The caller gets no handle on this path, so the search is closed here, and before the error
    // is set, so that closing can't overwrite it.
    FindClose(find);
    SetLastError(ERROR_FILE_NOT_FOUND);  // no entry with an 8-bit form: nothing matched
    return INVALID_HANDLE_VALUE;
  });
}

BOOL FindNextFileA(HANDLE find, LPWIN32_FIND_DATAA find_data) {
  return vqwin::api_barrier(FALSE, [&]() -> BOOL {
    if (!find_data) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    // Skips the same entries as FindFirstFileA, so a whole listing follows one rule.
    return next_narrow_entry(find, *find_data);
  });
}

BOOL GetComputerNameA(char* buffer, LPDWORD size) {
  return vqwin::api_barrier(FALSE, [&]() -> BOOL {
    if (!size) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    char16_t wide[64];
    DWORD wideSize = 64;
    if (!GetComputerNameW(wide, &wideSize)) return FALSE;
    // On success wideSize is the length without the terminator, so the view covers just the name.
    std::optional<std::string> name = narrow(std::u16string_view(wide, wideSize));
    if (!name) return FALSE;
    // For the name "PC1", a size of 3 fails and reports 4; a size of 4 succeeds and reports 3, now
    // without the terminator.
    if (!buffer || *size <= name->size()) {
      *size = DWORD(name->size() + 1);
      SetLastError(ERROR_BUFFER_OVERFLOW);
      return FALSE;
    }
    std::memcpy(buffer, name->c_str(), name->size() + 1);
    *size = DWORD(name->size());
    return TRUE;
  });
}

BOOL GetVersionExA(LPOSVERSIONINFOA info) {
  return vqwin::api_barrier(FALSE, [&]() -> BOOL {
    // Only the exact size of the basic structure is taken; the larger extended one is refused as
    // well.
    if (!info || info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA)) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return FALSE;
    }
    OSVERSIONINFOW wide{};
    wide.dwOSVersionInfoSize = sizeof wide;
    if (!GetVersionExW(&wide)) return FALSE;
    info->dwMajorVersion = wide.dwMajorVersion;
    info->dwMinorVersion = wide.dwMinorVersion;
    info->dwBuildNumber = wide.dwBuildNumber;
    info->dwPlatformId = wide.dwPlatformId;
    std::string service = vqwin::to_utf8_replacing(wide.szCSDVersion);
    std::memset(info->szCSDVersion, 0, sizeof info->szCSDVersion);
    // Copies at most one byte less than the field holds, so the last zero from the clearing
    // remains as terminator.
    std::memcpy(info->szCSDVersion, service.data(), std::min(service.size(), sizeof info->szCSDVersion - 1));
    return TRUE;
  });
}

DWORD GetTempPathA(DWORD length, char* buffer) {
  return vqwin::api_barrier<DWORD>(0, [&]() -> DWORD {
    std::optional<std::u16string> wide = wide_answer([](DWORD n, char16_t* b) { return GetTempPathW(n, b); });
    if (!wide) return 0;
    std::optional<std::string> path = narrow(*wide);
    // When the path doesn't fit, the answer is the size needed, terminator included; 0 is left for
    // failure.
    return path ? answer_text(*path, length, buffer) : 0;
  });
}

UINT GetTempFileNameA(const char* path, const char* prefix, UINT unique, char* temp_file_name) {
  return vqwin::api_barrier<UINT>(0, [&]() -> UINT {
    if (!path || !temp_file_name) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    std::u16string widePath = vqwin::to_utf16(path);
    std::u16string widePrefix = vqwin::to_utf16(prefix ? prefix : "");
    char16_t wide[kLongestPath + 1] = {};
    UINT number = GetTempFileNameW(widePath.c_str(), prefix ? widePrefix.c_str() : nullptr, unique, wide);
    if (number == 0) return 0;
    // The array converts to a view that ends at its first zero, so only the name is narrowed.
    std::optional<std::string> name = narrow(wide);
    if (!name) return 0;
    // The caller passes no buffer length; the call's contract is a buffer of MAX_PATH bytes, so a
    // longer name is refused rather than written.
    if (name->size() >= MAX_PATH) {
      SetLastError(ERROR_BUFFER_OVERFLOW);
      return 0;
    }
    std::memcpy(temp_file_name, name->c_str(), name->size() + 1);
    return number;
  });
}

DWORD GetFullPathNameA(const char* file_name, DWORD length, char* buffer, char** file_part) {
  return vqwin::api_barrier<DWORD>(0, [&]() -> DWORD {
    if (!file_name) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    std::u16string wideName = vqwin::to_utf16(file_name);
    // The W form's file part is not asked for, as it would point into the temporary wide text; it
    // is worked out below from the UTF-8 path.
    std::optional<std::u16string> wide = wide_answer(
        [&](DWORD n, char16_t* b) { return GetFullPathNameW(wideName.c_str(), n, b, nullptr); });
    if (!wide) return 0;
    std::optional<std::string> path = narrow(*wide);
    if (!path) return 0;
    DWORD n = answer_text(*path, length, buffer);
    if (file_part && n < length) {
      // In "C:\dir\a.txt" the last separator is at 6, so the file part starts at buffer + 7.
      // "C:\dir\" has nothing after its separator and gives null.
      size_t last = path->find_last_of("\\/");
      *file_part = last + 1 < path->size() ? buffer + last + 1 : nullptr;
    }
    return n;
  });
}
