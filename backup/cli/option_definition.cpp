/*
 * Hands the name and a fixed index of -1 to the base element.
 */
#include "backup/cli/option_definition.h"

COptionDefinition::COptionDefinition(const vq::String& name, int32_t argumentCount, bool hasDefaults)
    : CVQCmdLineElement(name, -1), m_argumentCount(argumentCount), m_hasDefaults(hasDefaults) {}

COptionDefinition::~COptionDefinition() = default;
