// VcdeFlavour: what the x86 and x64 builds of the engine-interface binding do
// differently, as data: the client interface library's name and whether its entries
// are looked up by their decorated names ("_vcdeID@40") or by their plain names.
//
// Only the x64 flavour is used on this platform; the x86 one is kept so that its rules
// stay checked. Constants only: nothing blocks.
#pragma once

struct VcdeFlavour {
  const char16_t* libraryName;
  bool decoratedNames;
};

inline constexpr VcdeFlavour kVcdeFlavourX64{u"w64vcif.dll", false};
inline constexpr VcdeFlavour kVcdeFlavourX86{u"w3vcif190.dll", true};
