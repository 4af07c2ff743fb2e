#pragma once
// Nodes bound to an engine object, which remove themselves when the object goes away,
// and nodes with a rotation angle, a constant rotation speed and a scale.
#include <string>

#include "interface/IE_RectNodes.h"

class TObjectNode : public TFlashNode {
 public:
  // Unlinks from the bound object and links to the new one (none unbinds).
  void SetObject(IEngineObject* object);
  IEngineObject* GetObject() const { return object_; }

  // The bound object going away (code 1) or deleted (code 3) releases the node.
  void Message(IEngineObject* sender, int32_t code, intptr_t param) override;
  void AssignTo(TSimpleNode* dest) override;
  bool SetProperty(const std::string& keyword, const std::string& value) override;
  bool GetProperty(const std::string& keyword, std::string& value) override;

 private:
  void BindById(const std::string& value);

  IEngineObject* object_ = nullptr;
};

class TTransformNode : public TObjectNode {
 public:
  float Angle() const { return angle_; }
  // Radians per second.
  float Rotation() const { return rotation_; }
  float Scale() const { return scale_; }
  void SetAngle(float a);
  void SetScale(float s);

  // The base tick, then the rotation of a ticked node.
  void Tick(int dt) override;
  void AssignTo(TSimpleNode* dest) override;
  bool SetProperty(const std::string& keyword, const std::string& value) override;
  bool GetProperty(const std::string& keyword, std::string& value) override;

 private:
  // Pi draws the node unrotated: geometry turns by angle - pi.
  float angle_ = 3.14159265358979f;
  float rotation_ = 0;
  float scale_ = 0;
};
