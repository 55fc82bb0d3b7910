// The class library's own message texts (ids 64200 to 64299). Registered in the
// resource-string registry from its first use.
#pragma once

#include <span>

#include "platform/vcl/rtl/res_string.h"

namespace vcl {

// Lists.
inline constexpr ResString SListIndexError{64200, "SListIndexError", u"List index out of bounds (%d)"};
// Each group starts at a new multiple of ten, so the next list text can take 64204 without
// renumbering the others. The quoted name repeats the constant's own, and a new text must also be
// added to the table in ClassesResStrings.
inline constexpr ResString SDuplicateString{64201, "SDuplicateString", u"String list does not allow duplicates"};
inline constexpr ResString SSortedListError{64202, "SSortedListError", u"Operation not allowed on sorted list"};
// TBits raises it as EListError for a negative index or size, and for setting the bit at 2^31 - 1.
inline constexpr ResString SBitsIndexError{64203, "SBitsIndexError", u"Bits index out of range"};
// Assignment.
inline constexpr ResString SAssignError{64210, "SAssignError", u"Cannot assign a %s to a %s"};
// Component names.
inline constexpr ResString SInvalidName{64220, "SInvalidName", u"'%s' is not a valid component name"};
// The argument is the name that is already in use.
inline constexpr ResString SDuplicateName{64221, "SDuplicateName", u"A component named %s already exists"};
// Streams.
inline constexpr ResString SReadError{64230, "SReadError", u"Stream read error"};
inline constexpr ResString SWriteError{64231, "SWriteError", u"Stream write error"};
// Stream reading and writing of components.
inline constexpr ResString SUnknownComponent{64240, "SUnknownComponent", u"Component %s does not exist"};
inline constexpr ResString SUnknownProperty{64241, "SUnknownProperty", u"Property %s does not exist"};
inline constexpr ResString SInvalidPropertyValue{64242, "SInvalidPropertyValue", u"Invalid value for property %s"};
// Takes two arguments in this order: the reference, then the property that holds it.
inline constexpr ResString SUnresolvedReference{64243, "SUnresolvedReference", u"Reference %s of property %s cannot be resolved"};
// The one argument is the property's name; the component outside the tree is not named.
inline constexpr ResString SOutsideReference{64244, "SOutsideReference", u"Property %s refers to a component outside the tree"};
// Text files.
inline constexpr ResString SInOutError{64250, "SInOutError", u"I/O error %d"};
// Takes no argument, unlike SInOutError, which needs an integer for its %d.
inline constexpr ResString SFileNotOpen{64251, "SFileNotOpen", u"File not open"};
// The registry.
inline constexpr ResString SRegGetDataFailed{64260, "SRegGetDataFailed", u"Failed to get data for '%s'"};
inline constexpr ResString SInvalidRegType{64261, "SInvalidRegType", u"Invalid data type for '%s'"};

// Every text above, for the registry.
std::span<const ResString> ClassesResStrings();

}  // namespace vcl
