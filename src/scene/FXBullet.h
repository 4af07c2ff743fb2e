#pragma once
// Bullets: a bright streak stretched from the bullet back along its flight, facing the
// camera. The bullet flies straight at where its target was at launch, asks its collision
// detector each update whether it hit, bursts at the hit, fires its event and hides.
#include <memory>
#include <string>
#include <vector>

#include "scene/FXBase.h"
#include "scene/ShipClass.h"

class CollDataClass;
class IDynamicTargetPosition;
class TRenderObject;

// Motion, life, size and colour of one bullet.
class KineticParticleClass {
 public:
  KineticParticleClass* Clone() const;
  void Step(float s);
  void UpdateSize();
  // Equal start and end colours scale the current colour, so the fade compounds.
  void UpdateColor();
  void SetLife(float t) { LifeTotal = LifeLeft = t; }
  void Move();

  float Fraction = 0;
  float StepTime = 0;
  D3DVECTOR Position{};
  D3DVECTOR Velocity{};
  D3DVECTOR Direction{};
  float LifeTotal = 0, LifeLeft = 0;
  float Scale = 1.0f;
  float Size = 1.0f;
  float StartSize = 1.0f, EndSize = 1.0f;
  D3DCOLOR StartColor = 0x80FFFFFF, Color = 0x80FFFFFF;
  D3DCOLOR EndColor = 0;
};

// A hit effect of a bullet: template name, template once found, size.
struct BurstData {
  std::string name;
  TBaseRenderUnit* templ = nullptr;
  float size = 0;
};

class FXBulletClass : public FXBaseClass, public IUnitVelocity {
 public:
  BRUClass GetClass() const override { return &CreateOfClass<FXBulletClass>; }
  HRESULT QueryInterface(REFIID iid, void** out) override;
  void Message(IEngineObject* sender, int32_t code, intptr_t param) override;
  void Free() override;
  void RenderSelf() override;
  void SmartTransform(const D3DMATRIX* parentWorld) override;
  void Init(TBaseRenderUnit* parent) override;
  using TBaseRenderUnit::GetPosition;
  D3DVECTOR GetPosition() const override { return particle_ ? particle_->Position : D3DVECTOR{}; }
  void SetPosition(const D3DVECTOR& v) override;
  void SetFromConfig(IFXConfigBase* config) override;
  TBaseRenderUnit* CreateCopy(BRUClass cls, TBaseRenderUnit* parent) override;
  // Bullets are run by the updater manager.
  void Tick(float) override {}
  void CreateFromLua(const std::string& id) override;
  void _Tick(float dtMs) override;
  void SetHitFX1(TBaseRenderUnit* templ) override;
  void SetHitFX2(TBaseRenderUnit* templ) override;
  void SetHitFX3(TBaseRenderUnit* templ) override;
  void SetHitFXs(TBaseRenderUnit* t1, TBaseRenderUnit* t2, TBaseRenderUnit* t3) override;

  void GetVelocity(D3DVECTOR& out) override { out = particle_ ? particle_->Velocity : D3DVECTOR{}; }

  void SetColor(D3DCOLOR c);
  void LoadFrames(const std::string& name);
  // The streak in view space into the shared object, after the quads already there.
  void AddQuad(TRenderObject* object, const D3DMATRIX& view);
  // The streak's corners in view space: from the position back along the flight by the
  // tail, as wide as the size but never narrower than 10 units.
  static void StreakCorners(const D3DVECTOR& position, const D3DVECTOR& direction, float tail, float size,
                            const D3DMATRIX& view, D3DVECTOR out[4]);

  KineticParticleClass* Particle() const { return particle_.get(); }
  float Speed() const { return speed_; }
  float TailLength() const { return tailLength_; }
  const std::vector<BurstData>* HitBursts() const { return hitBursts_.get(); }
  IDynamicTargetPosition* Initiator() const { return initiator_; }
  IDynamicTargetPosition* TargetPosition() const { return targetPosition_; }
  CollDataClass* HitRecord() const { return hitRecord_; }
  int32_t FrameIndex() const { return frameIndex_; }
  TBaseRenderUnit* MeshTemplate() const { return meshTemplate_; }

  // The one streak object all bullets draw through; made by the first bullet.
  static TRenderObject* SharedStreak();
  // Ends it (program end, tests).
  static void FreeSharedStreak();

 protected:
  friend class TBaseRenderUnit;
  FXBulletClass() = default;

 private:
  void SpawnHitEffect(TBaseRenderUnit* templ, bool smoke);

  CollDataClass* hitRecord_ = nullptr;
  std::shared_ptr<std::vector<ITeskTexture*>> frames_;
  int32_t frameIndex_ = 0;
  float speed_ = 0;
  float tailLength_ = 1.0f;
  std::shared_ptr<std::vector<BurstData>> hitBursts_;
  IDynamicTargetPosition* initiator_ = nullptr;
  IDynamicTargetPosition* targetPosition_ = nullptr;
  float rndLengthFrom_ = 1.0f, rndLengthTo_ = 1.0f;
  TBaseRenderUnit* meshTemplate_ = nullptr;
  std::string meshName_;
  std::unique_ptr<KineticParticleClass> particle_;
};

void RegisterBulletFXTypes();
