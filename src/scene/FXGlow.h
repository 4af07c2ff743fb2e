#pragma once
// A glow: a lamp sprite that follows a point and takes its brightness from another
// effect (a shield flash shines through one). It draws nothing itself: it moves, colours
// and dims its one lamp.
#include <string>

#include "scene/FXBase.h"

class IColorInterface;
class TLampClass;

class FXGlowClass : public FXBaseClass {
 public:
  BRUClass GetClass() const override { return &CreateOfClass<FXGlowClass>; }
  void Message(IEngineObject* sender, int32_t code, intptr_t param) override;
  void Free() override;
  void RenderSelf() override;
  void Init(TBaseRenderUnit* parent) override;
  void SetFromDescStruct(const void* record) override;
  TBaseRenderUnit* CreateCopy(BRUClass cls, TBaseRenderUnit* parent) override;
  // Run when the glow is drawn: it follows its point and takes its brightness.
  void SetRenderStates() override;
  void RestoreRenderStates() override {}
  // A glow has no life time of its own.
  void Tick(float) override {}
  void CreateFromLua(const std::string& id) override;

  TLampClass* Lamp() const { return lamp_; }
  D3DCOLOR Color() const { return color_; }
  IDynamicTargetPosition* Source() const { return source_; }
  IColorInterface* ColorSource() const { return colorSource_; }

 protected:
  friend class TBaseRenderUnit;
  FXGlowClass() = default;

 private:
  TLampClass* lamp_ = nullptr;
  D3DCOLOR color_ = 0;
  IDynamicTargetPosition* source_ = nullptr;
  IColorInterface* colorSource_ = nullptr;
};

void RegisterGlowFXTypes();
