/*
 * Turns vectors, matrices and angles into transforms, view and projection matrices, hit tests,
 * screen areas and random directions. Short helpers in the unnamed namespace return new values,
 * and the public routines are built from these and from one another: a box area, for instance,
 * goes from corners to triangles to screen points to signed areas. The random routines share one
 * generator pointer, which is never null and can be replaced or reseeded. A few routines report
 * degenerate input through EngineError, while many others let the zero result of the D3DX
 * normalisation carry through to a defined value.
 */
#include "core/EngineMath.h"

#include <cmath>
#include <chrono>
#include <random>

#include "core/EngineError.h"

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kTwoPi = 2.0f * kPi;

D3DVECTOR V(float x, float y, float z) { return D3DVECTOR{x, y, z}; }
D3DVECTOR Add(const D3DVECTOR& a, const D3DVECTOR& b) { return V(a.x + b.x, a.y + b.y, a.z + b.z); }
D3DVECTOR Sub(const D3DVECTOR& a, const D3DVECTOR& b) { return V(a.x - b.x, a.y - b.y, a.z - b.z); }
D3DVECTOR Scale(const D3DVECTOR& v, float s) { return V(v.x * s, v.y * s, v.z * s); }
float Dot(const D3DVECTOR& a, const D3DVECTOR& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
D3DVECTOR Cross(const D3DVECTOR& a, const D3DVECTOR& b) {
  return V(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}
float Length(const D3DVECTOR& v) { return std::sqrt(Dot(v, v)); }
// An exact comparison: a vector with one tiny non-zero component still counts as a direction.
bool IsZero(const D3DVECTOR& v) { return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f; }
// A zero vector comes back as zero, not as NaN, so callers can test the result with IsZero, or
// take its dot product and get 0.
D3DVECTOR Unit(const D3DVECTOR& v) {
  D3DVECTOR r;
  D3DXVec3Normalize(&r, &v);
  return r;
}
// Cosines computed from floats stray a little beyond -1..1; ArcCos needs them inside.
float ClampUnit(float c) { return c > 1.0f ? 1.0f : (c < -1.0f ? -1.0f : c); }

D3DMATRIX Identity() {
  D3DMATRIX m;
  D3DXMatrixIdentity(&m);
  return m;
}

// (x, y, z) of (v, 1) * M.
D3DVECTOR RowTransform(const D3DVECTOR& v, const D3DMATRIX& m) {
  return V(v.x * m._11 + v.y * m._21 + v.z * m._31 + m._41, v.x * m._12 + v.y * m._22 + v.z * m._32 + m._42,
           v.x * m._13 + v.y * m._23 + v.z * m._33 + m._43);
}

class DefaultRandom : public IMathRandom {
 public:
  // The distribution is built anew for each draw and keeps no state, so reseeding engine_ alone is
  // enough to repeat a sequence.
  double Real() override { return std::uniform_real_distribution<double>(0.0, 1.0)(engine_); }
  int32_t Whole(int32_t n) override {
    // The distribution below needs its lower bound not above its upper; n = 0 would ask for 0..-1.
    if (n <= 1) return 0;
    return std::uniform_int_distribution<int32_t>(0, n - 1)(engine_);
  }
  void Seed(uint32_t seed) override { engine_.seed(seed); }

 private:
  std::mt19937 engine_{std::random_device{}()};
};

DefaultRandom g_defaultRandom;
// Never null: SetMathRandom puts the default back when given nullptr, so the draws below need no
// check.
IMathRandom* g_random = &g_defaultRandom;

}  // namespace

// ---------------------------------------------------------------------------------------
// Vectors

D3DVECTOR MakeVector(float x, float y, float z) { return V(x, y, z); }
void VectorAdd(const D3DVECTOR& a, const D3DVECTOR& b, D3DVECTOR& out) { out = Add(a, b); }
void VectorSub(const D3DVECTOR& a, const D3DVECTOR& b, D3DVECTOR& out) { out = Sub(a, b); }
void VecFromTo(const D3DVECTOR& a, const D3DVECTOR& b, D3DVECTOR& out) { out = Sub(b, a); }
void VectorScale(const D3DVECTOR& v, D3DVECTOR& out, float s) { out = Scale(v, s); }
void VectorDivide(const D3DVECTOR& v, D3DVECTOR& out, float s) { out = V(v.x / s, v.y / s, v.z / s); }
void VecNegate(D3DVECTOR& v) { v = V(-v.x, -v.y, -v.z); }
void VecAddScaledDiff(const D3DVECTOR& a, const D3DVECTOR& b, D3DVECTOR& acc, float s) {
  acc = Add(acc, Scale(Sub(a, b), s));
}
// t is not limited: from 2 to 6, t = 0.25 gives 3 and t = 1.5 runs on to 8.
void VecLerp(const D3DVECTOR& a, const D3DVECTOR& b, D3DVECTOR& out, float t) { out = Add(a, Scale(Sub(b, a), t)); }
float VectorDot(const D3DVECTOR& a, const D3DVECTOR& b) { return Dot(a, b); }
// The signed separation of the two points along n, multiplied by the length of n.
float VecDotDiff(const D3DVECTOR& a, const D3DVECTOR& b, const D3DVECTOR& n) { return Dot(a, n) - Dot(b, n); }
void VectorCross(const D3DVECTOR& a, const D3DVECTOR& b, D3DVECTOR& out) { out = Cross(a, b); }
void VecCrossNegZ(const D3DVECTOR& a, const D3DVECTOR& b, D3DVECTOR& out) {
  D3DVECTOR c = Cross(a, b);
  out = V(c.x, c.y, -c.z);
}
float VectorLength(D3DVECTOR v) { return Length(v); }
void VectorNormalize(const D3DVECTOR& v, D3DVECTOR& out) {
  float len = Length(v);
  out = V(v.x / len, v.y / len, v.z / len);
}
void VecNormalize(D3DVECTOR& v) { D3DXVec3Normalize(&v, &v); }
void VecNormalizeTo(const D3DVECTOR& v, D3DVECTOR& out) { D3DXVec3Normalize(&out, &v); }

float VecCosAngle(const D3DVECTOR& a, const D3DVECTOR& b) {
  // Multiplying the squared lengths first needs one square root instead of two. (3,0,0) and
  // (1,1,0) give p = 9 * 2 = 18 and 3 / 4.243 = 0.707.
  float p = Dot(a, a) * Dot(b, b);
  if (p == 0.0f) return 0.0f;
  return Dot(a, b) / std::sqrt(p);
}

// An unsigned angle in 0..pi. If either vector is zero the cosine is 0, so the answer is pi / 2.
float VecAngleBetween(const D3DVECTOR& a, const D3DVECTOR& b) { return std::acos(ClampUnit(VecCosAngle(a, b))); }

void VecTransformInPlace(D3DVECTOR& v, const D3DMATRIX& m) { v = RowTransform(v, m); }
void VecTransform(D3DVECTOR& out, const D3DVECTOR& v, const D3DMATRIX& m) { out = RowTransform(v, m); }
// The offset is added after the transform, so it is in the target space and is not turned or
// scaled by m.
void VecTransformOffset(const D3DVECTOR& v, const D3DVECTOR& offset, const D3DMATRIX& m, D3DVECTOR& out) {
  out = Add(RowTransform(v, m), offset);
}

void VecInverseTransform(const D3DVECTOR& v, const D3DMATRIX& m, D3DVECTOR& out) {
  // A singular matrix has no inverse: the zero matrix stands in, and the division by its
  // w of 0 gives the non-finite result every degenerate input gives here.
  D3DMATRIX inv{};
  D3DXMatrixInverse(&inv, nullptr, &m);
  D3DVECTOR in = v;
  D3DXVec3TransformCoord(&out, &in, &inv);
}

// With the minus sign, (1,0,0) about +z by pi / 2 becomes (0,-1,0). FrustumClass::Build calls the
// D3DX rotation itself with the plain angle, so the two senses must not be mixed.
void VecRotateAroundAxis(const D3DVECTOR& v, const D3DVECTOR& axis, D3DVECTOR& out, float angle) {
  D3DMATRIX r;
  D3DXMatrixRotationAxis(&r, &axis, -angle);
  D3DVECTOR in = v;
  D3DXVec3TransformCoord(&out, &in, &r);
}

TDoubleVector3 DVecMake(double x, double y, double z) { return TDoubleVector3{x, y, z}; }
void DVecAdd(const TDoubleVector3& a, const TDoubleVector3& b, TDoubleVector3& out) {
  out = TDoubleVector3{a.x + b.x, a.y + b.y, a.z + b.z};
}
void VecToDVec(const D3DVECTOR& v, TDoubleVector3& out) { out = TDoubleVector3{v.x, v.y, v.z}; }
double DVecLength(const TDoubleVector3& v) {
  double len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  return len < 0.0000001 ? 0.0 : len;
}

// asin alone covers only -pi/2..pi/2, so the signs choose the quadrant. s = 0.5, c = -0.866 takes
// acos and gives 2.618; s = -0.5, c = -0.866 gives pi + 0.524 = 3.665; s = -0.5, c = 0.866 gives
// -0.524 + 2 pi = 5.760.
float AngleFromSinCos(float s, float c) {
  if (s >= 0.0f) return c >= 0.0f ? std::asin(ClampUnit(s)) : std::acos(ClampUnit(c));
  return c >= 0.0f ? std::asin(ClampUnit(s)) + kTwoPi : kPi - std::asin(ClampUnit(s));
}

void VecToAngles(const D3DVECTOR& v, float* yaw, float* pitch) {
  if (yaw) {
    // Height is dropped before normalising, so the heading does not depend on the slope. A
    // vertical vector leaves h zero, and the yaw is then acos(0) = pi / 2.
    D3DVECTOR h = Unit(V(v.x, 0.0f, v.z));
    // acos gives only 0..pi; the sign of z chooses the half circle. (0,0,-1) has a = pi / 2 and,
    // as z is negative, a yaw of 3 pi / 2.
    float a = std::acos(ClampUnit(h.x));
    *yaw = h.z >= 0.0f ? a : kTwoPi - a;
  }
  if (pitch) *pitch = std::asin(ClampUnit(Unit(v).y));
}

// ---------------------------------------------------------------------------------------
// Matrices

void MatrixMultiply(const D3DMATRIX& a, const D3DMATRIX& b, D3DMATRIX& out) { D3DXMatrixMultiply(&out, &b, &a); }
// With row vectors a point passes through a first and b second; MatrixMultiply with the same
// arguments applies b first.
void MatrixMul(const D3DMATRIX& a, const D3DMATRIX& b, D3DMATRIX& out) { D3DXMatrixMultiply(&out, &a, &b); }

// Gives what RowTransform would give with m transposed, so the translation is expected in the
// fourth column, not the fourth row.
void TransformPointTransposed(const D3DVECTOR& p, const D3DMATRIX& m, D3DVECTOR& out) {
  out = V(m._11 * p.x + m._12 * p.y + m._13 * p.z + m._14, m._21 * p.x + m._22 * p.y + m._23 * p.z + m._24,
          m._31 * p.x + m._32 * p.y + m._33 * p.z + m._34);
}

// As points are rows, a positive angle turns +y towards +z here, +z towards +x in MatrixRotationY
// and +x towards +y in MatrixRotationZ.
void MatrixRotationX(D3DMATRIX& out, float a) {
  out = Identity();
  out._22 = std::cos(a), out._23 = std::sin(a), out._32 = -std::sin(a), out._33 = std::cos(a);
}

void MatrixRotationY(D3DMATRIX& out, float a) {
  out = Identity();
  out._11 = std::cos(a), out._13 = -std::sin(a), out._31 = std::sin(a), out._33 = std::cos(a);
}

void MatrixRotationZ(D3DMATRIX& out, float a) {
  out = Identity();
  out._11 = std::cos(a), out._12 = std::sin(a), out._21 = -std::sin(a), out._22 = std::cos(a);
}

// The transpose of MatrixRotationX, which for a rotation is also its inverse: the same matrix as
// MatrixRotationX with -a.
void MatrixRotationXT(D3DMATRIX& out, float a) {
  out = Identity();
  out._22 = std::cos(a), out._23 = -std::sin(a), out._32 = std::sin(a), out._33 = std::cos(a);
}

void MatrixRotationZT(D3DMATRIX& out, float a) {
  out = Identity();
  out._11 = std::cos(a), out._12 = -std::sin(a), out._21 = std::sin(a), out._22 = std::cos(a);
}

// Each column is divided by its own length, so none of the three may be zero. Call MatrixGetScale
// first if the scale is needed later; MatrixScaleColumns can then put it back.
void MatrixNormalizeColumns(D3DMATRIX& m) {
  for (int j = 0; j < 3; ++j) {
    float len = std::sqrt(m.m[0][j] * m.m[0][j] + m.m[1][j] * m.m[1][j] + m.m[2][j] * m.m[2][j]);
    for (int i = 0; i < 3; ++i) m.m[i][j] /= len;
  }
}

// Lengths carry no sign, so a mirrored axis reports a positive scale.
void MatrixGetScale(const D3DMATRIX& m, D3DVECTOR& out) {
  float s[3];
  for (int j = 0; j < 3; ++j) s[j] = std::sqrt(m.m[0][j] * m.m[0][j] + m.m[1][j] * m.m[1][j] + m.m[2][j] * m.m[2][j]);
  out = V(s[0], s[1], s[2]);
}

void MatrixScaleColumns(D3DMATRIX& m, const D3DVECTOR& s) {
  const float f[3] = {s.x, s.y, s.z};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m.m[i][j] *= f[j];
}

void MatrixTranslateBy(D3DMATRIX& m, const D3DVECTOR& v) { m._41 += v.x, m._42 += v.y, m._43 += v.z; }
void MatrixClearTranslation(D3DMATRIX& m) { m._41 = m._42 = m._43 = 0.0f; }
void MatrixGetTranslation(const D3DMATRIX& m, D3DVECTOR& out) { out = V(m._41, m._42, m._43); }
void MatrixSetTranslation(D3DMATRIX& m, const D3DVECTOR& v) { m._41 = v.x, m._42 = v.y, m._43 = v.z; }

void MatrixGetAxes(const D3DMATRIX& m, D3DVECTOR* x, D3DVECTOR* y, D3DVECTOR* z) {
  if (x) *x = V(m._11, m._12, m._13);
  if (y) *y = V(m._21, m._22, m._23);
  if (z) *z = V(m._31, m._32, m._33);
}

void MatrixSetAxes(D3DMATRIX& m, const D3DVECTOR* x, const D3DVECTOR* y, const D3DVECTOR* z) {
  D3DVECTOR rows[3];
  // The present rows are read first so that an axis passed as null is written back unchanged. The
  // given axes are stored as they are, neither normalised nor made perpendicular.
  MatrixGetAxes(m, &rows[0], &rows[1], &rows[2]);
  if (x) rows[0] = *x;
  if (y) rows[1] = *y;
  if (z) rows[2] = *z;
  for (int i = 0; i < 3; ++i) m.m[i][0] = rows[i].x, m.m[i][1] = rows[i].y, m.m[i][2] = rows[i].z;
}

HRESULT MatrixInvert(D3DMATRIX& out, const D3DMATRIX& m) {
  // The short inverse below treats the fourth column as (0,0,0,1); a projection matrix, for
  // example, does not fit that and is refused.
  if (std::fabs(m._44 - 1.0f) > 0.001f || std::fabs(m._14) > 0.001f || std::fabs(m._24) > 0.001f ||
      std::fabs(m._34) > 0.001f)
    return E_INVALIDARG;
  // Cofactors of the upper 3 x 3 over its determinant.
  float c11 = m._22 * m._33 - m._23 * m._32;
  // These are the cofactors of the first row: they give the determinant and, scaled by k, the
  // first column of the inverse.
  float c12 = m._23 * m._31 - m._21 * m._33;
  float c13 = m._21 * m._32 - m._22 * m._31;
  float det = m._11 * c11 + m._12 * c12 + m._13 * c13;
  float k = 1.0f / det;
  // The result is built apart from m because out may be the same matrix and m is read up to the
  // translation row.
  D3DMATRIX r{};
  r._11 = c11 * k;
  r._21 = c12 * k;
  r._31 = c13 * k;
  r._12 = (m._13 * m._32 - m._12 * m._33) * k;
  r._22 = (m._11 * m._33 - m._13 * m._31) * k;
  r._32 = (m._12 * m._31 - m._11 * m._32) * k;
  r._13 = (m._12 * m._23 - m._13 * m._22) * k;
  r._23 = (m._13 * m._21 - m._11 * m._23) * k;
  r._33 = (m._11 * m._22 - m._12 * m._21) * k;
  // The inverse must undo the translation after the inverse 3 x 3 is applied. Scale 2 with m41 = 4
  // gives r11 = 0.5 and r41 = -2, so x = 1 goes to 6 and back to 6 * 0.5 - 2 = 1.
  for (int j = 0; j < 3; ++j) r.m[3][j] = -(m._41 * r.m[0][j] + m._42 * r.m[1][j] + m._43 * r.m[2][j]);
  r._44 = 1.0f;
  out = r;
  return S_OK;
}

void ProjectionMatrix(D3DMATRIX& out, float fov, float aspect, float zNear, float zFar) {
  float cot = 1.0f / std::tan(fov * 0.5f);
  D3DMATRIX r{};
  r._11 = aspect * cot;
  r._22 = cot;
  // Together with r43 this maps depth to 0..1 after the division by w, which is the view z. For
  // near 1 and far 101 they are 1.01 and -1.01: z = 1 gives 0, and z = 101 gives 101 / 101 = 1.
  // The two distances must differ.
  r._33 = zFar / (zFar - zNear);
  r._34 = 1.0f;
  r._43 = -zNear * zFar / (zFar - zNear);
  out = r;
}

void LookAtMatrix(const D3DVECTOR& eye, const D3DVECTOR& at, const D3DVECTOR& up, float roll, D3DMATRIX& out) {
  D3DVECTOR z = Unit(Sub(at, eye));
  // up must not be parallel to the view direction, or this product is zero and the x and y axes
  // vanish.
  D3DVECTOR x = Unit(Cross(up, z));
  D3DVECTOR y = Unit(Cross(z, x));
  D3DMATRIX r = Identity();
  // The camera axes go into columns because a view matrix is the inverse of the camera's
  // orientation; the fourth row then takes the eye to the origin.
  r._11 = x.x, r._21 = x.y, r._31 = x.z;
  r._12 = y.x, r._22 = y.y, r._32 = y.z;
  r._13 = z.x, r._23 = z.y, r._33 = z.z;
  r._41 = -Dot(x, eye), r._42 = -Dot(y, eye), r._43 = -Dot(z, eye);
  if (roll != 0.0f) {
    D3DMATRIX rz;
    // The transposed form with -roll equals MatrixRotationZ with +roll. It is the right factor, so
    // the roll is applied in view space, after the view itself.
    MatrixRotationZT(rz, -roll);
    D3DXMatrixMultiply(&r, &r, &rz);
  }
  out = r;
}

void OrientationLookAt(const D3DVECTOR& eye, const D3DVECTOR& at, const D3DVECTOR& up, D3DMATRIX& out) {
  D3DMATRIX view;
  D3DXMatrixLookAtLH(&view, &eye, &at, &up);
  // The translation is cleared before the inversion, so that the inverse is the rotation alone and
  // the eye position cannot enter the result.
  MatrixClearTranslation(view);
  D3DXMatrixInverse(&out, nullptr, &view);
}

namespace {

// Expects d of unit length. Returns false with m untouched when up is zero or parallel to d. For d
// = (1,0,0) and up = (0,1,0) the side is (0,0,-1) and the third axis (0,1,0), so the third axis is
// up made perpendicular to d.
bool TryBasis(const D3DVECTOR& d, const D3DVECTOR& up, D3DMATRIX& m) {
  D3DVECTOR s = Cross(Unit(up), d);
  if (IsZero(s)) return false;
  D3DVECTOR side = Unit(s);
  D3DVECTOR third = Unit(Cross(d, side));
  MatrixSetAxes(m, &d, &side, &third);
  return true;
}

}  // namespace

bool TeskMatrixGetBasisForDirVect(const D3DVECTOR& dir, const D3DVECTOR& up, D3DMATRIX& m) {
  // A zero direction is replaced by +x without a report, and the result can still be true: false
  // tells only that the given up vector was not used.
  D3DVECTOR d = Unit(IsZero(dir) ? V(1, 0, 0) : dir);
  if (TryBasis(d, up, m)) return true;
  // Each stand-in is tried once: an up vector that is itself parallel to the direction
  // moves on to the next instead of trying again.
  for (const D3DVECTOR& fallback : {V(0, 1, 0), V(1, 0, 0), V(0, 0, 1)})
    if (TryBasis(d, fallback, m)) return false;
  // A unit direction can be parallel to only one of the three axes, so with such a direction the
  // loop has returned before this report.
  EngineError("function TeskMatrixGetBasisForDirVect(_vDir,_vUp:D3DVECTOR;_outMatrix:PD3DMATRIX):boolean;", "mhl");
  return false;
}

void ProjectOntoPlane(const D3DVECTOR& v, const D3DVECTOR& a, const D3DVECTOR& b, D3DVECTOR& out) {
  D3DVECTOR n = Cross(a, b);
  if (IsZero(n)) {
    out = v;
    return;
  }
  if (Dot(n, v) < 0.0f) n = Scale(n, -1.0f);
  n = Unit(n);
  // Removes the part of v along the normal, then normalises, so the length of v is lost. (3,4,5)
  // in the x-y plane becomes (3,4,0) and then (0.6,0.8,0). A v along the normal gives zero.
  out = Unit(Sub(v, Scale(n, Dot(v, n))));
}

void CalcSphericAngles(const D3DVECTOR& v, float* azimuth, float* polar, const D3DVECTOR* axisI,
                       const D3DVECTOR* axisJ, const D3DVECTOR* axisK) {
  // Both outputs stay unwritten after a report. The return is needed because EngineError can come
  // back when a test sink is in use.
  if (Length(v) <= 0.0001f) {
    EngineError("CalcSphericAngles : v = 0", "mhl");
    return;
  }
  D3DVECTOR dir = Unit(v);
  // Joins each optional axis with its default and its error text, so that one loop checks and
  // normalises all three.
  struct Axis {
    const D3DVECTOR* given;
    D3DVECTOR fallback;
    const char* report;
  };
  const Axis axes[3] = {{axisI, V(1, 0, 0), "CalcSphericAngles : vI = 0"},
                        {axisJ, V(0, 1, 0), "CalcSphericAngles : vJ = 0"},
                        {axisK, V(0, 0, 1), "CalcSphericAngles : vK = 0"}};
  D3DVECTOR frame[3];
  for (int k = 0; k < 3; ++k) {
    if (!axes[k].given) {
      frame[k] = axes[k].fallback;
      continue;
    }
    if (IsZero(*axes[k].given)) {
      EngineError(axes[k].report, "mhl");
      return;
    }
    frame[k] = Unit(*axes[k].given);
  }
  const D3DVECTOR &I = frame[0], &J = frame[1], &K = frame[2];
  if (azimuth) {
    D3DVECTOR p;
    ProjectOntoPlane(dir, I, J, p);
    // With the default axes, a direction along K has no part in the I-J plane: p stays zero and
    // the azimuth comes out as pi / 2.
    if (!IsZero(p)) p = Unit(p);
    float a = std::acos(ClampUnit(Dot(I, p)));
    *azimuth = Dot(K, Cross(I, p)) < 0.0f ? kTwoPi - a : a;
  }
  if (polar) *polar = std::acos(ClampUnit(Dot(dir, K)));
}

void QuatFromValues(D3DXQUATERNION& out, double x, double y, double z, double w) {
  out = D3DXQUATERNION(float(x), float(y), float(z), float(w));
}

void QuatFromValues(D3DXVECTOR4& out, double x, double y, double z, double w) {
  out = D3DXVECTOR4(float(x), float(y), float(z), float(w));
}

void QuatFromVectors(const D3DVECTOR& a, const D3DVECTOR& b, D3DXQUATERNION& out) {
  // The order is b x a, not a x b, because the product in QuatRotateVector turns against the usual
  // sense; change both or neither. The inputs need not be unit vectors but must not be zero, since
  // their lengths are divided by.
  D3DVECTOR axis = Cross(b, a);
  float c = ClampUnit(Dot(a, b) / (Length(a) * Length(b)));
  D3DXQUATERNION q;
  D3DXQuaternionRotationAxis(&q, &axis, std::acos(c));
  D3DXQuaternionNormalize(&out, &q);
}

void QuatRotateVector(const D3DXQUATERNION& q, const D3DVECTOR& v, D3DVECTOR& out) {
  D3DXQUATERNION p(v.x, v.y, v.z, 0.0f), r, inv;
  D3DXQuaternionMultiply(&r, &q, &p);
  // The inverse also divides by the squared length of q, so a q that is not normalised still
  // rotates without scaling.
  D3DXQuaternionInverse(&inv, &q);
  D3DXQuaternionMultiply(&r, &r, &inv);
  out = V(r.x, r.y, r.z);
}

// ---------------------------------------------------------------------------------------
// Boxes, distances, intersections

void BoxCorners(const D3DVECTOR& p, const D3DVECTOR& q, D3DVECTOR (&out)[8]) {
  // The order is fixed: kIndex in BoxTriangles addresses these corners by position.
  const D3DVECTOR corners[8] = {q,
                                p,
                                V(p.x, q.y, q.z),
                                V(p.x, q.y, p.z),
                                V(q.x, q.y, p.z),
                                V(q.x, p.y, p.z),
                                V(q.x, p.y, q.z),
                                V(p.x, p.y, q.z)};
  for (int i = 0; i < 8; ++i) out[i] = corners[i];
}

void BoxTriangles(const D3DVECTOR& p, const D3DVECTOR& q, D3DVECTOR (&out)[36]) {
  // Six indices per face, two triangles each. When q is the larger corner on each axis, the cross
  // product of a triangle's first edge and its edge to the third vertex points out of the box.
  // ProjectedBoxArea relies on this winding to tell near faces from far ones.
  static const int kIndex[36] = {0, 4, 3, 3, 2, 0, 1, 3, 4, 4, 5, 1, 0, 6, 5, 5, 4, 0,
                                 0, 2, 7, 7, 6, 0, 2, 3, 1, 1, 7, 2, 1, 5, 6, 6, 7, 1};
  D3DVECTOR corners[8];
  BoxCorners(p, q, corners);
  for (int i = 0; i < 36; ++i) out[i] = corners[kIndex[i]];
}

// Compares squares to save the root. A distance of exactly r counts as outside.
bool IsWithinDistance(const D3DVECTOR& a, const D3DVECTOR& b, float r) {
  D3DVECTOR d = Sub(a, b);
  return Dot(d, d) < r * r;
}

bool SpheresOverlap(const D3DVECTOR& a, const D3DVECTOR& b, float r1, float r2) { return Length(Sub(a, b)) < r1 + r2; }

bool SpheresOverlapSq(const D3DVECTOR& a, const D3DVECTOR& b, float r1, float r2) {
  D3DVECTOR d = Sub(a, b);
  return (r1 + r2) * (r1 + r2) > Dot(d, d);
}

void ClosestPointOnLine(const D3DVECTOR& a, const D3DVECTOR& b, const D3DVECTOR& p, float& t, D3DVECTOR& point) {
  D3DVECTOR d = Sub(b, a);
  float len = Length(d);
  // Guards the divisions by len below; the fixed t lies within 0..1, so SegmentHitsSphere then
  // simply tests whether the point is in the sphere.
  if (len == 0.0f) {
    t = 0.5f;
    point = b;
    return;
  }
  D3DVECTOR u = Scale(d, 1.0f / len);
  // u has unit length, so s is a distance, and s / len makes it a fraction of ab. For a = (0,0,0),
  // b = (4,0,0), p = (1,3,0), s is 1, t is 0.25 and the point is (1,0,0).
  float s = Dot(u, Sub(p, a));
  D3DVECTOR r = Add(a, Scale(u, s));
  t = s / len;
  point = r;
}

bool SegmentHitsSphere(const D3DVECTOR& a, const D3DVECTOR& b, const D3DVECTOR& centre, float radius) {
  float t;
  D3DVECTOR c;
  ClosestPointOnLine(a, b, centre, t, c);
  if (t < 0.0f || t > 1.0f) return false;
  D3DVECTOR d = Sub(c, centre);
  return Dot(d, d) <= radius * radius;
}

bool SegmentSphereHit(const D3DVECTOR& a, const D3DVECTOR& b, const D3DVECTOR& centre, float radius, float* t,
                      D3DVECTOR* point, bool* endsInside) {
  float len = Length(Sub(b, a));
  if (len <= 0.000001f) return false;
  float tc;
  D3DVECTOR c;
  ClosestPointOnLine(a, b, centre, tc, c);
  // On a miss the outputs keep these values, the nearest point of the line and its parameter; only
  // a segment that is too short leaves them unwritten.
  if (point) *point = c;
  if (t) *t = tc;
  if (endsInside) *endsInside = IsWithinDistance(a, centre, radius) || IsWithinDistance(b, centre, radius);
  float h = Length(Sub(c, centre));
  if (radius < h) return false;
  // Steps back from the nearest point towards a by half the chord; the test above keeps the root's
  // argument from going negative. With a = (0,0,0), b = (10,0,0), centre (5,3,0) and radius 5, h
  // is 3, the step is 4, the entry is (1,0,0) and t is 0.1.
  D3DVECTOR entry = Add(c, Scale(Sub(a, b), std::sqrt(radius * radius - h * h) / len));
  if (point) *point = entry;
  if (t) *t = Length(Sub(entry, a)) / len;
  return true;
}

bool SegmentTriangleIntersect(const D3DVECTOR& p0, const D3DVECTOR& p1, const D3DVECTOR& a, const D3DVECTOR& b,
                              const D3DVECTOR& c, D3DVECTOR& point) {
  D3DVECTOR n = Unit(Cross(Sub(b, a), Sub(c, a)));
  float dPlane = -Dot(a, n);
  float den = Dot(n, Sub(p0, p1));
  // den is the change in plane distance along the segment. It is near 0 for a segment parallel to
  // the plane, and 0 for a triangle without area, whose normal is zero.
  if (std::fabs(den) <= 0.00001f) return false;
  // Starting 2 in front of the plane and ending 3 behind it gives t = 2 / 5 = 0.4.
  float t = (Dot(n, p0) + dPlane) / den;
  if (t < -0.000001f || t > 1.00001f) return false;
  D3DVECTOR q = Add(p0, Scale(Sub(p1, p0), t));
  D3DVECTOR ua = Unit(Sub(a, q)), ub = Unit(Sub(b, q)), uc = Unit(Sub(c, q));
  // Seen from a point inside the triangle, the three corners span a full turn; from a point
  // outside, the angles add up to less.
  float sum = std::acos(ClampUnit(Dot(ua, ub))) + std::acos(ClampUnit(Dot(ub, uc))) + std::acos(ClampUnit(Dot(uc, ua)));
  if (std::fabs(sum - kTwoPi) > 0.001f) return false;
  point = q;
  return true;
}

void TriangleBoundingSphere(float& radius, D3DVECTOR& centre, const D3DVECTOR& a, const D3DVECTOR& b,
                            const D3DVECTOR& c) {
  // The centre is the mean of the corners and the radius reaches the farthest one, so the sphere
  // holds the triangle but is not always the smallest that does.
  D3DVECTOR m = Scale(Add(Add(a, b), c), 0.33333334f);
  float r2 = 0.0f;
  for (const D3DVECTOR* p : {&a, &b, &c}) {
    D3DVECTOR d = Sub(*p, m);
    r2 = std::fmax(r2, Dot(d, d));
  }
  centre = m;
  radius = std::sqrt(r2);
}

// ---------------------------------------------------------------------------------------
// The virtual screen

void ProjectToScreen(const D3DVECTOR& p, const D3DMATRIX& m, D3DVECTOR& out) {
  D3DXVECTOR4 h;
  // ProjectedBoxArea passes one vector as both input and output, so the point is copied first.
  D3DVECTOR in = p;
  D3DXVec3Transform(&h, &in, &m);
  // Maps -1..1 to 0..1024 across and, turned over, to 0..768 down. x = y = 0.5 after the division
  // gives 1.5 * 512 = 768 and 0.5 * 384 = 192. z is stored without the division by w.
  out = V((h.x / h.w + 1.0f) * kVirtualScreenWidth / 2.0f, (1.0f - h.y / h.w) * kVirtualScreenHeight / 2.0f, h.z);
}

bool ScreenToWorldRay(D3DVECTOR& out, const D3DVECTOR& eye, const D3DVECTOR& dir, float sx, float sy,
                      const D3DVECTOR& up, const D3DMATRIX& projection) {
  // Undoes the mapping of ProjectToScreen and the projection scale, giving the sideways step per
  // unit of depth. The minus is there because s, below, points to the left of the view. The screen
  // centre (512, 384) gives 0 for both steps, so the ray runs along dir.
  float fx = -(2.0f * sx / kVirtualScreenWidth - 1.0f) / projection._11;
  float fy = (2.0f * sy / kVirtualScreenHeight - 1.0f) / projection._22;
  D3DVECTOR d = Unit(dir), u = Unit(up);
  D3DVECTOR s = Unit(Cross(d, u));
  D3DVECTOR v = Cross(d, s);
  D3DVECTOR ray = Unit(Add(Add(d, Scale(s, fx)), Scale(v, fy)));
  out = Add(eye, Scale(ray, 9999999.0f));
  return true;
}

float ProjectedBoxArea(const D3DVECTOR& p, const D3DVECTOR& q, const D3DMATRIX& m) {
  D3DVECTOR tri[36];
  BoxTriangles(p, q, tri);
  for (D3DVECTOR& v : tri) {
    ProjectToScreen(v, m, v);
    // Equal depths make each edge flat, so the cross product has only a z part and half its length
    // is the area on the screen.
    v.z = 10000.0f;
  }
  float area = 0.0f;
  for (int i = 0; i < 36; i += 3) {
    D3DVECTOR e1 = Sub(tri[i + 1], tri[i]), e2 = Sub(tri[i + 2], tri[i]), n;
    // The swapped operands and the negated z cancel, leaving the z of e1 x e2. It is positive for
    // a clockwise triangle on the screen, where y grows downwards: edges (10,0) and (0,10) give
    // 100, an area of 50. Far faces come out negative and are skipped.
    VecCrossNegZ(e2, e1, n);
    if (n.z > 0.0f) area += Length(n) / 2.0f;
  }
  return area;
}

// ---------------------------------------------------------------------------------------
// Random directions

double MathRandomReal() { return g_random->Real(); }

// Only the pointer is kept, so the source must outlive its use here.
void SetMathRandom(IMathRandom* source) { g_random = source ? source : &g_defaultRandom; }

// For n <= 1 no draw is made, so the sequence does not move on.
int32_t MathRandomWhole(int32_t n) { return n <= 1 ? 0 : g_random->Whole(n); }

void SeedMathRandom(uint32_t seed) {
  if (seed == 0) seed = uint32_t(std::chrono::steady_clock::now().time_since_epoch().count());
  g_random->Seed(seed);
}

void RandomUnitVector(D3DVECTOR& out) {
  D3DMATRIX rx, ry, rz, m;
  // The draws are made in the fixed order x, y, z; changing it would change the directions that a
  // given seed produces.
  MatrixRotationX(rx, float(g_random->Real()) * kTwoPi);
  MatrixRotationY(ry, float(g_random->Real()) * kTwoPi);
  MatrixRotationZ(rz, float(g_random->Real()) * kTwoPi);
  D3DXMatrixMultiply(&m, &rx, &ry);
  D3DXMatrixMultiply(&m, &m, &rz);
  out = RowTransform(V(0, 0, 1), m);
}

void RandomConeDirection(const D3DVECTOR& axis, D3DVECTOR& out, float angle) {
  D3DVECTOR a = Unit(axis);
  // Looks for a vector perpendicular to the axis. The cross product with +x vanishes when the axis
  // lies along x, and +y then serves.
  D3DVECTOR p = Cross(a, V(1, 0, 0));
  if (IsZero(p)) p = Cross(a, V(0, 1, 0));
  if (IsZero(p)) p = Cross(a, V(0, 0, 1));
  p = Unit(p);
  D3DVECTOR q = Cross(a, p);
  // The direction is built around +x, which the basis later maps to the axis: angle 0 gives
  // (1,0,0) and so the axis itself. Turning about x in between keeps the angle to the axis.
  D3DVECTOR w = V(std::cos(angle), std::sin(angle), 0.0f);
  D3DMATRIX turn, basis = Identity();
  MatrixRotationXT(turn, float(g_random->Whole(7)));
  w = RowTransform(w, turn);
  MatrixSetAxes(basis, &a, &p, &q);
  out = RowTransform(w, basis);
}

void ReportEmptyUnitList(const char* text) { EngineError(text, "mhl"); }

// ---------------------------------------------------------------------------------------
// Classes

MatrixClass::MatrixClass() : matrix_(Identity()) { RegisterData(&matrix_, int32_t(sizeof matrix_)); }

// Both constructors register the matrix itself, 16 floats or 64 bytes, for saving; a new
// constructor has to do the same.
MatrixClass::MatrixClass(const D3DMATRIX& m) : matrix_(m) { RegisterData(&matrix_, int32_t(sizeof matrix_)); }

void PlaneClass::SetPointNormal(const D3DVECTOR& point, const D3DVECTOR& n) {
  normal = Unit(n);
  // Uses the normalised normal, so it must follow the line above; n.p + d is then a true distance.
  // Point (0,5,0) with n = (0,2,0) gives d = -5, and a point at height 7 is 2 in front.
  d = -Dot(normal, point);
}

void FrustumClass::Build(const D3DVECTOR& eye, const D3DVECTOR& dir, const D3DVECTOR& up, float fovDegrees) {
  // Half the field of view in radians: 60 degrees gives 0.5236, and the side planes use 1.3333
  // times that, about 40 degrees.
  float h = fovDegrees * 0.0174532925f * 0.5f;
  D3DVECTOR d = Unit(dir);
  D3DVECTOR r = Unit(Cross(up, d));
  D3DVECTOR u = Cross(d, r);
  auto rotated = [](const D3DVECTOR& v, const D3DVECTOR& axis, float angle) {
    D3DMATRIX m;
    D3DXMatrixRotationAxis(&m, &axis, angle);
    D3DVECTOR out;
    D3DXVec3TransformCoord(&out, &v, &m);
    return out;
  };
  // All four planes pass through the eye. Each normal starts as the right or up axis and is tilted
  // so that it leans forwards and inwards: for a view along +z, this one is (-cos, 0, sin) of the
  // horizontal half angle. A wrong sign would turn the plane's inside out.
  planes[3].SetPointNormal(eye, Scale(rotated(r, u, 1.3333f * h), -1.0f));
  planes[2].SetPointNormal(eye, rotated(r, u, -1.3333f * h));
  planes[0].SetPointNormal(eye, Scale(rotated(u, r, -h), -1.0f));
  planes[1].SetPointNormal(eye, rotated(u, r, h));
}

// A point exactly on a plane is outside, and so is the eye, which lies on all four.
bool FrustumClass::ContainsPoint(const D3DVECTOR& p) const {
  for (const PlaneClass& plane : planes)
    if (!plane.IsInFront(p)) return false;
  return true;
}

// Depends on unit normals, so that the sum is a distance: with radius 2, a centre 1 behind a plane
// is still visible. A sphere outside near a corner may also pass, as each plane is tested by
// itself.
bool FrustumClass::IsSphereVisible(const D3DVECTOR& centre, float radius) const {
  for (const PlaneClass& plane : planes)
    if (Dot(plane.normal, centre) + plane.d <= -radius) return false;
  return true;
}
