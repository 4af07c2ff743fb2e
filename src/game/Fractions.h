#pragma once
// The sides of the game: one node per fraction under "fractions", each holding its
// directed attitude (0 to 100, 50 neutral) toward every fraction, itself included.
#include <string>

#include "game/BaseGameObject.h"

class TFraction : public TBaseGameObjectList {
  GAME_OBJECT_CLASS(TFraction)
 public:
  TFraction();
  TFraction(const std::string& name, TBaseGameObject* parent);
  TBaseGameObjectList* Attitudes() const { return attitudes_; }

 private:
  void Build();
  TBaseGameObjectList* attitudes_ = nullptr;
};

// The neutral attitude, also what an object without a fraction has toward anyone.
constexpr float kNeutralAttitude = 50.0f;

// The attitude of the fraction `viewer` toward the fraction `other`; a missing attitude
// entry is fatal (the error routine's message) and reads neutral. Either side null reads
// neutral.
float FractionAttitude(TBaseGameObject* viewer, TBaseGameObject* other);
