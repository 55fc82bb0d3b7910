/*
 * Maps device names and links to device objects. Names are folded before they are stored or looked
 * up, and the prefixes that mean a link are rewritten to one form, so their different spellings
 * find the same key. Resolving a path tries the longest matching device name first, then the
 * longest link, whose target becomes the next path to try. One lock covers both maps, and device
 * pointers are held without ownership.
 */
#include "platform/ksim/io/object_namespace.h"

#include <array>

#include "platform/ksim/status_values.h"

namespace ksim {

namespace {

// Names fold A-Z only, as the kernel's case-insensitive comparisons do.
std::u16string Fold(std::u16string_view name) {
  std::u16string folded(name);
  for (char16_t& c : folded) {
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  }
  return folded;
}

constexpr std::u16string_view kDosDevices = u"\\DOSDEVICES\\";
constexpr int kMaxLinkDepth = 8;

// The link form of a path that names one ("\\.\X", "\??\X", "\DosDevices\X"), folded.
bool LinkForm(const std::u16string& folded, std::u16string& link) {
  constexpr std::array<std::u16string_view, 3> prefixes{u"\\\\.\\", u"\\??\\", kDosDevices};
  for (std::u16string_view prefix : prefixes) {
    if (folded.starts_with(prefix)) {
      link = std::u16string(kDosDevices) + folded.substr(prefix.size());
      return true;
    }
  }
  return false;
}

// The longest key of `names` that `path` starts with at a component boundary.
template <class Map>
typename Map::const_iterator LongestPrefix(const Map& names, const std::u16string& path) {
  // Cuts off one component at a time, so \DEVICE\VOL2 never matches a device named \DEVICE\VOL.
  size_t end = path.size();
  while (end > 0) {
    if (auto it = names.find(path.substr(0, end)); it != names.end()) return it;
    const size_t separator = path.rfind(u'\\', end - 1);
    if (separator == std::u16string::npos) break;
    end = separator;
  }
  return names.end();
}

}  // namespace

std::u16string_view ObjectNamespace::View(PCUNICODE_STRING text) {
  if (!text || !text->Buffer) return {};
  // Borrows the caller's buffer, so the view lasts only as long as that does. Length counts bytes,
  // hence the division.
  return {text->Buffer, text->Length / sizeof(WCHAR)};
}

NTSTATUS ObjectNamespace::InsertDevice(std::u16string_view name, PDEVICE_OBJECT device) {
  std::lock_guard guard(lock_);
  return devices_.emplace(Fold(name), device).second ? STATUS_SUCCESS : STATUS_OBJECT_NAME_COLLISION;
}

void ObjectNamespace::RemoveDevice(std::u16string_view name) {
  std::lock_guard guard(lock_);
  devices_.erase(Fold(name));
}

NTSTATUS ObjectNamespace::CreateLink(std::u16string_view link, std::u16string_view target) {
  std::u16string folded = Fold(link);
  std::u16string key;
  if (!LinkForm(folded, key)) key = folded;
  std::lock_guard guard(lock_);
  // The target is not looked up here, so a link may be made before its device. A name already
  // taken keeps its old target.
  return links_.emplace(std::move(key), std::u16string(target)).second ? STATUS_SUCCESS
                                                                      : STATUS_OBJECT_NAME_COLLISION;
}

NTSTATUS ObjectNamespace::DeleteLink(std::u16string_view link) {
  std::u16string folded = Fold(link);
  std::u16string key;
  if (!LinkForm(folded, key)) key = folded;
  std::lock_guard guard(lock_);
  return links_.erase(key) ? STATUS_SUCCESS : STATUS_OBJECT_NAME_NOT_FOUND;
}

NTSTATUS ObjectNamespace::Resolve(std::u16string_view path, Resolved& out) const {
  std::u16string folded = Fold(path);
  size_t remainder = 0;  // units at the end of `path` that follow the names resolved
  std::lock_guard guard(lock_);
  // Nine passes allow eight links and then the device; a ring of links runs out of passes and is
  // not found.
  for (int depth = 0; depth <= kMaxLinkDepth; ++depth) {
    std::u16string link;
    if (LinkForm(folded, link)) folded = link;
    if (auto it = LongestPrefix(devices_, folded); it != devices_.end()) {
      out.device = it->second;
      // The remainder keeps the caller's case: only names compare folded.
      remainder += folded.size() - it->first.size();
      out.remainder = std::u16string(path.substr(path.size() - remainder));
      return STATUS_SUCCESS;
    }
    auto it = LongestPrefix(links_, folded);
    if (it == links_.end()) return STATUS_OBJECT_NAME_NOT_FOUND;
    remainder += folded.size() - it->first.size();
    folded = Fold(it->second);
  }
  return STATUS_OBJECT_NAME_NOT_FOUND;
}

}  // namespace ksim
