// The host's side of the root's registry and texts, kept apart from the kernel's
// headers because the Windows-API stand-in's types share their Windows names.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace vqwin {
class RegistryStore;
}

namespace ksim::host {

// The root's registry store, or null with `message` set.
std::shared_ptr<vqwin::RegistryStore> OpenRootRegistry(const std::string& root, std::string& message);
// The names of the Services keys.
std::vector<std::u16string> ServiceNames();
// Service `name`'s "ImagePath", or empty.
std::u16string ServiceImagePath(const std::u16string& name);
std::string Utf8(const std::u16string& text);

}  // namespace ksim::host
