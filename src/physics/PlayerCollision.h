#pragma once
// Whether the player's ship touches the hull of a ship or station near it: a broad phase
// over the world's ships by their spheres, then the ship's oriented box against the
// triangles of the units that remain. Computer-flown ships only steer round each other;
// the player's ship alone slides along what it touches.
#include <array>
#include <cstdint>
#include <vector>

#include "platform/d3d/d3dtypes.h"

class IOwnerBRU;
class IOwnerBBInfo;
class IPhysicOps;
class TBaseRenderUnit;

// The owner's box in the world: a rotation, a centre and half extents, with its corners.
class TOBBClass {
 public:
  explicit TOBBClass(IOwnerBBInfo* info) : info_(info) {}
  // Reads the owner's box anew and rebuilds the corners.
  void Update();
  // Sets the box directly (the centre is the matrix translation).
  void Set(const D3DMATRIX& matrix, const D3DVECTOR& halfExtents);

  const D3DMATRIX& Matrix() const { return matrix_; }
  const D3DVECTOR& Centre() const { return centre_; }
  const D3DVECTOR& HalfExtents() const { return half_; }
  const D3DVECTOR& Corner(int i) const { return corners_[i]; }
  float Radius() const { return radius_; }
  // The box axis i (a unit row of the matrix).
  D3DVECTOR Axis(int i) const { return {matrix_.m[i][0], matrix_.m[i][1], matrix_.m[i][2]}; }

  // Sphere against box: the bounding spheres first, then the distance to the box.
  bool SphereOverlaps(const D3DVECTOR& centre, float radius) const;
  // The separating-axis test of the box and a triangle.
  bool TriangleOverlaps(const D3DVECTOR& a, const D3DVECTOR& b, const D3DVECTOR& c) const;

  // Corner pairs of the twelve edges, in the order they are tried for a contact point.
  static const int kEdges[12][2];

 private:
  void Rebuild();

  IOwnerBBInfo* info_;
  D3DMATRIX matrix_{};
  D3DVECTOR centre_{};
  D3DVECTOR half_{};
  D3DVECTOR corners_[8]{};
  float radius_ = 0;
};

// The broad phase: the first ten ships whose spheres touch the owner's box.
class TSphereCollision {
 public:
  static constexpr int kMaxCandidates = 10;

  TSphereCollision() = default;
  virtual ~TSphereCollision();
  TSphereCollision(const TSphereCollision&) = delete;
  TSphereCollision& operator=(const TSphereCollision&) = delete;

  virtual void Init(IOwnerBRU* owner);
  virtual void Check();
  void ClearCandidates();

  int CandidateCount() const { return candidateCount_; }
  IPhysicOps* Candidate(int i) const { return candidates_[i]; }
  TOBBClass* Box() const { return box_; }

 protected:
  void BroadPhase();

  TOBBClass* box_ = nullptr;
  IOwnerBRU* owner_ = nullptr;
  std::array<IPhysicOps*, kMaxCandidates> candidates_{};
  int candidateCount_ = 0;
  // Reused each step so a steady flight allocates nothing.
  std::vector<TBaseRenderUnit*> units_;
};

// One contact: the triangle hit, its (unnormalised) normal and where the box touches it.
struct TCollisionContact {
  D3DVECTOR a, b, c;
  D3DVECTOR normal;
  D3DVECTOR point;
};
static_assert(sizeof(TCollisionContact) == 60, "a contact record is 60 bytes");

// The narrow phase after the broad one: the first triangle the box overlaps.
class TCollisionComponet : public TSphereCollision {
 public:
  void Check() override;
  bool HasContact() const { return contactCount_ != 0; }
  void GetNormal(D3DVECTOR& out) const;
  void GetContactPoint(D3DVECTOR& out) const;
  // The unit whose triangle was hit (nullptr without contact).
  void GetContactUnit(TBaseRenderUnit*& out) const;
  const TCollisionContact& Contact() const { return contacts_[0]; }

 private:
  // Whether one candidate's triangles touch the box; fills the contact.
  bool CheckCandidate(IPhysicOps* ops);
  void ReportBadTriangle(TBaseRenderUnit* unit, const D3DVECTOR* positions, const uint32_t* indices,
                         int32_t count, int32_t cur);

  TCollisionContact contacts_[1]{};
  int contactCount_ = 0;
  TBaseRenderUnit* contactUnit_ = nullptr;
  // Units whose bad triangles were reported already: each is reported once.
  std::vector<TBaseRenderUnit*> reported_;
};
