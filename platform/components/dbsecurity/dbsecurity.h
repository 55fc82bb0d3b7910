// "Velqor.DatabaseCSIProxyCreator" and "Velqor.DatabaseCSIManager": stand-ins of the
// outside database security components that the record-access library logs in and
// checks accesses through. Their interfaces (slot numbers count the three IVQUnknown
// slots; the slots the library does not call answer E_NOTIMPL), interface identifiers
// as the library asks for them, and our class identifiers.
//
// The manager answers as KORDB_ROOT/csi/script.ini says (security_script.h) and logs
// every call to KORDB_ROOT/csi/calls.log, never a password. Nothing registers these
// components by default, so the library finds them absent unless a test registers
// them. Thread-safe.
#pragma once

#include <cstdint>

#include "classlib/unknown.h"

namespace velqor::dbsecurity {

inline constexpr char16_t kProxyCreatorProgId[] = u"Velqor.DatabaseCSIProxyCreator";
inline constexpr char16_t kManagerProgId[] = u"Velqor.DatabaseCSIManager";

// {14D81857-A869-45D7-BA91-14E2DD319382}
inline constexpr IID IID_IDbCsiProxyCreator = {
    0x14D81857, 0xA869, 0x45D7, {0xBA, 0x91, 0x14, 0xE2, 0xDD, 0x31, 0x93, 0x82}};
// {DD8E8720-81ED-4546-BE02-888BA6E298F2}
inline constexpr IID IID_IDbCsiManager = {0xDD8E8720, 0x81ED, 0x4546, {0xBE, 0x02, 0x88, 0x8B, 0xA6, 0xE2, 0x98, 0xF2}};
// {C608DFBB-F79C-47D6-BA7A-3E2011A54662}
inline constexpr IID IID_IDbCsiManagerSecond = {
    0xC608DFBB, 0xF79C, 0x47D6, {0xBA, 0x7A, 0x3E, 0x20, 0x11, 0xA5, 0x46, 0x62}};

// {5C2A9E41-7B3D-4A6F-9E18-2D4C6B8A0F71}
inline constexpr CLSID CLSID_DbCsiProxyCreator = {
    0x5C2A9E41, 0x7B3D, 0x4A6F, {0x9E, 0x18, 0x2D, 0x4C, 0x6B, 0x8A, 0x0F, 0x71}};
// {5C2A9E42-7B3D-4A6F-9E18-2D4C6B8A0F71}
inline constexpr CLSID CLSID_DbCsiManager = {0x5C2A9E42, 0x7B3D, 0x4A6F, {0x9E, 0x18, 0x2D, 0x4C, 0x6B, 0x8A, 0x0F, 0x71}};

// What a refused login answers (a refused check answers its scripted result).
inline constexpr HRESULT kLoginRefused = static_cast<HRESULT>(0x80531389);

struct IDbCsiProxyCreator : IVQUnknown {
  // Slot 3: a new context object (its properties name the server to work on).
  virtual HRESULT CreateContext(IVQUnknown** context) = 0;
  virtual HRESULT Reserved4() = 0;
  // Slot 5: sets a property of a context made by slot 3.
  virtual HRESULT SetContextProperty(IVQUnknown* context, const char16_t* name, const char16_t* value) = 0;
  virtual HRESULT Reserved6() = 0;
  virtual HRESULT Reserved7() = 0;
  // Slot 8: creates the component of `progId` for the context's server (this computer
  // only) and answers `iid` from it.
  virtual HRESULT CreateComponent(const char16_t* progId, int32_t zero, const IID* iid, void** out,
                                  IVQUnknown* context) = 0;

 protected:
  ~IDbCsiProxyCreator() = default;
};

struct IDbCsiManager : IVQUnknown {
  // Slot 3: a login handle for a scripted (database, user, password), else kLoginRefused.
  virtual HRESULT Login(const char16_t* database, const char16_t* user, const char16_t* password, int32_t a,
                        int32_t b, int32_t c, uint64_t* handle) = 0;
  virtual HRESULT Reserved4() = 0;
  virtual HRESULT Reserved5() = 0;
  virtual HRESULT Reserved6() = 0;
  // Slot 7: ends the login.
  virtual HRESULT Logout(uint64_t handle) = 0;
  virtual HRESULT Reserved8() = 0;
  // Slot 9: 0, or the scripted result of a refused (object, item, mode); E_INVALIDARG
  // for a handle that is no login.
  virtual HRESULT CheckAccess(uint64_t handle, int32_t kind, int32_t objectId, int32_t itemId, uint32_t mode) = 0;

 protected:
  ~IDbCsiManager() = default;
};

}  // namespace velqor::dbsecurity
