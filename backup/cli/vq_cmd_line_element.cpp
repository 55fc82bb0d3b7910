/*
 * Keeps a name and position fixed at construction and appends values in the order addValue
 * receives them.
 */
#include "backup/cli/vq_cmd_line_element.h"

CVQCmdLineElement::CVQCmdLineElement(const vq::String& name, int32_t index) : m_name(name), m_index(index) {}

CVQCmdLineElement::~CVQCmdLineElement() = default;

vq::String CVQCmdLineElement::getName() const { return m_name; }

void CVQCmdLineElement::addValue(const vq::String& value) { m_values.push_back(value); }
