// TDataModule: a non-visual container of components, listed in Screen()'s data modules
// while it lives. Not synchronised.
#pragma once

#include "platform/vcl/classes/component.h"

namespace vcl {

class TDataModule : public TComponent {
 public:
  using inherited = TComponent;

  void Create(TComponent* owner);
  void Destroy() override;
};

}  // namespace vcl
