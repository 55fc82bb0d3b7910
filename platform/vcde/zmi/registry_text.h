// Text values of the local machine's registry (HKLM) as the management service reads
// and writes them: UTF-8 in and out, REG_SZ. Thread-safe as the registry is; calls
// block on the registry store.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vcde::zmi {

// The value, or none when the key or value is missing or not text.
std::optional<std::string> readRegistryText(const std::string& key, const std::string& name);
bool writeRegistryText(const std::string& key, const std::string& name, const std::string& value);
bool deleteRegistryKey(const std::string& key);
bool registryKeyExists(const std::string& key);
// The names of the key's values, in the registry's order.
std::vector<std::string> registryValueNames(const std::string& key);
// The names of the key's subkeys, in the registry's order.
std::vector<std::string> registrySubkeyNames(const std::string& key);

}  // namespace vcde::zmi
