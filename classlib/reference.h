// vq::Reference<T>: a counted smart pointer holding one reference to an object or
// interface, or null.
//
// Taking a pointer calls its AddRef, dropping it calls Release; assignment adds the
// new reference before releasing the old one, so self-assignment is safe. One
// Reference is not safe for concurrent writes; distinct References to one object may
// be used from any thread (the counts are atomic). Never blocks, except in what the
// held object's Release does.
#pragma once

#include <cstddef>
#include <type_traits>
#include <utility>

namespace vq {

template <class T>
class Reference {
 public:
  Reference() noexcept = default;
  Reference(std::nullptr_t) noexcept {}
  Reference(T* pointer) noexcept : m_pointer(pointer) {
    if (m_pointer) m_pointer->AddRef();
  }
  Reference(const Reference& other) noexcept : Reference(other.m_pointer) {}
  Reference(Reference&& other) noexcept : m_pointer(std::exchange(other.m_pointer, nullptr)) {}
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  Reference(const Reference<U>& other) noexcept : Reference(static_cast<T*>(other.get())) {}
  ~Reference() {
    if (m_pointer) m_pointer->Release();
  }

  Reference& operator=(T* pointer) noexcept {
    if (pointer) pointer->AddRef();
    T* old = std::exchange(m_pointer, pointer);
    if (old) old->Release();
    return *this;
  }
  Reference& operator=(const Reference& other) noexcept { return *this = other.m_pointer; }
  Reference& operator=(Reference&& other) noexcept {
    if (this != &other) {
      T* old = std::exchange(m_pointer, std::exchange(other.m_pointer, nullptr));
      if (old) old->Release();
    }
    return *this;
  }
  Reference& operator=(std::nullptr_t) noexcept {
    reset();
    return *this;
  }

  T* get() const noexcept { return m_pointer; }
  T* operator->() const noexcept { return m_pointer; }
  T& operator*() const noexcept { return *m_pointer; }
  explicit operator bool() const noexcept { return m_pointer != nullptr; }

  // Drops the reference held.
  void reset() noexcept {
    if (T* old = std::exchange(m_pointer, nullptr)) old->Release();
  }
  // Takes over a reference the caller already owns (no AddRef).
  void attach(T* pointer) noexcept {
    T* old = std::exchange(m_pointer, pointer);
    if (old) old->Release();
  }
  // Hands the held reference to the caller (no Release).
  T* detach() noexcept { return std::exchange(m_pointer, nullptr); }
  // For out parameters (QueryInterface and the like): drops the reference held and
  // gives the slot, which the callee fills with a reference it added.
  T** put() noexcept {
    reset();
    return &m_pointer;
  }
  void** putVoid() noexcept { return reinterpret_cast<void**>(put()); }

  friend bool operator==(const Reference& a, const Reference& b) noexcept { return a.m_pointer == b.m_pointer; }
  friend bool operator==(const Reference& a, const T* b) noexcept { return a.m_pointer == b; }
  friend bool operator==(const Reference& a, std::nullptr_t) noexcept { return a.m_pointer == nullptr; }

 private:
  T* m_pointer = nullptr;
};

}  // namespace vq
