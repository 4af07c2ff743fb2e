#pragma once
// The process-wide list of pictures that scripts load from files by name
// (engine_BitMapList); kept in the order they were added, the same file possibly twice.
#include <memory>
#include <string>
#include <vector>

#include "platform/d3dx/pixelformats.h"

// One picture and the file it was read from; the entry owns its pixels.
class TBMap {
 public:
  TBMap(std::string fileName, plat::d3dx::ArgbImage bitmap)
      : fileName_(std::move(fileName)), bitmap_(std::move(bitmap)) {}
  const std::string& FileName() const { return fileName_; }
  const plat::d3dx::ArgbImage& Bitmap() const { return bitmap_; }

 private:
  std::string fileName_;
  plat::d3dx::ArgbImage bitmap_;
};

class TBitmapList {
 public:
  // At most this many pictures are kept: a script adding in a loop is refused, not
  // followed until memory runs out.
  static constexpr size_t kMaxEntries = 4096;

  ~TBitmapList() { Clear(); }
  // Reads the picture and adds it; a missing or unreadable file is reported.
  void LoadBitMap(const std::string& fileName);
  void Clear() { entries_.clear(); }
  // The entry at the index; one outside the list is reported (nullptr).
  TBMap* GetBMap(int index);
  int Count() const { return int(entries_.size()); }

 private:
  std::vector<std::unique_ptr<TBMap>> entries_;
};

TBitmapList& BitmapList();

struct lua_State;
// Lua: engine_BitMapList("ADD", file) adds the picture at data path + file; "GET" is switched
// off; the command is compared exactly.
int engine_BitMapList(lua_State* L);
