#include "interface/IE_SysColors.h"

#include <string>

#include "core/EngineError.h"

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
  if (index == Count()) {
    colours_.push_back(colour);
    return true;
  }
  return false;
}

TSysColorTable& SysColorTable() {
  static TSysColorTable table;
  return table;
}
