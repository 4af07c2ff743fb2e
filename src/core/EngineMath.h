#pragma once
// The engine's own vector, matrix, plane and frustum routines, used beside the D3DX
// helpers. Vectors are three floats, matrices 4 x 4 floats, row-vector convention:
// a point is the row (x, y, z, 1) times the matrix, translation in m41, m42, m43.
// Angles are in radians unless a name says degrees.
//
// Every routine reads its inputs before writing its output, so an output may be one of
// the inputs; the ByVal forms are kept as names the rest of the engine calls.
// Only the routines that name an error text report; the others compute without checks
// (a zero vector through VectorNormalize gives non-finite values).
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/SaveData.h"
#include "platform/d3d/d3dtypes.h"
#include "platform/d3dx/d3dxmath.h"
#include "platform/win/types.h"

struct TDoubleVector3 {
  double x, y, z;
};

// ---------------------------------------------------------------------------------------
// Vectors

D3DVECTOR MakeVector(float x, float y, float z);
inline D3DVECTOR VecMake(float x, float y, float z) { return MakeVector(x, y, z); }

void VectorAdd(const D3DVECTOR& a, const D3DVECTOR& b, D3DVECTOR& out);
inline void VecAdd(const D3DVECTOR& a, const D3DVECTOR& b, D3DVECTOR& out) { VectorAdd(a, b, out); }
inline void VecAddByVal(D3DVECTOR a, D3DVECTOR b, D3DVECTOR& out) { VectorAdd(a, b, out); }

void VectorSub(const D3DVECTOR& a, const D3DVECTOR& b, D3DVECTOR& out);
inline void VecSub(const D3DVECTOR& a, const D3DVECTOR& b, D3DVECTOR& out) { VectorSub(a, b, out); }
inline void VecSubByVal(D3DVECTOR a, D3DVECTOR b, D3DVECTOR& out) { VectorSub(a, b, out); }
// out := b - a
void VecFromTo(const D3DVECTOR& a, const D3DVECTOR& b, D3DVECTOR& out);

void VectorScale(const D3DVECTOR& v, D3DVECTOR& out, float s);
inline void VecScale(const D3DVECTOR& v, D3DVECTOR& out, float s) { VectorScale(v, out, s); }
inline void VecScaleByVal(D3DVECTOR v, D3DVECTOR& out, float s) { VectorScale(v, out, s); }
void VectorDivide(const D3DVECTOR& v, D3DVECTOR& out, float s);
void VecNegate(D3DVECTOR& v);
// acc := acc + (a - b) * s
void VecAddScaledDiff(const D3DVECTOR& a, const D3DVECTOR& b, D3DVECTOR& acc, float s);
// out := a + (b - a) * t
void VecLerp(const D3DVECTOR& a, const D3DVECTOR& b, D3DVECTOR& out, float t);
inline void VecCopy(const D3DVECTOR& src, D3DVECTOR& dst) { dst = src; }

float VectorDot(const D3DVECTOR& a, const D3DVECTOR& b);
inline float VecDot(const D3DVECTOR& a, const D3DVECTOR& b) { return VectorDot(a, b); }
inline float VecDotByVal(D3DVECTOR a, D3DVECTOR b) { return VectorDot(a, b); }
inline float VecDotByVal2(D3DVECTOR a, D3DVECTOR b) { return VectorDot(a, b); }
// a.n - b.n
float VecDotDiff(const D3DVECTOR& a, const D3DVECTOR& b, const D3DVECTOR& n);

void VectorCross(const D3DVECTOR& a, const D3DVECTOR& b, D3DVECTOR& out);
inline void VecCross(const D3DVECTOR& a, const D3DVECTOR& b, D3DVECTOR& out) { VectorCross(a, b, out); }
inline void VecCrossSafe(const D3DVECTOR& a, const D3DVECTOR& b, D3DVECTOR& out) { VectorCross(a, b, out); }
inline void VecCrossSafe2(const D3DVECTOR& a, const D3DVECTOR& b, D3DVECTOR& out) { VectorCross(a, b, out); }
inline void VecCrossSafe3(const D3DVECTOR& a, const D3DVECTOR& b, D3DVECTOR& out) { VectorCross(a, b, out); }
// a x b with its z negated (screen-space winding of ProjectedBoxArea).
void VecCrossNegZ(const D3DVECTOR& a, const D3DVECTOR& b, D3DVECTOR& out);

float VectorLength(D3DVECTOR v);
inline float VectorMagnitude(const D3DVECTOR& v) { return VectorLength(v); }
inline float VecLength(D3DVECTOR v) { return VectorLength(v); }
// out := v / |v|, no guard for a zero vector.
void VectorNormalize(const D3DVECTOR& v, D3DVECTOR& out);
// The D3DX normalisation: a zero vector stays zero.
void VecNormalize(D3DVECTOR& v);
void VecNormalizeTo(const D3DVECTOR& v, D3DVECTOR& out);

// a.b / sqrt(a.a * b.b), or 0 when that product is 0.
float VecCosAngle(const D3DVECTOR& a, const D3DVECTOR& b);
inline float VecCosAngleByVal(D3DVECTOR a, D3DVECTOR b) { return VecCosAngle(a, b); }
float VecAngleBetween(const D3DVECTOR& a, const D3DVECTOR& b);

// v := (x, y, z) of (v, 1) * M; no division by w.
void VecTransformInPlace(D3DVECTOR& v, const D3DMATRIX& m);
void VecTransform(D3DVECTOR& out, const D3DVECTOR& v, const D3DMATRIX& m);
// out := (v, 1) * M + offset
void VecTransformOffset(const D3DVECTOR& v, const D3DVECTOR& offset, const D3DMATRIX& m, D3DVECTOR& out);
// v through the inverse of M, with the division by w.
void VecInverseTransform(const D3DVECTOR& v, const D3DMATRIX& m, D3DVECTOR& out);
// v turned about the axis by minus the angle (D3DX rotation sense).
void VecRotateAroundAxis(const D3DVECTOR& v, const D3DVECTOR& axis, D3DVECTOR& out, float angle);
inline void VecRotateAroundAxisByVal(D3DVECTOR v, D3DVECTOR axis, D3DVECTOR& out, float angle) {
  VecRotateAroundAxis(v, axis, out, angle);
}

TDoubleVector3 DVecMake(double x, double y, double z);
inline TDoubleVector3 DVecSet(double x, double y, double z) { return DVecMake(x, y, z); }
void DVecAdd(const TDoubleVector3& a, const TDoubleVector3& b, TDoubleVector3& out);
inline void DVecAddByVal(TDoubleVector3 a, TDoubleVector3 b, TDoubleVector3& out) { DVecAdd(a, b, out); }
void VecToDVec(const D3DVECTOR& v, TDoubleVector3& out);
// A length below 0.0000001 counts as 0.
double DVecLength(const TDoubleVector3& v);
inline double DVecLengthByVal(TDoubleVector3 v) { return DVecLength(v); }

// The angle in [0, 2 pi) with the given sine and cosine.
float AngleFromSinCos(float s, float c);
// Heading about y (from +x, towards +z) and elevation; either output may be absent.
void VecToAngles(const D3DVECTOR& v, float* yaw, float* pitch);

// ---------------------------------------------------------------------------------------
// Matrices

// out := B * A: the second argument is the left factor.
void MatrixMultiply(const D3DMATRIX& a, const D3DMATRIX& b, D3DMATRIX& out);
// out := a * b.
void MatrixMul(const D3DMATRIX& a, const D3DMATRIX& b, D3DMATRIX& out);
inline void MatrixMulRef(const D3DMATRIX& a, const D3DMATRIX& b, D3DMATRIX& out) { MatrixMul(a, b, out); }
// The column-vector transform: out.x = m11 p.x + m12 p.y + m13 p.z + m14, and so on.
void TransformPointTransposed(const D3DVECTOR& p, const D3DMATRIX& m, D3DVECTOR& out);

void MatrixRotationX(D3DMATRIX& out, float a);
void MatrixRotationY(D3DMATRIX& out, float a);
void MatrixRotationZ(D3DMATRIX& out, float a);
// The opposite sense of MatrixRotationX and MatrixRotationZ.
void MatrixRotationXT(D3DMATRIX& out, float a);
void MatrixRotationZT(D3DMATRIX& out, float a);

// Columns 1..3 of the upper 3 x 3 scaled to unit length.
void MatrixNormalizeColumns(D3DMATRIX& m);
// The lengths of those columns.
void MatrixGetScale(const D3DMATRIX& m, D3DVECTOR& out);
void MatrixScaleColumns(D3DMATRIX& m, const D3DVECTOR& s);
void MatrixTranslateBy(D3DMATRIX& m, const D3DVECTOR& v);
void MatrixClearTranslation(D3DMATRIX& m);
void MatrixGetTranslation(const D3DMATRIX& m, D3DVECTOR& out);
void MatrixSetTranslation(D3DMATRIX& m, const D3DVECTOR& v);
// Rows 1..3 of the upper 3 x 3; an absent output is skipped, an absent input leaves its row.
void MatrixGetAxes(const D3DMATRIX& m, D3DVECTOR* x, D3DVECTOR* y, D3DVECTOR* z);
void MatrixSetAxes(D3DMATRIX& m, const D3DVECTOR* x, const D3DVECTOR* y, const D3DVECTOR* z);

// Affine matrices only (|m44 - 1| and |m14|, |m24|, |m34| within 0.001): anything else
// gives E_INVALIDARG with out untouched. No test for a zero determinant.
HRESULT MatrixInvert(D3DMATRIX& out, const D3DMATRIX& m);
// Left-handed perspective: m11 = aspect * cot(fov / 2), so aspect here is height / width.
void ProjectionMatrix(D3DMATRIX& out, float fov, float aspect, float zNear, float zFar);
// Left-handed view of `at` from `eye`, then turned by `roll` about the view axis.
void LookAtMatrix(const D3DVECTOR& eye, const D3DVECTOR& at, const D3DVECTOR& up, float roll, D3DMATRIX& out);
// The world orientation (no translation) of an object at the eye facing the target.
void OrientationLookAt(const D3DVECTOR& eye, const D3DVECTOR& at, const D3DVECTOR& up, D3DMATRIX& out);
// Rows 1..3 := direction, side (up x dir), dir x side, all unit length; row 4 and column 4
// are left. An up vector parallel to the direction is replaced by (0,1,0), (1,0,0),
// (0,0,1) in turn, and the result is then false.
bool TeskMatrixGetBasisForDirVect(const D3DVECTOR& dir, const D3DVECTOR& up, D3DMATRIX& m);

// The direction of v within the plane of a and b (v itself when a and b are parallel).
void ProjectOntoPlane(const D3DVECTOR& v, const D3DVECTOR& a, const D3DVECTOR& b, D3DVECTOR& out);
// Azimuth in the I-J plane from I, and polar angle from K; absent axes are +x, +y, +z.
void CalcSphericAngles(const D3DVECTOR& v, float* azimuth, float* polar, const D3DVECTOR* axisI = nullptr,
                       const D3DVECTOR* axisJ = nullptr, const D3DVECTOR* axisK = nullptr);

// A record of four floats (quaternion or 4-vector) from four doubles.
void QuatFromValues(D3DXQUATERNION& out, double x, double y, double z, double w);
void QuatFromValues(D3DXVECTOR4& out, double x, double y, double z, double w);
// The normalised rotation that QuatRotateVector uses to turn a onto b.
void QuatFromVectors(const D3DVECTOR& a, const D3DVECTOR& b, D3DXQUATERNION& out);
void QuatRotateVector(const D3DXQUATERNION& q, const D3DVECTOR& v, D3DVECTOR& out);

// ---------------------------------------------------------------------------------------
// Boxes, distances, intersections

// The 8 corners of the axis-aligned box with opposite corners p and q.
void BoxCorners(const D3DVECTOR& p, const D3DVECTOR& q, D3DVECTOR (&out)[8]);
// Its 12 triangles as 36 vertices.
void BoxTriangles(const D3DVECTOR& p, const D3DVECTOR& q, D3DVECTOR (&out)[36]);

bool IsWithinDistance(const D3DVECTOR& a, const D3DVECTOR& b, float r);
bool SpheresOverlap(const D3DVECTOR& a, const D3DVECTOR& b, float r1, float r2);
bool SpheresOverlapSq(const D3DVECTOR& a, const D3DVECTOR& b, float r1, float r2);

// The point of the line ab nearest to p, and its parameter t (not limited to 0..1);
// a = b gives b and t = 0.5.
void ClosestPointOnLine(const D3DVECTOR& a, const D3DVECTOR& b, const D3DVECTOR& p, float& t, D3DVECTOR& point);
inline void ClosestPointOnLineByVal(D3DVECTOR a, D3DVECTOR b, D3DVECTOR p, float& t, D3DVECTOR& point) {
  ClosestPointOnLine(a, b, p, t, point);
}
// True when the segment ab passes within the sphere (the nearest point must lie on it).
bool SegmentHitsSphere(const D3DVECTOR& a, const D3DVECTOR& b, const D3DVECTOR& centre, float radius);
// Where the line from a to b enters the sphere. Outputs may be absent.
bool SegmentSphereHit(const D3DVECTOR& a, const D3DVECTOR& b, const D3DVECTOR& centre, float radius, float* t,
                      D3DVECTOR* point, bool* endsInside);
// True, with the crossing point, when the segment p0 p1 crosses the triangle a b c.
bool SegmentTriangleIntersect(const D3DVECTOR& p0, const D3DVECTOR& p1, const D3DVECTOR& a, const D3DVECTOR& b,
                              const D3DVECTOR& c, D3DVECTOR& point);
void TriangleBoundingSphere(float& radius, D3DVECTOR& centre, const D3DVECTOR& a, const D3DVECTOR& b,
                            const D3DVECTOR& c);

// ---------------------------------------------------------------------------------------
// The virtual 1024 x 768 screen

constexpr float kVirtualScreenWidth = 1024.0f;
constexpr float kVirtualScreenHeight = 768.0f;

// (p, 1) * M divided by w, mapped to the virtual screen; z is the projected depth.
void ProjectToScreen(const D3DVECTOR& p, const D3DMATRIX& m, D3DVECTOR& out);
// A far point (9999999 away) on the pick ray through the virtual-screen point (sx, sy),
// for a camera at eye looking along dir with the given up vector. `projection` is the
// projection matrix the device draws with (the caller reads it from the device).
bool ScreenToWorldRay(D3DVECTOR& out, const D3DVECTOR& eye, const D3DVECTOR& dir, float sx, float sy,
                      const D3DVECTOR& up, const D3DMATRIX& projection);
// The virtual-screen area of the box faces turned towards the viewer.
float ProjectedBoxArea(const D3DVECTOR& p, const D3DVECTOR& q, const D3DMATRIX& m);

// ---------------------------------------------------------------------------------------
// Random directions

// The draws the random routines make: a real in [0, 1) and a whole number in 0..n-1.
// Tests put a generator of their own in place (nullptr restores the default).
class IMathRandom {
 public:
  virtual ~IMathRandom() = default;
  virtual double Real() = 0;
  virtual int32_t Whole(int32_t n) = 0;
  // Starts the sequence again from the seed; a generator of a test may keep its own.
  virtual void Seed(uint32_t) {}
};
void SetMathRandom(IMathRandom* source);
// A real in [0, 1) from the current generator.
double MathRandomReal();
// A whole number in 0..n-1 from the current generator (0 for n <= 1).
int32_t MathRandomWhole(int32_t n);
// Seeds the current generator: 0 from the clock, any other value as given.
void SeedMathRandom(uint32_t seed);

void RandomUnitVector(D3DVECTOR& out);
// A unit vector at `angle` from the axis, turned about it by a whole number of radians 0..6.
void RandomConeDirection(const D3DVECTOR& axis, D3DVECTOR& out, float angle);

// ---------------------------------------------------------------------------------------
// Groups of units. The units are anything the position function takes (the scene's
// render units); an empty list is reported.

void ReportEmptyUnitList(const char* text);

// The mean of the positions.
template <class List, class PositionOf>
void CalcBRUGroupCenter(D3DVECTOR& out, const List& units, PositionOf positionOf) {
  if (units.size() == 0) {
    ReportEmptyUnitList("CalcBRUGroupCenter: _BRUList.Count = 0");
    return;
  }
  D3DVECTOR sum{0, 0, 0};
  for (const auto& u : units) VectorAdd(sum, positionOf(u), sum);
  VectorDivide(sum, out, float(units.size()));
}

// The index of the unit nearest to the point (the first of equally near ones); the
// optional output receives the largest distance of any unit. -1 after the report of an
// empty list.
template <class List, class PositionOf>
int CalcNearestBRU(const D3DVECTOR& point, const List& units, PositionOf positionOf, float* maxDistance = nullptr) {
  if (units.size() == 0) {
    ReportEmptyUnitList("CalcNearestBRU: _BRUList.Count = 0");
    return -1;
  }
  int best = -1, index = 0;
  float bestDistance = 0.0f, farthest = 0.0f;
  for (const auto& u : units) {
    D3DVECTOR d;
    VectorSub(positionOf(u), point, d);
    float dist = VectorLength(d);
    if (best < 0 || dist < bestDistance) {
      best = index;
      bestDistance = dist;
    }
    if (dist > farthest) farthest = dist;
    ++index;
  }
  if (maxDistance) *maxDistance = farthest;
  return best;
}

// ---------------------------------------------------------------------------------------
// Classes

// A matrix that saves as one raw field of 64 bytes: "00000040" and 128 hex digits.
class MatrixClass : public TSaveDataClass {
 public:
  // The identity.
  MatrixClass();
  explicit MatrixClass(const D3DMATRIX& m);
  static MatrixClass* Create() { return new MatrixClass(); }
  static MatrixClass* CreateFrom(const D3DMATRIX& m) { return new MatrixClass(m); }

  void SetMatrix(const D3DMATRIX& m) { matrix_ = m; }
  void GetMatrix(D3DMATRIX& out) const { out = matrix_; }
  const D3DMATRIX& Matrix() const { return matrix_; }
  void GetPosition(D3DVECTOR& out) const { MatrixGetTranslation(matrix_, out); }
  void SetPosition(const D3DVECTOR& v) { MatrixSetTranslation(matrix_, v); }
  void NormalizeAxes() { MatrixNormalizeColumns(matrix_); }
  void GetScale(D3DVECTOR& out) const { MatrixGetScale(matrix_, out); }
  bool SetBasis(const D3DVECTOR& dir, const D3DVECTOR& up) { return TeskMatrixGetBasisForDirVect(dir, up, matrix_); }
  void GetAxes(D3DVECTOR* x, D3DVECTOR* y, D3DVECTOR* z) const { MatrixGetAxes(matrix_, x, y, z); }
  void SetAxes(const D3DVECTOR* x, const D3DVECTOR* y, const D3DVECTOR* z) { MatrixSetAxes(matrix_, x, y, z); }

 protected:
  ~MatrixClass() override = default;

 private:
  D3DMATRIX matrix_;
};

// n.p + d = 0, n of unit length once set.
class PlaneClass {
 public:
  void SetPointNormal(const D3DVECTOR& point, const D3DVECTOR& normal);
  bool IsInFront(const D3DVECTOR& p) const { return VectorDot(normal, p) + d > 0.0f; }

  D3DVECTOR normal{0, 0, 0};
  float d = 0.0f;
};

// The four side planes of a view; there is no near and no far plane.
class FrustumClass {
 public:
  // fov is the vertical field of view in degrees; the horizontal half angle is 1.3333
  // times the vertical one (a 4:3 screen).
  void Build(const D3DVECTOR& eye, const D3DVECTOR& dir, const D3DVECTOR& up, float fovDegrees);
  bool ContainsPoint(const D3DVECTOR& p) const;
  bool IsPointInside(D3DVECTOR p) const { return ContainsPoint(p); }
  // False only when the whole sphere lies behind one of the planes.
  bool IsSphereVisible(const D3DVECTOR& centre, float radius) const;

  // Planes 1 (top), 2 (bottom), 3 (left), 4 (right), normals pointing inwards.
  PlaneClass planes[4];
};
