// The toolkit's forms of the decoded pictures (see picture.h); for the layer's toolkit
// side only.
#pragma once

#include <memory>
#include <span>
#include <vector>

#include "platform/mfc/picture.h"

#include <wx/bitmap.h>
#include <wx/image.h>

namespace vqmfc {

class Picture {
 public:
  wxImage image;
  // The screen form, made on first use on the toolkit's thread (it needs the display).
  const wxBitmap& bitmap() const {
    if (!bitmap_.IsOk()) bitmap_ = wxBitmap(image);
    return bitmap_;
  }

 private:
  mutable wxBitmap bitmap_;
};

// The frames of a GIF, each composed over the ones before, and how long each shows.
class Animation {
 public:
  std::vector<wxImage> frames;
  std::vector<long> delays_ms;
};

// The decoders behind resource_picture and resource_animation; null for bytes that do
// not decode.
std::unique_ptr<Picture> decode_png(std::span<const unsigned char> bytes);
std::unique_ptr<Animation> decode_gif(std::span<const unsigned char> bytes);

inline const Picture* picture_of(HICON icon) { return reinterpret_cast<const Picture*>(icon); }
inline const Picture* picture_of(HBITMAP bitmap) { return reinterpret_cast<const Picture*>(bitmap); }

}  // namespace vqmfc
