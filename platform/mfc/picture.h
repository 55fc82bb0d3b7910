// Pictures of the resource module: bitmaps and icons (PNG) and animations (GIF),
// decoded once per module and id and kept while the process runs, so their handles
// (HBITMAP, HICON) stay valid as Windows' shared resources do.
//
// A module whose pictures were taken stays loaded (modules are never unloaded while
// the program runs). The decoded forms are the toolkit's, declared only in picture_toolkit.h. Bytes that
// do not decode answer null. Thread-safe.
#pragma once

#include <span>

#include "platform/mfc/afx_types.h"
#include "platform/mfc/resource_module_abi.h"

namespace vqmfc {

class Picture;
class Animation;

const Picture* resource_picture(HINSTANCE module, VqResBinaryKind kind, int id);
const Animation* resource_animation(HINSTANCE module, int id);

struct PictureSize {
  int width;
  int height;
};
PictureSize picture_size(const Picture& picture);
// The colour of one pixel, as a Windows colour value.
COLORREF picture_pixel(const Picture& picture, int x, int y);
int animation_frame_count(const Animation& animation);

}  // namespace vqmfc

// The icon `name` (MAKEINTRESOURCE(id)) of the module; null when it has none or its
// bytes do not decode.
HICON LoadIcon(HINSTANCE module, LPCTSTR name);

// A bitmap of the resource module (CBitmap::LoadBitmap), remembered with its id.
class CBitmap {
 public:
  // FALSE, and no bitmap, when the module has no bitmap `id` or it does not decode.
  BOOL LoadBitmap(UINT id);
  HBITMAP GetSafeHandle() const { return reinterpret_cast<HBITMAP>(const_cast<vqmfc::Picture*>(picture_)); }
  operator HBITMAP() const { return GetSafeHandle(); }
  UINT ResourceId() const { return id_; }
  const vqmfc::Picture* Picture() const { return picture_; }

 private:
  const vqmfc::Picture* picture_ = nullptr;
  UINT id_ = 0;
};
