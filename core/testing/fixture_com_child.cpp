// Child program of the activation tests: with the shared core, creates two objects of
// the program identifier argv[1] (registered by the parent in the stand-in machine it
// passes on) and exits without releasing anything, so the core still caches the class
// factory while the process ends. The exit status tells how far it came: 0 when all
// went well.
#include <string>

#include "core/testing/fixture_component.h"
#include "core/vq_com.h"
#include "platform/win32/library.h"
#include "platform/win32/utf.h"

namespace {

using vq::core::testing::FixtureStats;
using vq::core::testing::FixtureStatsFunction;
using vq::core::testing::IFixtureObject;
using vq::core::testing::IID_IFixtureObject;

// Kept to the end, never released: reachable from here while the process exits.
IFixtureObject* objects[2] = {};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  std::u16string prog_id = vqwin::to_utf16(argv[1]);
  std::u16string library = vqwin::to_utf16(argv[2]);

  CLSID clsid;
  if (VQComClassIDFromProgID(prog_id.c_str(), &clsid) != 0) return 10;
  for (auto*& object : objects) {
    if (VQComCreateObject(&clsid, nullptr, &IID_IFixtureObject, reinterpret_cast<void**>(&object)) != 0) return 11;
    if (!object) return 12;
  }
  if (objects[0]->Serial() + 1 != objects[1]->Serial()) return 13;

  // One look at the library's counters through a load of our own, closed again so
  // that the core holds the only load when the process ends.
  HMODULE module = LoadLibraryW(library.c_str());
  if (!module) return 14;
  auto stats_of = reinterpret_cast<FixtureStatsFunction>(GetProcAddress(module, "fixture_stats"));
  if (!stats_of) return 15;
  FixtureStats stats{};
  stats_of(&stats);
  FreeLibrary(module);
  if (stats.class_object_requests != 1) return 16;
  // The library's own reference and the core's cached one.
  if (stats.factories_alive != 1 || stats.factory_references != 2) return 17;
  return 0;
}
