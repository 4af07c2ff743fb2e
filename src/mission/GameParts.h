#pragma once
// "parts": the parts of a campaign, each naming the scene the scripts load for it. Parts
// play in the order of their numbers, not of the list.
#include <string>

#include "game/GameParams.h"

class TGamePart : public TBaseGameObjectList {
  GAME_OBJECT_CLASS(TGamePart)
 public:
  TGamePart();
  TGamePart(const std::string& name, TBaseGameObject* parent);
  TGameObjectStringParam* SceneId() const { return sceneId_; }
  TGameObjectIntParam* PartNumber() const { return partNumber_; }

 private:
  void Build();
  TGameObjectStringParam* sceneId_ = nullptr;
  TGameObjectIntParam* partNumber_ = nullptr;
};

class TGamePartsList : public TBaseGameObjectList {
  GAME_OBJECT_CLASS(TGamePartsList)
 public:
  TGamePartsList();
  TGamePartsList(const std::string& name, TBaseGameObject* parent);

  // The part with the smallest number (the first in the list on a tie), or nullptr.
  TGamePart* getFirstPart() const;
  // The part with the smallest number above that of the part `id`; the last part stops
  // with an error (nullptr then).
  TGamePart* getNextPart(const std::string& id);
  // The part after player.curPartId, or the first when that names no part; empty text
  // when there is none.
  std::string getNextPartId();

  int Execute(lua_State* L) override;
};
