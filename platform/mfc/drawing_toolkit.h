// The toolkit's side of a CDC (see drawing.h).
#pragma once

#include <memory>

#include "platform/mfc/drawing.h"

#include <wx/dc.h>
#include <wx/dcmemory.h>
#include <wx/font.h>

namespace vqmfc {

struct DrawTarget {
  std::unique_ptr<wxDC> dc;
};

}  // namespace vqmfc

struct CFont::Data {
  wxFont font;
};
