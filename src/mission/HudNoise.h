#pragma once
// Screen noise: the children are noise pictures, one shown per tick in turn at an image
// alpha of the noise level; a splash raises the level for a while, then it falls back.
#include <string>

#include "interface/IE_RectNodes.h"

class TNoiseGenerator : public TOpacityNode {
 public:
  TNoiseGenerator();

  // Percent; nothing when unchanged, else every picture child takes it as its alpha.
  void SetNoiseLevel(int level);
  int NoiseLevel() const { return level_; }
  // Holds the current level (at most 100) for SPLASHTIME, then back to the basic level.
  void Splash();
  // The child shown this tick.
  int Frame() const { return frame_; }

  void Tick(int dt) override;
  void ExeMethod(const std::string& name) override;
  void AssignTo(TSimpleNode* dest) override;
  bool SetProperty(const std::string& keyword, const std::string& value) override;
  bool GetProperty(const std::string& keyword, std::string& value) override;

 private:
  int basic_ = 5;
  int level_ = 5;
  int splashTime_ = 0;
  int splashTimer_ = 0;
  int frame_ = 0;
};
