/*
 * Turns property text into numbers and back for the node classes, whose SetProperty methods catch
 * what the readers throw and report it through NodePropertyFault.
 */
#include "interface/IE_PropertyText.h"

#include <charconv>
#include <cstdint>

#include "core/Conversions.h"
#include "core/EngineError.h"
#include "interface/iTools.h"

int NodeIntValue(const std::string& text) {
  std::string t = text;
  int base = 10;
  if (!t.empty() && t[0] == '$') {
    t = t.substr(1);
    base = 16;
  }
  long long v = 0;
  const char* end = t.data() + t.size();
  auto [ptr, ec] = std::from_chars(t.data(), end, v, base);
  // The whole text must be consumed, so "12px" fails on ptr != end. "$1F" gives 31, while
  // "$FFFFFFFF" parses as 4294967295 and fails the upper bound; the wider v lets the range test
  // see such values.
  if (t.empty() || ec != std::errc() || ptr != end || v < INT32_MIN || v > INT32_MAX)
    throw EngineFault("not an integer: " + text);
  return int(v);
}

float NodeFloatValue(const std::string& text) {
  const auto v = TryTextToFloat(text);
  if (!v) throw EngineFault("not a number: " + text);
  return float(*v);
}

std::string NodeFloatText(float value) {
  char buf[32];
  auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, value);
  return ec == std::errc() ? std::string(buf, ptr) : std::string("0");
}

void NodePropertyFault(const char* prefix, const std::string& node, const std::string& keyword,
                       const std::string& value) {
  InterfaceError(std::string(prefix) + node + ", property - " + keyword + ", value - " + value, 2);
}
