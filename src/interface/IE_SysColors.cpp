/*
 * Holds the one process-wide table of ARGB colours, which starts with ten entries and is read and
 * written by index. A write may replace an entry or add one directly behind the last, so the
 * indices never have a gap. Colours that arrive as text are parsed first and then stored through
 * the same SetColor path.
 */
#include "interface/IE_SysColors.h"

#include <string>

#include "core/EngineError.h"
#include "interface/iTools.h"

TSysColorTable::TSysColorTable()
    : colours_{0x00000000, 0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00,
               0xFF00FFFF, 0xFFFF00FF, 0xFFFFFFFF, 0xFF000000, 0xFF7F7F7F} {}

uint32_t TSysColorTable::GetColor(int32_t index) const {
  if (index < 0 || index >= Count()) {
    EngineError("TSysColorTable.GetColor fault: invalid color index - " + std::to_string(index), "mhl");
    return 0;
  }
  return colours_[size_t(index)];
}

bool TSysColorTable::SetColor(int32_t index, uint32_t colour) {
  if (index >= 0 && index < Count()) {
    colours_[size_t(index)] = colour;
    return true;
  }
  if (index == Count() && index < kMaxColours) {
    colours_.push_back(colour);
    return true;
  }
  return false;
}

void TSysColorTable::SetColorValue(int32_t index, const std::string& text) {
  uint32_t value = 0;
  // Eight hexadecimal digits fill 32 bits exactly, so longer text is refused before the loop could
  // overflow the value.
  bool number = !text.empty() && text.size() <= 8;
  for (char ch : text) {
    if (!number) break;
    int d = -1;
    if (ch >= '0' && ch <= '9') d = ch - '0';
    else if (ch >= 'a' && ch <= 'f') d = ch - 'a' + 10;
    else if (ch >= 'A' && ch <= 'F') d = ch - 'A' + 10;
    if (d < 0) number = false;
    else value = value * 16 + uint32_t(d);
  }
  if (!number) value = 0xFFFFFFFFu;
  // Six digits carry no alpha: "FF8000" becomes 0xFFFF8000. The white fallback is above the limit
  // and passes unchanged.
  if (text.size() == 6 && value < 0x1000000u) value |= 0xFF000000u;
  if (!SetColor(index, value)) InterfaceError("TSysColorTable.SetColorValue fault - wrong color: " + text, 2);
}

TSysColorTable& SysColorTable() {
  static TSysColorTable table;
  return table;
}
