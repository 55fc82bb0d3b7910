// A small in-process component library for the activation tests
// (libcore_fixture_component.so). It serves two classes through DllGetClassObject and
// counts what happens to it, so that a test can see how often the core asked for a
// class object, which references it still holds and how many objects it made.
//
// Like a component module of the class library, the library keeps the first reference
// of each class factory it hands out and drops it when it unloads; at process exit that
// happens before the core releases its own cached reference, so a factory's Release
// touches nothing but the factory and the counters. Thread-safe.
#pragma once

#include "core/com_interfaces.h"

namespace vq::core::testing {

// Served: a plain class, and one whose DllGetClassObject first calls the activator a
// test installed (to activate another class on the same thread).
inline constexpr CLSID CLSID_FixtureCounter = {
    0x5A0C3E61, 0x8B7D, 0x4F21, {0x9C, 0x3A, 0x1D, 0x2E, 0x3F, 0x40, 0x51, 0x62}};
inline constexpr CLSID CLSID_FixtureNested = {
    0x5A0C3E62, 0x8B7D, 0x4F21, {0x9C, 0x3A, 0x1D, 0x2E, 0x3F, 0x40, 0x51, 0x62}};
// Not served: DllGetClassObject answers CLASS_E_CLASSNOTAVAILABLE.
inline constexpr CLSID CLSID_FixtureAbsent = {
    0x5A0C3E6F, 0x8B7D, 0x4F21, {0x9C, 0x3A, 0x1D, 0x2E, 0x3F, 0x40, 0x51, 0x62}};

inline constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = static_cast<HRESULT>(0x80040111);

// {C6D1B0E4-27A9-4C55-8E0B-6F1A2B3C4D5E}
inline constexpr IID IID_IFixtureObject = {
    0xC6D1B0E4, 0x27A9, 0x4C55, {0x8E, 0x0B, 0x6F, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}};

struct IFixtureObject : IComUnknown {
  // The object's creation number within the library's life, from 1.
  virtual int32_t Serial() = 0;
};

struct FixtureStats {
  int32_t class_object_requests;  // DllGetClassObject calls
  int32_t factories_alive;
  int32_t factory_references;  // over all live factories, the library's own included
  int32_t instances_created;
  int32_t instances_alive;
};

// Exports besides DllGetClassObject, looked up by these names.
using FixtureStatsFunction = void (*)(FixtureStats* stats);  // "fixture_stats"
using FixtureActivator = HRESULT (*)();
using FixtureSetActivatorFunction = void (*)(FixtureActivator activator);  // "fixture_set_activator"

}  // namespace vq::core::testing
