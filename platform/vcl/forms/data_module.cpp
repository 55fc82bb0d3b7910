/*
 * Lists the module with Screen() once its base is created, and unlists it before the base is torn
 * down.
 */
#include "platform/vcl/forms/data_module.h"

#include "platform/vcl/forms/screen.h"

namespace vcl {

void TDataModule::Create(TComponent* owner) {
  inherited::Create(owner);
  Screen()->AddDataModule(this);
}

void TDataModule::Destroy() {
  Screen()->RemoveDataModule(this);
  inherited::Destroy();
}

}  // namespace vcl
