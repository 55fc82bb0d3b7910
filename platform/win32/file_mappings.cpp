/*
 * Implements the Win32 file mapping calls on top of Linux shared-memory descriptors. A create or
 * open yields a FileMapping that owns a descriptor, made by memfd_create when unnamed and by the
 * root's shared table when named. MapViewOfFile maps that descriptor and records the view by its
 * base address together with a reference to the mapping; UnmapViewOfFile looks the address up and
 * drops the reference. A mapping therefore lives until its last handle and its last view in this
 * process are gone.
 */
#include "platform/win32/file_mappings.h"

#include <sys/mman.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/win32/api_barrier.h"
#include "platform/win32/handle_table.h"
#include "platform/win32/kernel_object.h"
#include "platform/win32/named_objects.h"
#include "platform/win32/shared_namespace.h"
#include "platform/win32/utf.h"

namespace vqwin {

namespace {

// A mapping as this process holds it: the segment's descriptor and size, and (named) one
// reference in the shared table for as long as the object lives here.
class FileMapping final : public KernelObject, public NamedObject {
 public:
  FileMapping(std::shared_ptr<SharedNamespace> table, SharedNamespace::ObjectRef ref, int fd, uint64_t size)
      : table_(std::move(table)), ref_(ref), fd_(fd), size_(size) {}
  // Runs when the last handle or view lets go. The table is held by a shared pointer, so it is
  // still there to take the reference back even if the current root has changed since.
  ~FileMapping() override {
    ::close(fd_);
    if (table_) table_->close(ref_);
  }
  // A copy would close the same descriptor and give back the same table reference twice.
  FileMapping(const FileMapping&) = delete;
  FileMapping& operator=(const FileMapping&) = delete;

  int fd() const { return fd_; }
  uint64_t size() const { return size_; }

 private:
  const std::shared_ptr<SharedNamespace> table_;  // null: unnamed
  const SharedNamespace::ObjectRef ref_;
  const int fd_;
  const uint64_t size_;
};

// The process's views: each keeps its mapping alive until it is unmapped.
struct Views {
  std::mutex mutex;
  // The key is the exact base address and the value holds the mapping and the view's length, which
  // munmap needs and the caller does not pass.
  std::map<const void*, std::pair<std::shared_ptr<FileMapping>, size_t>> by_base;  // guarded by mutex
};

Views& views() {
  static Views* views = new Views;  // never destroyed: views may outlive statics
  return *views;
}

// Running out of memory, space or descriptors becomes ERROR_NOT_ENOUGH_MEMORY; every other errno
// becomes ERROR_ACCESS_DENIED.
DWORD error_from_errno(int error) {
  return error == ENOMEM || error == ENOSPC || error == EMFILE || error == ENFILE ? ERROR_NOT_ENOUGH_MEMORY
                                                                                  : ERROR_ACCESS_DENIED;
}

std::shared_ptr<KernelObject> unnamed_mapping(uint64_t size) {
  int fd = memfd_create("vqwin-mapping", MFD_CLOEXEC);
  if (fd >= 0 && ftruncate(fd, static_cast<off_t>(size)) != 0) {
    ::close(fd);
    fd = -1;
  }
  if (fd < 0) {
    SetLastError(error_from_errno(errno));
    return nullptr;
  }
  return std::make_shared<FileMapping>(nullptr, SharedNamespace::ObjectRef{}, fd, size);
}

// This process's view of the named mapping in the current root's shared table, which the
// maker creates there (size > 0) or opens (size 0).
NamedObjects::Maker shared_mapping(uint64_t size) {
  // Captures the size by value, because the maker runs after this function has returned. The root
  // is looked up when it runs.
  return [=](std::u16string_view name, bool& existed) -> std::shared_ptr<KernelObject> {
    auto table = SharedNamespace::for_current_root();
    if (!table) return nullptr;
    SharedNamespace::ObjectRef ref;
    uint64_t actual = 0;
    // `actual` is the segment's real size, which can differ from the request: asking for 8192
    // bytes under a name that already holds 4096 gives an object of 4096, and views are checked
    // against that.
    int fd = size > 0 ? table->create_mapping(name, size, ref, existed, actual) : table->open_mapping(name, ref, actual);
    if (fd < 0) return nullptr;
    return std::make_shared<FileMapping>(std::move(table), ref, fd, actual);
  };
}

}  // namespace

}  // namespace vqwin

HANDLE CreateFileMappingW(HANDLE file, LPSECURITY_ATTRIBUTES, DWORD protect, DWORD size_high, DWORD size_low,
                          LPCWSTR name) {
  return vqwin::api_barrier<HANDLE>(nullptr, [&]() -> HANDLE {
    if (file != INVALID_HANDLE_VALUE || size_high != 0) {
      SetLastError(ERROR_NOT_SUPPORTED);
      return nullptr;
    }
    // Refusing size 0 here also keeps it free as the sign for "open" in shared_mapping().
    if (protect != PAGE_READWRITE || size_low == 0) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    return vqwin::create_named_object(
        name, vqwin::ObjectKind::mapping, true, [&] { return vqwin::unnamed_mapping(size_low); },
        vqwin::shared_mapping(size_low));
  });
}

HANDLE CreateFileMappingA(HANDLE file, LPSECURITY_ATTRIBUTES attributes, DWORD protect, DWORD size_high,
                          DWORD size_low, const char* name) {
  // A null name is passed on as null, since converting it would read through a null pointer.
  if (!name) return CreateFileMappingW(file, attributes, protect, size_high, size_low, nullptr);
  std::u16string wide = vqwin::to_utf16(name);
  return CreateFileMappingW(file, attributes, protect, size_high, size_low, wide.c_str());
}

HANDLE OpenFileMappingW(DWORD, BOOL, LPCWSTR name) {
  return vqwin::api_barrier<HANDLE>(nullptr, [&] {
    return vqwin::open_named_object(name, vqwin::ObjectKind::mapping, true, vqwin::shared_mapping(0));
  });
}

HANDLE OpenFileMappingA(DWORD access, BOOL inherit, const char* name) {
  if (!name) return OpenFileMappingW(access, inherit, nullptr);
  std::u16string wide = vqwin::to_utf16(name);
  return OpenFileMappingW(access, inherit, wide.c_str());
}

LPVOID MapViewOfFile(HANDLE mapping, DWORD desired_access, DWORD offset_high, DWORD offset_low, SIZE_T bytes) {
  return vqwin::api_barrier<LPVOID>(nullptr, [&]() -> LPVOID {
    auto object = vqwin::HandleTable::instance().get<vqwin::FileMapping>(mapping);
    if (!object) return nullptr;
    if (offset_high != 0 || offset_low != 0) {
      SetLastError(ERROR_NOT_SUPPORTED);
      return nullptr;
    }
    int protection = 0;
    // Write is tested first, so a request with both bits gets a writable view. Write access
    // includes reading, as the protection has both flags.
    if (desired_access & FILE_MAP_WRITE) {  // FILE_MAP_ALL_ACCESS holds it
      protection = PROT_READ | PROT_WRITE;
    } else if (desired_access & FILE_MAP_READ) {
      protection = PROT_READ;
    } else {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    // Zero is replaced before the range check, so it always fits. For a 4096-byte mapping, 0 and
    // 4096 map everything and 4097 is refused.
    if (bytes == 0) bytes = object->size();
    if (bytes > object->size()) {
      SetLastError(ERROR_ACCESS_DENIED);
      return nullptr;
    }
    // MAP_SHARED makes writes through one view visible in every other view of the same segment,
    // including those of other processes.
    void* base = mmap(nullptr, bytes, protection, MAP_SHARED, object->fd(), 0);
    if (base == MAP_FAILED) {
      SetLastError(vqwin::error_from_errno(errno));
      return nullptr;
    }
    vqwin::Views& views = vqwin::views();
    std::lock_guard lock(views.mutex);
    // From here the view keeps the mapping alive, even after the caller closes the handle.
    views.by_base[base] = {std::move(object), bytes};
    return base;
  });
}

BOOL UnmapViewOfFile(LPCVOID base) {
  return vqwin::api_barrier<BOOL>(FALSE, [&]() -> BOOL {
    std::shared_ptr<vqwin::FileMapping> mapping;  // dropped after the lock: it may be the last reference
    vqwin::Views& views = vqwin::views();
    std::lock_guard lock(views.mutex);
    // Only the base address itself matches; a pointer into the middle of a view is not found.
    auto it = views.by_base.find(base);
    if (it == views.by_base.end()) {
      SetLastError(ERROR_INVALID_ADDRESS);
      return FALSE;
    }
    // Unmapping and erasing happen under one lock. Once unmapped, the address can be given to a
    // new view in another thread, whose entry must wait until the old one is erased, or the erase
    // would remove the new entry.
    munmap(const_cast<void*>(base), it->second.second);
    mapping = std::move(it->second.first);
    views.by_base.erase(it);
    return TRUE;
  });
}
