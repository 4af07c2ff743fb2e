#pragma once
// The math half of the D3DX helpers: vector, matrix, quaternion, plane and colour types
// and the operations the engine and the drawing code call.
//
// Conventions (those the engine's data and code were written for):
// - row vectors: a point is transformed as (x, y, z, 1) * M, translation in m41..m43;
//   A * B applies A first, then B;
// - left-handed view and projection, depth 0..1;
// - a positive rotation about an axis turns y towards z (x), z towards x (y), x towards y
//   (z); RotationAxis and quaternions follow the same sense;
// - QuaternionMultiply(q1, q2) is the rotation q1 followed by q2, so
//   RotationQuaternion(q1 * q2) = RotationQuaternion(q1) * RotationQuaternion(q2).
//
// Every operation takes the plain D3D types where the engine passes them and returns its
// output pointer; the output may be one of the inputs.
#include <cstddef>
#include <cstdint>

#include "platform/d3d/d3dtypes.h"

constexpr float D3DX_PI = 3.141592654f;
constexpr float D3DXToRadian(float degree) { return degree * (D3DX_PI / 180.0f); }
constexpr float D3DXToDegree(float radian) { return radian * (180.0f / D3DX_PI); }

// ---------------------------------------------------------------------------------------
// Types

struct D3DXVECTOR2 {
  float x = 0, y = 0;

  D3DXVECTOR2() = default;
  constexpr D3DXVECTOR2(float x_, float y_) : x(x_), y(y_) {}

  D3DXVECTOR2& operator+=(const D3DXVECTOR2& v) { x += v.x; y += v.y; return *this; }
  D3DXVECTOR2& operator-=(const D3DXVECTOR2& v) { x -= v.x; y -= v.y; return *this; }
  D3DXVECTOR2& operator*=(float s) { x *= s; y *= s; return *this; }
  D3DXVECTOR2& operator/=(float s) { x /= s; y /= s; return *this; }
  D3DXVECTOR2 operator+() const { return *this; }
  D3DXVECTOR2 operator-() const { return {-x, -y}; }
  friend D3DXVECTOR2 operator+(D3DXVECTOR2 a, const D3DXVECTOR2& b) { return a += b; }
  friend D3DXVECTOR2 operator-(D3DXVECTOR2 a, const D3DXVECTOR2& b) { return a -= b; }
  friend D3DXVECTOR2 operator*(D3DXVECTOR2 a, float s) { return a *= s; }
  friend D3DXVECTOR2 operator*(float s, D3DXVECTOR2 a) { return a *= s; }
  friend D3DXVECTOR2 operator/(D3DXVECTOR2 a, float s) { return a /= s; }
  friend bool operator==(const D3DXVECTOR2& a, const D3DXVECTOR2& b) { return a.x == b.x && a.y == b.y; }
};

struct D3DXVECTOR3 : D3DVECTOR {
  D3DXVECTOR3() : D3DVECTOR{0, 0, 0} {}
  constexpr D3DXVECTOR3(float x_, float y_, float z_) : D3DVECTOR{x_, y_, z_} {}
  constexpr D3DXVECTOR3(const D3DVECTOR& v) : D3DVECTOR(v) {}  // plain widening

  D3DXVECTOR3& operator+=(const D3DVECTOR& v) { x += v.x; y += v.y; z += v.z; return *this; }
  D3DXVECTOR3& operator-=(const D3DVECTOR& v) { x -= v.x; y -= v.y; z -= v.z; return *this; }
  D3DXVECTOR3& operator*=(float s) { x *= s; y *= s; z *= s; return *this; }
  D3DXVECTOR3& operator/=(float s) { x /= s; y /= s; z /= s; return *this; }
  D3DXVECTOR3 operator+() const { return *this; }
  D3DXVECTOR3 operator-() const { return {-x, -y, -z}; }
  friend D3DXVECTOR3 operator+(D3DXVECTOR3 a, const D3DVECTOR& b) { return a += b; }
  friend D3DXVECTOR3 operator-(D3DXVECTOR3 a, const D3DVECTOR& b) { return a -= b; }
  friend D3DXVECTOR3 operator*(D3DXVECTOR3 a, float s) { return a *= s; }
  friend D3DXVECTOR3 operator*(float s, D3DXVECTOR3 a) { return a *= s; }
  friend D3DXVECTOR3 operator/(D3DXVECTOR3 a, float s) { return a /= s; }
  friend bool operator==(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z;
  }
};

struct D3DXVECTOR4 {
  float x = 0, y = 0, z = 0, w = 0;

  D3DXVECTOR4() = default;
  constexpr D3DXVECTOR4(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
  constexpr D3DXVECTOR4(const D3DVECTOR& v, float w_) : x(v.x), y(v.y), z(v.z), w(w_) {}

  D3DXVECTOR4& operator+=(const D3DXVECTOR4& v) { x += v.x; y += v.y; z += v.z; w += v.w; return *this; }
  D3DXVECTOR4& operator-=(const D3DXVECTOR4& v) { x -= v.x; y -= v.y; z -= v.z; w -= v.w; return *this; }
  D3DXVECTOR4& operator*=(float s) { x *= s; y *= s; z *= s; w *= s; return *this; }
  D3DXVECTOR4& operator/=(float s) { x /= s; y /= s; z /= s; w /= s; return *this; }
  D3DXVECTOR4 operator-() const { return {-x, -y, -z, -w}; }
  friend D3DXVECTOR4 operator+(D3DXVECTOR4 a, const D3DXVECTOR4& b) { return a += b; }
  friend D3DXVECTOR4 operator-(D3DXVECTOR4 a, const D3DXVECTOR4& b) { return a -= b; }
  friend D3DXVECTOR4 operator*(D3DXVECTOR4 a, float s) { return a *= s; }
  friend D3DXVECTOR4 operator*(float s, D3DXVECTOR4 a) { return a *= s; }
  friend D3DXVECTOR4 operator/(D3DXVECTOR4 a, float s) { return a /= s; }
  friend bool operator==(const D3DXVECTOR4& a, const D3DXVECTOR4& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
  }
};

struct D3DXMATRIX : D3DMATRIX {
  D3DXMATRIX() : D3DMATRIX{} {}
  constexpr D3DXMATRIX(const D3DMATRIX& m) : D3DMATRIX(m) {}  // plain widening
  D3DXMATRIX(float m11, float m12, float m13, float m14, float m21, float m22, float m23, float m24,
             float m31, float m32, float m33, float m34, float m41, float m42, float m43, float m44);

  float& operator()(int row, int col) { return m[row][col]; }
  float operator()(int row, int col) const { return m[row][col]; }

  D3DXMATRIX& operator*=(const D3DMATRIX& b);
  D3DXMATRIX& operator+=(const D3DMATRIX& b);
  D3DXMATRIX& operator-=(const D3DMATRIX& b);
  D3DXMATRIX& operator*=(float s);
  D3DXMATRIX& operator/=(float s);
  D3DXMATRIX operator-() const;
  friend D3DXMATRIX operator*(D3DXMATRIX a, const D3DMATRIX& b) { return a *= b; }
  friend D3DXMATRIX operator+(D3DXMATRIX a, const D3DMATRIX& b) { return a += b; }
  friend D3DXMATRIX operator-(D3DXMATRIX a, const D3DMATRIX& b) { return a -= b; }
  friend D3DXMATRIX operator*(D3DXMATRIX a, float s) { return a *= s; }
  friend D3DXMATRIX operator*(float s, D3DXMATRIX a) { return a *= s; }
  friend D3DXMATRIX operator/(D3DXMATRIX a, float s) { return a /= s; }
  friend bool operator==(const D3DXMATRIX& a, const D3DXMATRIX& b);
};

struct D3DXQUATERNION {
  float x = 0, y = 0, z = 0, w = 0;

  D3DXQUATERNION() = default;
  constexpr D3DXQUATERNION(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}

  D3DXQUATERNION& operator+=(const D3DXQUATERNION& q) { x += q.x; y += q.y; z += q.z; w += q.w; return *this; }
  D3DXQUATERNION& operator-=(const D3DXQUATERNION& q) { x -= q.x; y -= q.y; z -= q.z; w -= q.w; return *this; }
  D3DXQUATERNION& operator*=(const D3DXQUATERNION& q);  // QuaternionMultiply(this, q)
  D3DXQUATERNION& operator*=(float s) { x *= s; y *= s; z *= s; w *= s; return *this; }
  D3DXQUATERNION& operator/=(float s) { x /= s; y /= s; z /= s; w /= s; return *this; }
  D3DXQUATERNION operator-() const { return {-x, -y, -z, -w}; }
  friend D3DXQUATERNION operator+(D3DXQUATERNION a, const D3DXQUATERNION& b) { return a += b; }
  friend D3DXQUATERNION operator-(D3DXQUATERNION a, const D3DXQUATERNION& b) { return a -= b; }
  friend D3DXQUATERNION operator*(D3DXQUATERNION a, const D3DXQUATERNION& b) { return a *= b; }
  friend D3DXQUATERNION operator*(D3DXQUATERNION a, float s) { return a *= s; }
  friend D3DXQUATERNION operator*(float s, D3DXQUATERNION a) { return a *= s; }
  friend D3DXQUATERNION operator/(D3DXQUATERNION a, float s) { return a /= s; }
  friend bool operator==(const D3DXQUATERNION& a, const D3DXQUATERNION& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
  }
};

// The plane a x + b y + c z + d = 0; (a, b, c) is its normal.
struct D3DXPLANE {
  float a = 0, b = 0, c = 0, d = 0;

  D3DXPLANE() = default;
  constexpr D3DXPLANE(float a_, float b_, float c_, float d_) : a(a_), b(b_), c(c_), d(d_) {}
  friend bool operator==(const D3DXPLANE& p, const D3DXPLANE& q) {
    return p.a == q.a && p.b == q.b && p.c == q.c && p.d == q.d;
  }
};

// A colour of four floats, 0..1 in the usual range (values outside it are kept).
struct D3DXCOLOR {
  float r = 0, g = 0, b = 0, a = 0;

  D3DXCOLOR() = default;
  constexpr D3DXCOLOR(float r_, float g_, float b_, float a_) : r(r_), g(g_), b(b_), a(a_) {}
  // From an ARGB word: every byte / 255.
  D3DXCOLOR(D3DCOLOR argb);  // the engine passes words where colours are expected
  constexpr D3DXCOLOR(const D3DCOLORVALUE& c) : r(c.r), g(c.g), b(c.b), a(c.a) {}

  // To an ARGB word: every channel clamped to 0..1, times 255, rounded.
  operator D3DCOLOR() const;
  operator D3DCOLORVALUE() const { return {r, g, b, a}; }

  D3DXCOLOR& operator+=(const D3DXCOLOR& c) { r += c.r; g += c.g; b += c.b; a += c.a; return *this; }
  D3DXCOLOR& operator-=(const D3DXCOLOR& c) { r -= c.r; g -= c.g; b -= c.b; a -= c.a; return *this; }
  D3DXCOLOR& operator*=(float s) { r *= s; g *= s; b *= s; a *= s; return *this; }
  D3DXCOLOR& operator/=(float s) { r /= s; g /= s; b /= s; a /= s; return *this; }
  friend D3DXCOLOR operator+(D3DXCOLOR x, const D3DXCOLOR& y) { return x += y; }
  friend D3DXCOLOR operator-(D3DXCOLOR x, const D3DXCOLOR& y) { return x -= y; }
  friend D3DXCOLOR operator*(D3DXCOLOR x, float s) { return x *= s; }
  friend D3DXCOLOR operator*(float s, D3DXCOLOR x) { return x *= s; }
  friend D3DXCOLOR operator/(D3DXCOLOR x, float s) { return x /= s; }
  friend bool operator==(const D3DXCOLOR& x, const D3DXCOLOR& y) {
    return x.r == y.r && x.g == y.g && x.b == y.b && x.a == y.a;
  }
};

// ---------------------------------------------------------------------------------------
// 2D vectors

float D3DXVec2Length(const D3DXVECTOR2* v);
float D3DXVec2LengthSq(const D3DXVECTOR2* v);
float D3DXVec2Dot(const D3DXVECTOR2* a, const D3DXVECTOR2* b);
// The z of the 3D cross product: positive when b is counter-clockwise from a.
float D3DXVec2CCW(const D3DXVECTOR2* a, const D3DXVECTOR2* b);
D3DXVECTOR2* D3DXVec2Add(D3DXVECTOR2* out, const D3DXVECTOR2* a, const D3DXVECTOR2* b);
D3DXVECTOR2* D3DXVec2Subtract(D3DXVECTOR2* out, const D3DXVECTOR2* a, const D3DXVECTOR2* b);
D3DXVECTOR2* D3DXVec2Scale(D3DXVECTOR2* out, const D3DXVECTOR2* v, float s);
D3DXVECTOR2* D3DXVec2Lerp(D3DXVECTOR2* out, const D3DXVECTOR2* a, const D3DXVECTOR2* b, float s);
// A zero vector stays zero.
D3DXVECTOR2* D3DXVec2Normalize(D3DXVECTOR2* out, const D3DXVECTOR2* v);

// ---------------------------------------------------------------------------------------
// 3D vectors

float D3DXVec3Length(const D3DVECTOR* v);
float D3DXVec3LengthSq(const D3DVECTOR* v);
float D3DXVec3Dot(const D3DVECTOR* a, const D3DVECTOR* b);
D3DVECTOR* D3DXVec3Cross(D3DVECTOR* out, const D3DVECTOR* a, const D3DVECTOR* b);
D3DVECTOR* D3DXVec3Add(D3DVECTOR* out, const D3DVECTOR* a, const D3DVECTOR* b);
D3DVECTOR* D3DXVec3Subtract(D3DVECTOR* out, const D3DVECTOR* a, const D3DVECTOR* b);
D3DVECTOR* D3DXVec3Minimize(D3DVECTOR* out, const D3DVECTOR* a, const D3DVECTOR* b);
D3DVECTOR* D3DXVec3Maximize(D3DVECTOR* out, const D3DVECTOR* a, const D3DVECTOR* b);
D3DVECTOR* D3DXVec3Scale(D3DVECTOR* out, const D3DVECTOR* v, float s);
D3DVECTOR* D3DXVec3Lerp(D3DVECTOR* out, const D3DVECTOR* a, const D3DVECTOR* b, float s);
// A zero vector stays zero.
D3DVECTOR* D3DXVec3Normalize(D3DVECTOR* out, const D3DVECTOR* v);
// The cubic Hermite curve from p1 (tangent t1) to p2 (tangent t2) at s in 0..1.
D3DVECTOR* D3DXVec3Hermite(D3DVECTOR* out, const D3DVECTOR* p1, const D3DVECTOR* t1, const D3DVECTOR* p2,
                           const D3DVECTOR* t2, float s);
// The Catmull-Rom spline through p1 and p2 (p0 and p3 shape it) at s in 0..1.
D3DVECTOR* D3DXVec3CatmullRom(D3DVECTOR* out, const D3DVECTOR* p0, const D3DVECTOR* p1, const D3DVECTOR* p2,
                              const D3DVECTOR* p3, float s);
// (x, y, z, 1) * M.
D3DXVECTOR4* D3DXVec3Transform(D3DXVECTOR4* out, const D3DVECTOR* v, const D3DMATRIX* m);
// (x, y, z, 1) * M, divided by the resulting w.
D3DVECTOR* D3DXVec3TransformCoord(D3DVECTOR* out, const D3DVECTOR* v, const D3DMATRIX* m);
// (x, y, z, 0) * M: directions, no translation.
D3DVECTOR* D3DXVec3TransformNormal(D3DVECTOR* out, const D3DVECTOR* v, const D3DMATRIX* m);
// The array forms: `count` vectors, each stride in bytes apart (vertex arrays).
D3DVECTOR* D3DXVec3TransformCoordArray(D3DVECTOR* out, size_t outStride, const D3DVECTOR* v, size_t vStride,
                                       const D3DMATRIX* m, size_t count);
D3DVECTOR* D3DXVec3TransformNormalArray(D3DVECTOR* out, size_t outStride, const D3DVECTOR* v, size_t vStride,
                                        const D3DMATRIX* m, size_t count);

// ---------------------------------------------------------------------------------------
// 4D vectors

float D3DXVec4Length(const D3DXVECTOR4* v);
float D3DXVec4LengthSq(const D3DXVECTOR4* v);
float D3DXVec4Dot(const D3DXVECTOR4* a, const D3DXVECTOR4* b);
D3DXVECTOR4* D3DXVec4Add(D3DXVECTOR4* out, const D3DXVECTOR4* a, const D3DXVECTOR4* b);
D3DXVECTOR4* D3DXVec4Subtract(D3DXVECTOR4* out, const D3DXVECTOR4* a, const D3DXVECTOR4* b);
D3DXVECTOR4* D3DXVec4Scale(D3DXVECTOR4* out, const D3DXVECTOR4* v, float s);
D3DXVECTOR4* D3DXVec4Lerp(D3DXVECTOR4* out, const D3DXVECTOR4* a, const D3DXVECTOR4* b, float s);
D3DXVECTOR4* D3DXVec4Normalize(D3DXVECTOR4* out, const D3DXVECTOR4* v);
D3DXVECTOR4* D3DXVec4Transform(D3DXVECTOR4* out, const D3DXVECTOR4* v, const D3DMATRIX* m);

// ---------------------------------------------------------------------------------------
// Matrices

D3DMATRIX* D3DXMatrixIdentity(D3DMATRIX* out);
bool D3DXMatrixIsIdentity(const D3DMATRIX* m);
float D3DXMatrixDeterminant(const D3DMATRIX* m);
// a * b: a is applied first.
D3DMATRIX* D3DXMatrixMultiply(D3DMATRIX* out, const D3DMATRIX* a, const D3DMATRIX* b);
D3DMATRIX* D3DXMatrixTranspose(D3DMATRIX* out, const D3DMATRIX* m);
// The full inverse. A singular matrix gives nullptr and leaves out as it was; the
// determinant is stored when asked for, in either case.
D3DMATRIX* D3DXMatrixInverse(D3DMATRIX* out, float* determinant, const D3DMATRIX* m);
D3DMATRIX* D3DXMatrixScaling(D3DMATRIX* out, float sx, float sy, float sz);
D3DMATRIX* D3DXMatrixTranslation(D3DMATRIX* out, float x, float y, float z);
D3DMATRIX* D3DXMatrixRotationX(D3DMATRIX* out, float angle);
D3DMATRIX* D3DXMatrixRotationY(D3DMATRIX* out, float angle);
D3DMATRIX* D3DXMatrixRotationZ(D3DMATRIX* out, float angle);
// About an axis through the origin (normalised here); a zero axis gives the identity.
D3DMATRIX* D3DXMatrixRotationAxis(D3DMATRIX* out, const D3DVECTOR* axis, float angle);
D3DMATRIX* D3DXMatrixRotationQuaternion(D3DMATRIX* out, const D3DXQUATERNION* q);
// Roll about z first, then pitch about x, then yaw about y.
D3DMATRIX* D3DXMatrixRotationYawPitchRoll(D3DMATRIX* out, float yaw, float pitch, float roll);
// Left-handed view: the eye looks along +z at `at`, `up` gives +y.
D3DMATRIX* D3DXMatrixLookAtLH(D3DMATRIX* out, const D3DVECTOR* eye, const D3DVECTOR* at, const D3DVECTOR* up);
D3DMATRIX* D3DXMatrixLookAtRH(D3DMATRIX* out, const D3DVECTOR* eye, const D3DVECTOR* at, const D3DVECTOR* up);
// Left-handed perspective, depth 0 at the near plane and 1 at the far one. fovy is the
// vertical field of view in radians; aspect is width / height.
D3DMATRIX* D3DXMatrixPerspectiveFovLH(D3DMATRIX* out, float fovy, float aspect, float zn, float zf);
D3DMATRIX* D3DXMatrixPerspectiveLH(D3DMATRIX* out, float w, float h, float zn, float zf);
D3DMATRIX* D3DXMatrixOrthoLH(D3DMATRIX* out, float w, float h, float zn, float zf);
D3DMATRIX* D3DXMatrixOrthoOffCenterLH(D3DMATRIX* out, float l, float r, float b, float t, float zn, float zf);

// ---------------------------------------------------------------------------------------
// Quaternions

D3DXQUATERNION* D3DXQuaternionIdentity(D3DXQUATERNION* out);
bool D3DXQuaternionIsIdentity(const D3DXQUATERNION* q);
float D3DXQuaternionLength(const D3DXQUATERNION* q);
float D3DXQuaternionLengthSq(const D3DXQUATERNION* q);
float D3DXQuaternionDot(const D3DXQUATERNION* a, const D3DXQUATERNION* b);
D3DXQUATERNION* D3DXQuaternionConjugate(D3DXQUATERNION* out, const D3DXQUATERNION* q);
// The rotation q1 followed by q2.
D3DXQUATERNION* D3DXQuaternionMultiply(D3DXQUATERNION* out, const D3DXQUATERNION* q1, const D3DXQUATERNION* q2);
// A zero quaternion stays zero.
D3DXQUATERNION* D3DXQuaternionNormalize(D3DXQUATERNION* out, const D3DXQUATERNION* q);
// Conjugate over squared length; a zero quaternion stays zero.
D3DXQUATERNION* D3DXQuaternionInverse(D3DXQUATERNION* out, const D3DXQUATERNION* q);
// About an axis (normalised here) by the angle, in the sense of D3DXMatrixRotationAxis.
D3DXQUATERNION* D3DXQuaternionRotationAxis(D3DXQUATERNION* out, const D3DVECTOR* axis, float angle);
// The rotation of the upper 3 x 3 of a rotation matrix.
D3DXQUATERNION* D3DXQuaternionRotationMatrix(D3DXQUATERNION* out, const D3DMATRIX* m);
D3DXQUATERNION* D3DXQuaternionRotationYawPitchRoll(D3DXQUATERNION* out, float yaw, float pitch, float roll);
// Spherical interpolation from q1 (t = 0) to q2 (t = 1), along the shorter arc.
D3DXQUATERNION* D3DXQuaternionSlerp(D3DXQUATERNION* out, const D3DXQUATERNION* q1, const D3DXQUATERNION* q2,
                                    float t);
void D3DXQuaternionToAxisAngle(const D3DXQUATERNION* q, D3DVECTOR* axis, float* angle);

// ---------------------------------------------------------------------------------------
// Planes

// a x + b y + c z + d w.
float D3DXPlaneDot(const D3DXPLANE* p, const D3DXVECTOR4* v);
// a x + b y + c z + d: the signed distance of a point when the normal is unit length.
float D3DXPlaneDotCoord(const D3DXPLANE* p, const D3DVECTOR* v);
// a x + b y + c z.
float D3DXPlaneDotNormal(const D3DXPLANE* p, const D3DVECTOR* v);
// The normal scaled to unit length, d with it; a zero normal gives the zero plane.
D3DXPLANE* D3DXPlaneNormalize(D3DXPLANE* out, const D3DXPLANE* p);
// Through the point, with the normal as given (not normalised).
D3DXPLANE* D3DXPlaneFromPointNormal(D3DXPLANE* out, const D3DVECTOR* point, const D3DVECTOR* normal);
// Through three points; the normal is normalise((p2 - p1) x (p3 - p1)).
D3DXPLANE* D3DXPlaneFromPoints(D3DXPLANE* out, const D3DVECTOR* p1, const D3DVECTOR* p2, const D3DVECTOR* p3);
// Where the line through p1 and p2 meets the plane; nullptr (out untouched) when the line
// is parallel to it.
D3DVECTOR* D3DXPlaneIntersectLine(D3DVECTOR* out, const D3DXPLANE* p, const D3DVECTOR* p1, const D3DVECTOR* p2);
// (a, b, c, d) * M; to move a plane by a transform, pass the inverse transpose of it.
D3DXPLANE* D3DXPlaneTransform(D3DXPLANE* out, const D3DXPLANE* p, const D3DMATRIX* m);

// ---------------------------------------------------------------------------------------
// Colours

D3DXCOLOR* D3DXColorAdd(D3DXCOLOR* out, const D3DXCOLOR* a, const D3DXCOLOR* b);
D3DXCOLOR* D3DXColorSubtract(D3DXCOLOR* out, const D3DXCOLOR* a, const D3DXCOLOR* b);
// All four channels times s.
D3DXCOLOR* D3DXColorScale(D3DXCOLOR* out, const D3DXCOLOR* c, float s);
// Channel by channel product.
D3DXCOLOR* D3DXColorModulate(D3DXCOLOR* out, const D3DXCOLOR* a, const D3DXCOLOR* b);
// 1 - r, 1 - g, 1 - b; alpha kept.
D3DXCOLOR* D3DXColorNegative(D3DXCOLOR* out, const D3DXCOLOR* c);
// a + (b - a) s on all four channels; no clamping.
D3DXCOLOR* D3DXColorLerp(D3DXCOLOR* out, const D3DXCOLOR* a, const D3DXCOLOR* b, float s);
