#pragma once
// The camera's flight through a list of recorded points: between two points the eye
// moves along a Hermite curve, a straight line, or jumps, at a speed given by a travel
// time or a velocity, while the look turns from one point's direction to the next or
// keeps to a named object. At the end of the list the starter is called back once.
#include <cstdint>
#include <vector>

#include "platform/d3d/d3dtypes.h"
#include "platform/d3dx/d3dxmath.h"

class ICameraPosition;
class ICameraDone;
class TBaseRenderUnit;
class TCameraWatch;
class TEngineObject;

struct TSplinePoint {
  D3DVECTOR position{0, 0, 0};
  D3DVECTOR direction{1, 0, 0};
  D3DVECTOR up{0, 0, 0};  // all zero: +z
  float time = 0;         // seconds to the next point
  float speed = 0;        // units per second, with useVelocity
  bool useSpline = false;
  bool useVelocity = false;
  TBaseRenderUnit* lookAt = nullptr;
};

// Segment kinds.
constexpr uint64_t SPL_HERMITE = 1;
constexpr uint64_t SPL_LINE = 2;
constexpr uint64_t SPL_STAY = 4;
constexpr uint64_t SPL_JUMP = 8;
constexpr uint64_t SPL_LOOK_AT = 16;
constexpr uint64_t SPL_TURN = 32;
constexpr uint64_t SPL_BY_SPEED = 128;

// More points than this in one list are not loaded.
constexpr size_t kMaxSplinePoints = 4096;

struct TSplineSegment {
  D3DVECTOR position{0, 0, 0};
  D3DVECTOR tangent{0, 0, 0};
  D3DXQUATERNION dirOri;
  D3DVECTOR up{0, 0, 1};
  float time = 0;
  float speed = 0;
  float length = 0;
  float angle = 0;
  uint64_t kind = 0;
  TBaseRenderUnit* lookAt = nullptr;
};

// The samples of one Hermite segment, with the arc length at each.
class TSpline {
 public:
  explicit TSpline(int samples);
  void Build(const TSplineSegment& a, const TSplineSegment& b);
  D3DVECTOR Lookup(float distance);
  // The length of the curve from a to b over 100 chords.
  static float CurveLength(const TSplineSegment& a, const TSplineSegment& b);

 private:
  struct Sample {
    D3DVECTOR position, step;
    float arc;
  };
  std::vector<Sample> samples_;
  int current_ = 0;
};

class TSplineMoveComponent {
 public:
  TSplineMoveComponent(ICameraPosition* camera, int samples);
  ~TSplineMoveComponent();
  TSplineMoveComponent(const TSplineMoveComponent&) = delete;
  TSplineMoveComponent& operator=(const TSplineMoveComponent&) = delete;

  void Load(const std::vector<TSplinePoint>& points, ICameraDone* callback);
  void Resume() { stopped_ = false; }
  void Reset();
  void Step(float s);

  bool Stopped() const { return stopped_; }
  size_t Index() const { return index_; }
  const std::vector<TSplineSegment>& Segments() const { return segments_; }

 private:
  static void OnLost(void* self, TEngineObject* gone);
  void EnterSegment();
  void Move(float share);
  void Orient();

  ICameraPosition* camera_;
  float time_ = 0;
  float distance_ = 0;
  float velocity_ = 0;
  std::vector<TSplineSegment> segments_;
  TSpline spline_;
  size_t index_ = 0;
  bool stopped_ = true;
  ICameraDone* callback_ = nullptr;
  TCameraWatch* watch_ = nullptr;
};
