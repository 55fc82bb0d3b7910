// Files and directories of vq_file.h over the wide entry-point table's CreateFileW,
// DeleteFileW, CreateDirectoryW and FindFirstFileW slots.
#include <memory>
#include <string>

#include "core/vq_file.h"
#include "core/core_error.h"
#include "core/wide_api.h"
#include "platform/win32/windows.h"

namespace {

using vq::core::wide_api;
using vq::core::EVQCoreException;
using vq::core::guarded;
using vq::core::throw_last_error;

// What a directory handle stands for: the search that proved the directory exists
// (none for an empty drive root, where even "." and ".." are not listed).
class DirectoryListing final : public vqwin::KernelObject {
 public:
  // Takes over `search`, so the caller must not close it afterwards. INVALID_HANDLE_VALUE is
  // accepted and means that there is nothing to close.
  explicit DirectoryListing(HANDLE search) : search_(search) {}
  ~DirectoryListing() override {
    if (search_ != INVALID_HANDLE_VALUE) FindClose(search_);
  }
  DirectoryListing(const DirectoryListing&) = delete;
  DirectoryListing& operator=(const DirectoryListing&) = delete;

 private:
  HANDLE search_;
};

// Null and VQ_NO_HANDLE are both refused before they reach CloseHandle, so the close calls answer
// E_HANDLE for either.
bool is_no_handle(VQHANDLE handle) { return handle == nullptr || handle == VQ_NO_HANDLE; }

// Create alone opens or makes the file and keeps its content; truncate alone empties a file that
// must already exist. With both, the result is an empty file either way, and with neither the file
// must exist and stays as it is.
DWORD creation_disposition(uint32_t access) {
  bool create = access & VQ_FILE_CREATE;
  bool truncate = access & VQ_FILE_TRUNCATE;
  if (create) return truncate ? CREATE_ALWAYS : OPEN_ALWAYS;
  return truncate ? TRUNCATE_EXISTING : OPEN_EXISTING;
}

// VQ_FILE_APPEND matters only together with VQ_FILE_WRITE; by itself it adds no access.
DWORD desired_access(uint32_t access) {
  DWORD desired = 0;
  if (access & VQ_FILE_READ) desired |= GENERIC_READ;
  // Append-only data access makes every write land at the end, also when other
  // processes append to the same file meanwhile.
  if (access & VQ_FILE_WRITE) desired |= (access & VQ_FILE_APPEND) ? FILE_APPEND_DATA : GENERIC_WRITE;
  return desired;
}

}  // namespace

VQRESULT VQFileOpen(const char16_t* path, uint32_t access, uint32_t permission, VQHANDLE* file) {
  return guarded([&]() -> VQRESULT {
    // Reset before the argument checks, so a failure leaves VQ_NO_HANDLE and not the caller's old
    // value.
    if (file) *file = VQ_NO_HANDLE;
    if (!path || !file) return E_INVALIDARG;
    HANDLE handle = wide_api().CreateFileW(path, desired_access(access),
                                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                      creation_disposition(access), FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) throw_last_error();
    *file = handle;
    return 0;
  });
}

VQRESULT VQFileClose(VQHANDLE file) {
  return guarded([&]() -> VQRESULT {
    if (is_no_handle(file)) return E_HANDLE;
    if (!CloseHandle(file)) throw_last_error();
    return 0;
  });
}

VQRESULT VQFileDelete(const char16_t* path) {
  return guarded([&]() -> VQRESULT {
    if (!path) return E_INVALIDARG;
    if (!wide_api().DeleteFileW(path)) throw_last_error();
    return 0;
  });
}

VQRESULT VQDirOpen(const char16_t* path, VQHANDLE* directory) {
  return guarded([&]() -> VQRESULT {
    if (directory) *directory = VQ_NO_HANDLE;
    if (!path || !directory) return E_INVALIDARG;
    auto find_first = wide_api().FindFirstFileW;
    // The attributes must be checked before the search: below, ERROR_FILE_NOT_FOUND is accepted as
    // an empty root, which is only right once the path is known to be a directory.
    DWORD attributes = GetFileAttributesW(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) throw_last_error();
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return VQ_E_NOT_FOUND;

    std::u16string pattern(path);
    // "C:\logs" becomes "C:\logs\*", while "C:\logs\" just gains the star. After a colon no
    // separator is added, because "C:" and "C:\" are different places on Windows.
    if (!pattern.empty() && pattern.back() != u'\\' && pattern.back() != u'/' && pattern.back() != u':')
      pattern += u'\\';
    pattern += u'*';
    WIN32_FIND_DATAW entry;
    HANDLE search = find_first(pattern.c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_NOT_FOUND) throw_last_error();
    std::shared_ptr<DirectoryListing> listing;
    try {
      listing = std::make_shared<DirectoryListing>(search);
    } catch (...) {
      // No listing owns the search yet when its allocation fails, so it is closed by hand here.
      if (search != INVALID_HANDLE_VALUE) FindClose(search);
      throw;
    }
    // From here the listing owns the search, also when the table cannot take it.
    HANDLE handle = vqwin::HandleTable::instance().insert(std::move(listing));
    if (!handle) throw_last_error();
    *directory = handle;
    return 0;
  });
}

VQRESULT VQDirClose(VQHANDLE directory) {
  return guarded([&]() -> VQRESULT {
    if (is_no_handle(directory)) return E_HANDLE;
    // The typed lookup turns away handles of other kinds, such as an open file, before CloseHandle
    // could close them.
    if (!vqwin::HandleTable::instance().get<DirectoryListing>(directory)) return E_HANDLE;
    if (!CloseHandle(directory)) throw_last_error();
    return 0;
  });
}

VQRESULT VQDirCreate(const char16_t* path, uint32_t reserved) {
  return guarded([&]() -> VQRESULT {
    if (!path) return E_INVALIDARG;
    // Makes the last path component only, so the parent must already exist. `reserved` has no
    // effect.
    if (!wide_api().CreateDirectoryW(path, nullptr)) throw_last_error();
    return 0;
  });
}
