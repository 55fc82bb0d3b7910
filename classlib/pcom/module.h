// vq::pcom::Module: a component module: its class table, its lock count and the lock
// that makes each class factory once.
//
// The lock count is the number of the module's objects alive with at least one
// reference, plus server locks and client references to its class factories; it
// changes only by atomic increment and decrement (AddRef, Release), from any thread,
// without blocking. The class table is the library's static array (not owned); the
// module owns the cached factory of each row from its first request until the module
// goes. A module lives as long as its library (a static object).
//
// Thread-safe. GetClassObject blocks on the module lock ("vq::pcom::Module::m_lock")
// while another thread makes the same table's first factory; registration blocks
// while another process writes the registry. Component-style operations answer
// result codes and never throw.
#pragma once

#include <atomic>
#include <cstdint>

#include "classlib/pcom/class_data.h"
#include "classlib/sync/mutex.h"
#include "classlib/vqcl_api.h"
#include "platform/win32/win_types.h"

namespace vq::pcom {

class VQCL_API Module {
 public:
  // `classTable` may be null: a module that serves no class.
  explicit Module(ClassData* classTable = nullptr);
  // Releases every cached factory of the table.
  virtual ~Module();
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  // S_FALSE while the lock count is not 0 or a thread started by the class library's
  // vq::exec::Thread still runs (its code must stay mapped), else S_OK.
  virtual HRESULT CanUnloadNow();
  // The class factory of `clsid` asked for `iid`: E_POINTER for a null `object`;
  // CLASS_E_CLASSNOTAVAILABLE when no row serves the class; else the answer of the
  // row that serves it (E_NOINTERFACE when its factory lacks `iid`).
  virtual HRESULT GetClassObject(const CLSID& clsid, const IID& iid, void** object);
  // Registers every class of the table with `modulePath` as its server, in table
  // order; the first failure ends the run with its code (what was written stays).
  // E_POINTER for a null path.
  virtual HRESULT RegisterServer(const char16_t* modulePath);
  // Deletes every class's keys, in table order; the first failure ends the run.
  virtual HRESULT UnregisterServer();
  // Writes the keys of one class under the classes root, each as the key's default
  // value: progid = description and progid\CLSID = clsid (when there is a program
  // identifier); CLSID\{clsid} = progid and, with a program identifier,
  // CLSID\{clsid}\ProgID = progid; with a version-independent identifier vip also
  // vip = description, vip\CLSID = clsid, vip\CurVer = progid and
  // CLSID\{clsid}\VersionIndependentProgID = vip. An empty text counts as none.
  virtual HRESULT RegisterClass(const ClassData* row, const char16_t* modulePath);
  // Deletes the keys progid, CLSID\{clsid} and vip with all below them; the first
  // deletion that fails ends it with its code.
  virtual HRESULT UnregisterClass(const ClassData* row);
  // The row's factory asked for `iid`, made on first use under the module lock:
  // CLASS_E_CLASSNOTAVAILABLE when `clsid` is not the row's, else the factory
  // creator's failure or the factory's QueryInterface.
  virtual HRESULT GetClassObjectFromEntry(const CLSID& clsid, const IID& iid, void** object, ClassData* row);

  // Non-virtual on purpose: objects of any module reach the count the same way.
  int32_t AddRef() { return m_lockCount.fetch_add(1, std::memory_order_relaxed) + 1; }
  int32_t Release() { return m_lockCount.fetch_sub(1, std::memory_order_acq_rel) - 1; }
  int32_t getLockCount() const { return m_lockCount.load(std::memory_order_acquire); }

  // Registers the table with the file name of the loaded library `module` as the
  // server path; E_FAIL when the platform cannot tell that name whole.
  HRESULT RegisterServer(HMODULE module);

  ClassData* getClassTable() const { return m_classTable; }

 protected:
  ClassData* m_classTable;
  std::atomic<int32_t> m_lockCount{0};
  sync::Mutex m_lock;  // serialises the first creation of each row's factory
};

}  // namespace vq::pcom
