/*
 * Runs an object's destruction steps while it is still whole, then deletes it, and names objects
 * by their dynamic type.
 */
#include "platform/vcl/classes/object.h"

#include <typeinfo>

#include "platform/vcl/rtl/type_name.h"

namespace vcl {

TObject::~TObject() = default;

String TObject::ClassName() const { return UnqualifiedTypeName(typeid(*this)); }

void Free(TObject* object) {
  if (object == nullptr) return;
  object->BeforeDestruction();
  object->Destroy();
  delete object;
}

}  // namespace vcl
