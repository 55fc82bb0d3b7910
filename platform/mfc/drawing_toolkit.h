// The toolkit's side of a CDC (see drawing.h).
#pragma once

#include <memory>

#include "platform/mfc/drawing.h"

#include <wx/dc.h>
#include <wx/dcmemory.h>
#include <wx/font.h>

namespace vqmfc {

// The context drawn on: one of the layer's own (`owned`), or one the toolkit lends for
// a paint that it runs (a grid's cell frame), which must outlive the CDC.
struct DrawTarget {
  std::unique_ptr<wxDC> owned;
  wxDC* dc = nullptr;

  void own(std::unique_ptr<wxDC> context) {
    owned = std::move(context);
    dc = owned.get();
  }
};

}  // namespace vqmfc

struct CFont::Data {
  wxFont font;
};
