/*
 * Serves the drivers' Zw registry calls from the machine's registry backend. An open or create
 * passes Refused, then Resolve, which turns object attributes into a backend key, then Insert,
 * which wraps a copy of that key in a reference-counted object and gives out its handle. Query and
 * set go the other way: KeyOfHandle turns the handle back into a key, the backend does the work,
 * and StatusOf maps its error number to an NTSTATUS. Injected failures come from one shared
 * counter, which the calls consult through Refused.
 */
#include "platform/ksim/system/kernel_registry.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "platform/ksim/core/kernel_context.h"
#include "platform/ksim/io/object_namespace.h"
#include "platform/ksim/system_threads.h"

namespace ksim {

namespace {

// Must stay in upper case, because StartsWithFolded folds only the text and not the prefix.
constexpr std::u16string_view kMachineRoot = u"\\REGISTRY\\MACHINE";
constexpr uint32_t kErrorFileNotFound = 2;
constexpr uint32_t kErrorAccessDenied = 5;
constexpr uint32_t kErrorKeyDeleted = 1018;
constexpr NTSTATUS STATUS_KEY_DELETED = NtStatus(0xC000017C);

struct KeyObject {
  // Must stay the first member: the code casts between ObjectHeader and KeyObject pointers.
  ObjectHeader header;
  // Owned by this object and deleted together with it.
  RegistryKey* key;
};

// Insert stores this in the header, to be run when the object's last reference goes.
void LastKeyReference(ObjectHeader* header) {
  auto* object = reinterpret_cast<KeyObject*>(header);
  delete object->key;
  delete object;
}

bool StartsWithFolded(std::u16string_view text, std::u16string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char16_t c = text[i];
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
    if (c != prefix[i]) return false;
  }
  return true;
}

}  // namespace

bool KernelRegistry::InjectedFailure() {
  int left = failures_.load(std::memory_order_relaxed);
  while (left > 0) {
    // A failed exchange loads the current count into `left`, and the loop checks again that
    // failures remain.
    if (failures_.compare_exchange_weak(left, left - 1, std::memory_order_relaxed)) return true;
  }
  return false;
}

// Errors not listed all become STATUS_UNSUCCESSFUL, so callers can't tell them apart.
NTSTATUS KernelRegistry::StatusOf(uint32_t error) {
  switch (error) {
    case 0:
      return STATUS_SUCCESS;
    case kErrorFileNotFound:
      return STATUS_OBJECT_NAME_NOT_FOUND;
    case kErrorAccessDenied:
      return STATUS_ACCESS_DENIED;
    case kErrorKeyDeleted:
      return STATUS_KEY_DELETED;
    default:
      return STATUS_UNSUCCESSFUL;
  }
}

NTSTATUS KernelRegistry::KeyOfHandle(HANDLE handle, RegistryKey& key) {
  KernelContext& kernel = Kernel();
  ObjectHeader* header = kernel.handles.Reference(handle);
  if (!header) return STATUS_INVALID_HANDLE;
  NTSTATUS status = STATUS_OBJECT_TYPE_MISMATCH;
  if (header->kind == ObjectKind::kKey) {
    // The key is copied out, so the caller's copy doesn't depend on the object once the reference
    // is dropped.
    key = *reinterpret_cast<KeyObject*>(header)->key;
    status = STATUS_SUCCESS;
  }
  // Reached for a wrong kind of object too, so that the reference taken above is given back on
  // both paths.
  DereferenceObject(kernel.verifier, header);
  return status;
}

NTSTATUS KernelRegistry::Resolve(POBJECT_ATTRIBUTES attributes, bool create, RegistryKey& key, bool* created) {
  if (!attributes || !attributes->ObjectName) return STATUS_INVALID_PARAMETER;
  std::u16string_view path = ObjectNamespace::View(attributes->ObjectName);
  RegistryKey base = RegistryBackend::Root();
  // With a root directory the name is relative to that key and goes to the backend as it is,
  // without the prefix check.
  if (attributes->RootDirectory) {
    const NTSTATUS status = KeyOfHandle(attributes->RootDirectory, base);
    if (!NT_SUCCESS(status)) return status;
  } else {
    if (!StartsWithFolded(path, kMachineRoot)) return STATUS_OBJECT_PATH_NOT_FOUND;
    path.remove_prefix(kMachineRoot.size());
    // "\Registry\Machine\System" leaves "\System" and passes, while "\Registry\MachineX" leaves
    // "X" and is refused here. The bare root leaves an empty path.
    if (!path.empty() && path.front() != u'\\') return STATUS_OBJECT_PATH_NOT_FOUND;
  }
  bool made = false;
  const uint32_t error = create ? backend.Create(base, path, key, made) : backend.Open(base, path, key);
  // The early returns above don't write `created`, so callers set it beforehand.
  if (created) *created = made;
  return StatusOf(error);
}

NTSTATUS KernelRegistry::Insert(const RegistryKey& key, PHANDLE handle) {
  auto* object = new (std::nothrow) KeyObject{};
  if (!object) return STATUS_INSUFFICIENT_RESOURCES;
  object->key = new (std::nothrow) RegistryKey(key);
  // Without the key the object is of no use, and no handle refers to it yet, so it is deleted here
  // directly.
  if (!object->key) {
    delete object;
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  // KeyOfHandle goes by this kind before it casts, so it must be set before the handle exists.
  object->header.kind = ObjectKind::kKey;
  object->header.last_reference = LastKeyReference;
  *handle = Kernel().handles.Insert(&object->header);
  return STATUS_SUCCESS;
}

}  // namespace ksim

namespace {

// The common start of every registry call: the IRQL check and injected failures.
bool Refused(ksim::KernelContext& kernel, const char* call) {
  // The check's outcome doesn't stop the call; only an injected failure makes this answer true.
  kernel.verifier.RecordAbove(PASSIVE_LEVEL, call);
  return kernel.registry.InjectedFailure();
}

NTSTATUS OpenOrCreate(PHANDLE key, POBJECT_ATTRIBUTES attributes, bool create, PULONG disposition,
                      const char* call) {
  ksim::KernelContext& kernel = ksim::Kernel();
  if (!key) return STATUS_INVALID_PARAMETER;
  *key = nullptr;
  // The caller's handle is already null here, so a failure from this point on leaves it null.
  if (Refused(kernel, call)) return STATUS_INSUFFICIENT_RESOURCES;
  ksim::RegistryKey found;
  bool created = false;
  const NTSTATUS status = kernel.registry.Resolve(attributes, create, found, &created);
  if (!NT_SUCCESS(status)) return status;
  if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  return kernel.registry.Insert(found, key);
}

}  // namespace

// The access mask is ignored: a handle opened for reading can also set values.
NTSTATUS ZwOpenKey(PHANDLE key, ACCESS_MASK, POBJECT_ATTRIBUTES attributes) {
  return OpenOrCreate(key, attributes, false, nullptr, "ZwOpenKey");
}

// Besides the access mask, the title index, class and options are ignored.
NTSTATUS ZwCreateKey(PHANDLE key, ACCESS_MASK, POBJECT_ATTRIBUTES attributes, ULONG, PUNICODE_STRING, ULONG,
                     PULONG disposition) {
  return OpenOrCreate(key, attributes, true, disposition, "ZwCreateKey");
}

NTSTATUS ZwQueryValueKey(HANDLE key, PUNICODE_STRING value_name, KEY_VALUE_INFORMATION_CLASS information_class,
                         PVOID information, ULONG length, PULONG result_length) {
  ksim::KernelContext& kernel = ksim::Kernel();
  if (Refused(kernel, "ZwQueryValueKey")) return STATUS_INSUFFICIENT_RESOURCES;
  if (information_class != KeyValuePartialInformation) return STATUS_INVALID_PARAMETER;
  // A null buffer is allowed with length 0, which lets a caller ask for the needed size first.
  if (!result_length || (length && !information)) return STATUS_INVALID_PARAMETER;
  ksim::RegistryKey found;
  NTSTATUS status = kernel.registry.KeyOfHandle(key, found);
  if (!NT_SUCCESS(status)) return status;
  uint32_t type = 0;
  std::vector<uint8_t> data;
  status = ksim::KernelRegistry::StatusOf(
      kernel.registry.backend.Query(found, ksim::ObjectNamespace::View(value_name), type, data));
  if (!NT_SUCCESS(status)) return status;
  constexpr ULONG head = offsetof(KEY_VALUE_PARTIAL_INFORMATION, Data);
  // Added in 64 bits so that the sum can't wrap. It is stored before the length checks, so a
  // caller whose buffer is too small still learns the size.
  const uint64_t needed = head + static_cast<uint64_t>(data.size());
  *result_length = static_cast<ULONG>(std::min<uint64_t>(needed, 0xFFFFFFFFu));
  if (length < head) return STATUS_BUFFER_TOO_SMALL;
  auto* answer = static_cast<PKEY_VALUE_PARTIAL_INFORMATION>(information);
  answer->TitleIndex = 0;
  answer->Type = type;
  answer->DataLength = static_cast<ULONG>(data.size());
  // By now the head is filled in, so type and data length are valid although no data is copied.
  // For a 4-byte value needing 16 bytes, a length of 12 to 15 ends here and a length below 12
  // ended above.
  if (length < needed) return STATUS_BUFFER_OVERFLOW;
  // An empty vector's data pointer may be null, which memcpy must not be given.
  if (!data.empty()) std::memcpy(answer->Data, data.data(), data.size());
  return STATUS_SUCCESS;
}

NTSTATUS ZwSetValueKey(HANDLE key, PUNICODE_STRING value_name, ULONG, ULONG type, PVOID data, ULONG data_size) {
  ksim::KernelContext& kernel = ksim::Kernel();
  if (Refused(kernel, "ZwSetValueKey")) return STATUS_INSUFFICIENT_RESOURCES;
  // Null data is accepted with size 0, which stores an empty value.
  if (data_size && !data) return STATUS_INVALID_PARAMETER;
  ksim::RegistryKey found;
  const NTSTATUS status = kernel.registry.KeyOfHandle(key, found);
  if (!NT_SUCCESS(status)) return status;
  return ksim::KernelRegistry::StatusOf(kernel.registry.backend.Set(
      found, ksim::ObjectNamespace::View(value_name), type, static_cast<const uint8_t*>(data), data_size));
}
