#pragma once
// An engine jet: follows a nozzle helper and leaves a fading ribbon (or a stream of
// particles) behind it. Jets come from "fx" entries of type "nozzlejet" and are made by
// the nozzles controller of a ship or wing.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/d3d/d3dtypes.h"
#include "render/RE_ObjManagers.h"
#include "scene/BRUMan.h"
#include "scene/FXBase.h"
#include "scene/SpritesRenderer.h"

class TRenderObject;

// One ribbon point, oldest first in a jet.
struct JetPoint {
  D3DVECTOR position{};
  float total = 0;  // s
  float left = 0;   // s
  D3DCOLOR colour = 0;
};

// One ribbon segment of the frame being drawn, in ribbon space.
struct JetSegment {
  D3DVECTOR position{};
  D3DVECTOR direction{};
  D3DVECTOR side{};
  D3DVECTOR left{};
  D3DVECTOR right{};
  D3DCOLOR colour = 0;
  bool drop = false;
  float halfWidth = 0;
};

// A ribbon vertex as the render object holds it.
struct JetVertex {
  float x, y, z;
  D3DCOLOR colour;
  float u, v;
};

class FXJetClass : public FXBaseClass {
 public:
  // Most points a ribbon holds; a point beyond it is not made.
  static constexpr size_t kMaxPoints = 50;
  // Quads of one ribbon render object.
  static constexpr int32_t kRibbonQuads = 300;
  // A source moving this far in one update lays no points across the gap.
  static constexpr float kJumpDistance = 100.0f;
  // The thinnest jet: points are laid every half thickness, so a thinner one would lay
  // thousands along a short path. Thinner entries are raised to it.
  static constexpr float kMinThickness = 0.05f;
  // Most points or particles one update lays: a quarter of the particle pool's growth
  // step, so a long frame never makes the pool grow by more than a step.
  static constexpr int32_t kMaxLaidPerUpdate = BRUManClass::kParticleStep / 4;
  // Most particles of one jet alive at once: a quarter of one sprite renderer's batch.
  static constexpr int32_t kMaxLiveParticles = SpritesRendererClass::kMaxClient / 4;

  // Jets come from the jet pool whenever one is made as a copy.
  static BRUClass Class();
  BRUClass GetClass() const override { return Class(); }
  void Message(IEngineObject* sender, int32_t code, intptr_t param) override;
  void Free() override;
  void RenderSelf() override;
  void Init(TBaseRenderUnit* parent) override;
  // Back to the pool with no points left, so the next life starts empty.
  bool DiscardBRU() override;
  // Follows the description's jet unit (the nozzle helper).
  void SetFromDescStruct(const void* record) override;
  TBaseRenderUnit* CreateCopy(BRUClass cls, TBaseRenderUnit* parent) override;
  // Nothing while the game is paused or nozzles are switched off.
  void Tick(float dtMs) override;
  void CreateFromLua(const std::string& id) override;

  void SetLifeTime(float seconds);
  void SetColor(D3DCOLOR c) { colour_ = c; }
  D3DCOLOR GetColor() const { return colour_; }
  void SetSpawnTimeDelta(float seconds) { spawnInterval_ = baseSpawnInterval_ = seconds; }
  float GetSpawnTimeDelta() const { return spawnInterval_; }
  float GetThickness() const { return thickness_; }
  void SetThickness(float t) { thickness_ = t; }
  // The engine power: the life of new points and the spawn interval scaled from their bases.
  void SetPower(float lifeTimeFactor, float spawnFactor);

  void AgePoints(float dtMs);
  void UpdateEachTick(float dtMs);
  void UpdateAlongPath(float dtMs);
  // A new ribbon point at p (or a particle in particle mode); false when none was made.
  bool AddPoint(const D3DVECTOR& p);
  void SpawnParticle(const D3DVECTOR& p);
  // The segments of the points, newest first, in the space r maps to.
  void BuildSegments(const D3DMATRIX& r);
  // The ribbon quads of the segments into out (four vertices a quad, at most
  // `capacity` quads); answers the quad count.
  static int32_t FillRibbon(const std::vector<JetSegment>& segments, int32_t capacity, JetVertex* out);

  const std::vector<JetPoint>& Points() const { return points_; }
  const std::vector<JetSegment>& Segments() const { return segments_; }
  IDynamicTargetPosition* Source() const { return source_; }
  float LifeTime() const { return lifeTime_; }
  float BaseLifeTime() const { return baseLifeTime_; }
  float SpawnSpacing() const { return spawnSpacing_; }
  uint64_t SpawnedCount() const { return spawnedCount_; }
  const D3DVECTOR& LastSpawnPos() const { return lastSpawnPos_; }
  // The jet's particles not yet killed.
  int32_t LiveParticles() const;
  TBaseRenderUnit* ParticleTemplate() const { return particleTemplate_; }
  void SetParticleTemplate(TBaseRenderUnit* templ) { particleTemplate_ = templ; }
  const std::string& TextureName() const { return textureName_; }

 protected:
  friend class TBaseRenderUnit;
  FXJetClass() = default;

 private:
  // The time the source needed from p to where it is now; LifeTime when it rests.
  float AgeAt(const D3DVECTOR& p);
  void MakeRing();
  // Tells the log, once per template, that a cap left points out.
  void ReportCut(int64_t wanted, int64_t laid);

  float baseLifeTime_ = 0;
  float lifeTime_ = 100.0f;
  float lifeTimeCopy_ = 100.0f;
  D3DCOLOR colour_ = 0x80FFFFFF;
  float thickness_ = 10.0f;
  std::string textureName_;
  std::vector<JetPoint> points_;
  uint64_t spawnedCount_ = 0;
  float spawnTimer_ = 0, spawnInterval_ = 0, baseSpawnInterval_ = 0;
  D3DVECTOR lastSpawnPos_{};
  float movedDistance_ = 0;
  float spawnSpacing_ = 200.0f;
  IDynamicTargetPosition* source_ = nullptr;
  SwapManagerClass* ring_ = nullptr;
  TBaseRenderUnit* particleTemplate_ = nullptr;
  std::string particleName_;
  std::vector<JetSegment> segments_;
  // Set on the template (or on a jet made without one) once a cut has been logged.
  bool cutReported_ = false;
};

// Registers the jet type with the effect loader.
void RegisterJetFXTypes();
