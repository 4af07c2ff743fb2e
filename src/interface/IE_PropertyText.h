#pragma once
// The small readers and the fault report shared by the property code of the node classes.
#include <cstdint>
#include <string>

// Decimal, or hexadecimal after "$"; anything else throws, so the class's fault guard
// reports the keyword.
int NodeIntValue(const std::string& text);
// Decimal text with a "." point; anything else throws.
float NodeFloatValue(const std::string& text);
// The shortest text that reads back as the same float, "." as the point.
std::string NodeFloatText(float value);
// A property fault inside a class's own comparison: the class's prefix, then the node,
// keyword and value, at level 2.
void NodePropertyFault(const char* prefix, const std::string& node, const std::string& keyword,
                       const std::string& value);
inline const char* NodeBoolText(bool b) { return b ? "1" : "0"; }
