#pragma once
// The indexed colour table behind the text colour codes "#0" to "#9".
#include <cstdint>
#include <string>
#include <vector>

class TSysColorTable {
 public:
  TSysColorTable();
  // The entry's colour; an index without an entry is reported and gives 0.
  uint32_t GetColor(int32_t index) const;
  // Replaces an entry, or appends one at the index just past the last; false otherwise.
  bool SetColor(int32_t index, uint32_t colour);
  int32_t Count() const { return int32_t(colours_.size()); }
  // The colour given as hexadecimal ARGB text (six digits are opaque RGB; text that is no
  // number is white) set at the index; a wrong index is an interface error (level 2).
  void SetColorValue(int32_t index, const std::string& text);
  // Appending stops here: every call of a script may add one, and no colour code needs more.
  static constexpr int32_t kMaxColours = 1024;

 private:
  std::vector<uint32_t> colours_;
};

TSysColorTable& SysColorTable();
