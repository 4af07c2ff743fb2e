/*
 * Loads pictures named by scripts into one process-wide list. A script's ADD call reaches
 * LoadBitMap through engine_BitMapList, which puts the data path in front of the name; the file is
 * then decoded to ARGB pixels and appended. A refused load is reported through EngineError and
 * leaves the list unchanged.
 */
#include "game/BitmapList.h"

#include <lua.hpp>

#include "core/EngineError.h"
#include "core/Paths.h"
#include "platform/d3dx/imagefile.h"
#include "platform/win/paths.h"
#include "platform/win/text.h"
#include "script/ScriptArgs.h"

TBitmapList& BitmapList() {
  static TBitmapList list;
  return list;
}

void TBitmapList::LoadBitMap(const std::string& fileName) {
  if (!plat::FileExists(fileName)) {
    EngineError("TBitmapList.LoadBitMap fault - wrong filename: " + fileName, "mhl");
    return;
  }
  // Checked before decoding, so a refused picture costs no file read.
  if (entries_.size() >= kMaxEntries) {
    EngineError("TBitmapList.LoadBitMap fault - the list is full (" + std::to_string(kMaxEntries) +
                    " pictures): " + fileName,
                "mhl");
    return;
  }
  plat::d3dx::SourceImage image;
  plat::d3dx::ArgbImage pixels;
  std::string why;
  // The order matters: LevelPixels needs the image that ReadImageFile filled. The list grows only
  // after both succeed.
  if (!plat::d3dx::ReadImageFile(plat::ResolvePath(fileName).c_str(), false, image, why) ||
      !plat::d3dx::LevelPixels(image, 0, pixels)) {
    EngineError("TBitmapList.LoadBitMap fault - " + fileName + ": " + why, "mhl");
    return;
  }
  entries_.push_back(std::make_unique<TBMap>(fileName, std::move(pixels)));
}

TBMap* TBitmapList::GetBMap(int index) {
  if (index < 0 || index >= Count()) {
    EngineError("TBitmapList.GetBMap fault - wrong index: " + std::to_string(index), "mhl");
    return nullptr;
  }
  return entries_[size_t(index)].get();
}

int engine_BitMapList(lua_State* L) {
  // The early returns below leave only the lambda; the function still ends with 0, which tells Lua
  // that there are no results.
  GuardedGlobal("engine_BitMapList fault...", "mhl", [&] {
    if (lua_gettop(L) < 1) {
      EngineError("engine_BitMapList fault - parameters not found", "mhl");
      return;
    }
    const std::string command = ArgText(L, 1);
    if (command == "ADD") {
      if (lua_gettop(L) < 2) {
        EngineError("engine_BitMapList fault - filename not found", "mhl");
        return;
      }
      BitmapList().LoadBitMap(ConvertPathSPTS(DataPath + ArgText(L, 2)));
    } else if (command == "GET") {
      EngineError(W1251(" Команда engine_BitMapList(GET) временно отключена ..."), "mhl");
    } else {
      EngineError("engine_BitMapList fault - unknow command: " + command, "mhl");
    }
  });
  return 0;
}
