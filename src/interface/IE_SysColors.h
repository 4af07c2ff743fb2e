#pragma once
// The indexed colour table behind the text colour codes "#0" to "#9".
#include <cstdint>
#include <vector>

class TSysColorTable {
 public:
  TSysColorTable();
  // The entry's colour; an index without an entry is reported and gives 0.
  uint32_t GetColor(int32_t index) const;
  // Replaces an entry, or appends one at the index just past the last; false otherwise.
  bool SetColor(int32_t index, uint32_t colour);
  int32_t Count() const { return int32_t(colours_.size()); }

 private:
  std::vector<uint32_t> colours_;
};

TSysColorTable& SysColorTable();
