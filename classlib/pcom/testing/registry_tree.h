// Test helper: every key below the stand-in's classes root (or machine hive) with its
// default value, read through the platform's registry functions, so tests can compare
// the whole root with exactly the keys they expect. Single-threaded; reads only.
#pragma once

#include <map>
#include <string>

namespace vq::pcom::testing {

// Key path ("CLSID\{...}\ProgID", names as stored) -> default value as text ("<none>"
// when it has none, "<not text>" for a value of another type). Values with a name are
// listed as "path|name" entries.
using RegistryTree = std::map<std::u16string, std::u16string>;

RegistryTree classesRootTree();
RegistryTree machineTree();

}  // namespace vq::pcom::testing
