#include "platform/mfc/picture.h"

#include <map>
#include <optional>
#include <memory>
#include <mutex>
#include <tuple>

#include "platform/mfc/app_state.h"
#include "platform/mfc/gif_decoder.h"
#include "platform/mfc/picture_toolkit.h"
#include "platform/mfc/resource_table.h"

#include <wx/imagpng.h>
#include <wx/log.h>
#include <wx/mstream.h>

namespace vqmfc {

std::unique_ptr<Picture> decode_png(std::span<const unsigned char> bytes) {
  if (bytes.empty()) return nullptr;
  wxLogNull quiet;  // a bad picture answers null; the toolkit need not say why
  wxMemoryInputStream in(bytes.data(), bytes.size());
  // A handler of our own rather than the toolkit's registry, which needs the toolkit
  // started and stopped around it.
  wxPNGHandler png;
  auto p = std::make_unique<Picture>();
  if (!png.LoadFile(&p->image, in, false) || !p->image.IsOk()) return nullptr;
  return p;
}

std::unique_ptr<Animation> decode_gif(std::span<const unsigned char> bytes) {
  std::optional<GifAnimation> gif = decode_gif_animation(bytes);
  if (!gif) return nullptr;
  auto a = std::make_unique<Animation>();
  for (const GifAnimation::Frame& f : gif->frames) {
    wxImage image(gif->width, gif->height);
    image.InitAlpha();
    for (int y = 0; y < gif->height; ++y)
      for (int x = 0; x < gif->width; ++x) {
        uint32_t p = f.rgba[static_cast<size_t>(y) * static_cast<size_t>(gif->width) + static_cast<size_t>(x)];
        image.SetRGB(x, y, p & 0xFF, (p >> 8) & 0xFF, (p >> 16) & 0xFF);
        image.SetAlpha(x, y, static_cast<unsigned char>(p >> 24));
      }
    a->frames.push_back(image);
    // A delay of 0 would spin; browsers show such a frame for 100 ms too.
    a->delays_ms.push_back(f.delay_ms > 0 ? f.delay_ms : 100);
  }
  return a;
}

namespace {

// Decoded resources of every module, by module, kind and id; null where none decoded.
template <class T>
class Cache {
 public:
  template <class Decode>
  const T* get(HINSTANCE module, VqResBinaryKind kind, int id, Decode decode) {
    std::lock_guard lock(mutex_);
    auto key = std::tuple(module, kind, id);
    auto it = items_.find(key);
    if (it == items_.end()) it = items_.emplace(key, decode(find_binary(module, kind, id))).first;
    return it->second.get();
  }

 private:
  std::mutex mutex_;
  std::map<std::tuple<HINSTANCE, VqResBinaryKind, int>, std::unique_ptr<T>> items_;  // guarded by mutex_
};

template <class T>
Cache<T>& cache() {
  static auto* c = new Cache<T>;  // never destroyed: handles stay valid to the end
  return *c;
}

}  // namespace

const Picture* resource_picture(HINSTANCE module, VqResBinaryKind kind, int id) {
  return cache<Picture>().get(module, kind, id, decode_png);
}

const Animation* resource_animation(HINSTANCE module, int id) {
  return cache<Animation>().get(module, VQRES_ANIMATION_GIF, id, decode_gif);
}

PictureSize picture_size(const Picture& picture) { return {picture.image.GetWidth(), picture.image.GetHeight()}; }

COLORREF picture_pixel(const Picture& picture, int x, int y) {
  const wxImage& i = picture.image;
  return RGB(i.GetRed(x, y), i.GetGreen(x, y), i.GetBlue(x, y));
}

int animation_frame_count(const Animation& animation) {
  return static_cast<int>(animation.frames.size());
}

}  // namespace vqmfc

HICON LoadIcon(HINSTANCE module, LPCTSTR name) {
  if (!IS_INTRESOURCE(name)) return nullptr;
  const vqmfc::Picture* p = vqmfc::resource_picture(module, VQRES_ICON, static_cast<int>(reinterpret_cast<uintptr_t>(name)));
  return reinterpret_cast<HICON>(const_cast<vqmfc::Picture*>(p));
}

BOOL CBitmap::LoadBitmap(UINT id) {
  picture_ = vqmfc::resource_picture(AfxGetResourceHandle(), VQRES_BITMAP, static_cast<int>(id));
  id_ = picture_ ? id : 0;
  return picture_ != nullptr;
}
