/*
 * Vector, matrix, quaternion, plane and colour arithmetic behind the D3DX function names. Vectors
 * are rows multiplied from the left, so a matrix keeps its translation in the fourth row, and in a
 * product the left matrix acts first. Small value-returning helpers such as Dot, Cross, Product
 * and Row4 do the work, and the public functions wrap them. Functions that read vectors, matrices
 * or quaternions through pointers compute the whole value before storing it, so out may also be an
 * input; the array forms do this per element.
 */
#include "platform/d3dx/d3dxmath.h"

#include <cmath>
#include <type_traits>

namespace {

D3DVECTOR Vec(float x, float y, float z) { return D3DVECTOR{x, y, z}; }

// The order of the operands sets the sign: x cross y gives +z, and y cross x gives -z.
D3DVECTOR Cross(const D3DVECTOR& a, const D3DVECTOR& b) {
  return Vec(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

float Dot(const D3DVECTOR& a, const D3DVECTOR& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

D3DVECTOR Sub(const D3DVECTOR& a, const D3DVECTOR& b) { return Vec(a.x - b.x, a.y - b.y, a.z - b.z); }

// A vector of length 0 comes back as zero instead of being divided by 0. Callers such as the axis
// rotation rely on that to recognise a missing axis.
D3DVECTOR Normalized(const D3DVECTOR& v) {
  float len = std::sqrt(Dot(v, v));
  if (len == 0.0f) return Vec(0, 0, 0);
  return Vec(v.x / len, v.y / len, v.z / len);
}

D3DMATRIX Identity() {
  D3DMATRIX m{};
  m._11 = m._22 = m._33 = m._44 = 1.0f;
  return m;
}

// Builds the product in a local, so either operand may be the matrix that receives the result.
D3DMATRIX Product(const D3DMATRIX& a, const D3DMATRIX& b) {
  D3DMATRIX r{};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] + a.m[i][3] * b.m[3][j];
  return r;
}

// (x, y, z, w) * M.
D3DXVECTOR4 Row4(float x, float y, float z, float w, const D3DMATRIX& m) {
  // The fourth row holds the translation, so w = 1 applies it to a point and w = 0 leaves it out
  // for a direction.
  return D3DXVECTOR4(x * m._11 + y * m._21 + z * m._31 + w * m._41, x * m._12 + y * m._22 + z * m._32 + w * m._42,
                     x * m._13 + y * m._23 + z * m._33 + w * m._43, x * m._14 + y * m._24 + z * m._34 + w * m._44);
}

// Hamilton product a (x) b.
D3DXQUATERNION Hamilton(const D3DXQUATERNION& a, const D3DXQUATERNION& b) {
  return D3DXQUATERNION(a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
                        a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z);
}

// Finds element i in an array whose elements lie stride bytes apart, such as positions inside
// larger vertices: stride 32 and i = 3 give byte offset 96. The byte type follows the constness of
// T, so a const array stays const.
template <class T>
T* Strided(T* base, size_t stride, size_t i) {
  using Byte = std::conditional_t<std::is_const_v<T>, const unsigned char, unsigned char>;
  return reinterpret_cast<T*>(reinterpret_cast<Byte*>(base) + stride * i);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Types

D3DXMATRIX::D3DXMATRIX(float m11, float m12, float m13, float m14, float m21, float m22, float m23, float m24,
                       float m31, float m32, float m33, float m34, float m41, float m42, float m43, float m44)
    : D3DMATRIX{} {
  _11 = m11, _12 = m12, _13 = m13, _14 = m14;
  _21 = m21, _22 = m22, _23 = m23, _24 = m24;
  _31 = m31, _32 = m32, _33 = m33, _34 = m34;
  _41 = m41, _42 = m42, _43 = m43, _44 = m44;
}

D3DXMATRIX& D3DXMATRIX::operator*=(const D3DMATRIX& b) {
  // The product is finished before it is assigned, so multiplying a matrix by itself works.
  D3DMATRIX r = Product(*this, b);
  static_cast<D3DMATRIX&>(*this) = r;
  return *this;
}

D3DXMATRIX& D3DXMATRIX::operator+=(const D3DMATRIX& b) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) m[i][j] += b.m[i][j];
  return *this;
}

D3DXMATRIX& D3DXMATRIX::operator-=(const D3DMATRIX& b) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) m[i][j] -= b.m[i][j];
  return *this;
}

D3DXMATRIX& D3DXMATRIX::operator*=(float s) {
  for (auto& row : m)
    for (float& v : row) v *= s;
  return *this;
}

D3DXMATRIX& D3DXMATRIX::operator/=(float s) {
  for (auto& row : m)
    for (float& v : row) v /= s;
  return *this;
}

D3DXMATRIX D3DXMATRIX::operator-() const {
  D3DXMATRIX r(*this);
  return r *= -1.0f;
}

// Compares exactly, without tolerance: two matrices that differ only by rounding are unequal, and
// a matrix holding a NaN is not even equal to itself.
bool operator==(const D3DXMATRIX& a, const D3DXMATRIX& b) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      if (a.m[i][j] != b.m[i][j]) return false;
  return true;
}

D3DXQUATERNION& D3DXQUATERNION::operator*=(const D3DXQUATERNION& q) {
  // This object is both the first factor and the output. Its rotation is applied first and that of
  // q second.
  D3DXQuaternionMultiply(this, this, &q);
  return *this;
}

// Spreads the bytes 0 to 255 over 0 to 1, so 0xFF becomes 1 up to rounding and 0x80 becomes about
// 0.502.
D3DXCOLOR::D3DXCOLOR(D3DCOLOR argb) {
  constexpr float k = 1.0f / 255.0f;
  r = float((argb >> 16) & 0xFF) * k;
  g = float((argb >> 8) & 0xFF) * k;
  b = float(argb & 0xFF) * k;
  a = float((argb >> 24) & 0xFF) * k;
}

// Clamps each channel to 0 to 1 and rounds to the nearest byte: 0.5 gives 127.5 + 0.5 = 128, and
// 1.7 gives 255.
D3DXCOLOR::operator D3DCOLOR() const {
  auto byte = [](float v) -> uint32_t {
    if (!(v > 0.0f)) return 0;  // NaN counts as 0
    if (v >= 1.0f) return 0xFF;
    return uint32_t(v * 255.0f + 0.5f);
  };
  return D3DCOLOR_ARGB(byte(a), byte(r), byte(g), byte(b));
}

// ---------------------------------------------------------------------------------------
// 2D vectors

float D3DXVec2Length(const D3DXVECTOR2* v) { return std::sqrt(D3DXVec2LengthSq(v)); }
float D3DXVec2LengthSq(const D3DXVECTOR2* v) { return v->x * v->x + v->y * v->y; }
float D3DXVec2Dot(const D3DXVECTOR2* a, const D3DXVECTOR2* b) { return a->x * b->x + a->y * b->y; }
// The z component of the 3D cross product. With y pointing up it is positive when b lies
// counterclockwise of a: (1, 0) and (0, 1) give 1.
float D3DXVec2CCW(const D3DXVECTOR2* a, const D3DXVECTOR2* b) { return a->x * b->y - a->y * b->x; }

D3DXVECTOR2* D3DXVec2Add(D3DXVECTOR2* out, const D3DXVECTOR2* a, const D3DXVECTOR2* b) {
  *out = D3DXVECTOR2(a->x + b->x, a->y + b->y);
  return out;
}

D3DXVECTOR2* D3DXVec2Subtract(D3DXVECTOR2* out, const D3DXVECTOR2* a, const D3DXVECTOR2* b) {
  *out = D3DXVECTOR2(a->x - b->x, a->y - b->y);
  return out;
}

D3DXVECTOR2* D3DXVec2Scale(D3DXVECTOR2* out, const D3DXVECTOR2* v, float s) {
  *out = D3DXVECTOR2(v->x * s, v->y * s);
  return out;
}

// Gives a at s = 0 and b at s = 1. The factor is not clamped, so values outside that range
// extrapolate.
D3DXVECTOR2* D3DXVec2Lerp(D3DXVECTOR2* out, const D3DXVECTOR2* a, const D3DXVECTOR2* b, float s) {
  *out = D3DXVECTOR2(a->x + s * (b->x - a->x), a->y + s * (b->y - a->y));
  return out;
}

// The zero vector has no direction and is returned as zero.
D3DXVECTOR2* D3DXVec2Normalize(D3DXVECTOR2* out, const D3DXVECTOR2* v) {
  float len = D3DXVec2Length(v);
  *out = len == 0.0f ? D3DXVECTOR2(0, 0) : D3DXVECTOR2(v->x / len, v->y / len);
  return out;
}

// ---------------------------------------------------------------------------------------
// 3D vectors

float D3DXVec3Length(const D3DVECTOR* v) { return std::sqrt(Dot(*v, *v)); }
float D3DXVec3LengthSq(const D3DVECTOR* v) { return Dot(*v, *v); }
float D3DXVec3Dot(const D3DVECTOR* a, const D3DVECTOR* b) { return Dot(*a, *b); }

D3DVECTOR* D3DXVec3Cross(D3DVECTOR* out, const D3DVECTOR* a, const D3DVECTOR* b) {
  *out = Cross(*a, *b);
  return out;
}

D3DVECTOR* D3DXVec3Add(D3DVECTOR* out, const D3DVECTOR* a, const D3DVECTOR* b) {
  *out = Vec(a->x + b->x, a->y + b->y, a->z + b->z);
  return out;
}

D3DVECTOR* D3DXVec3Subtract(D3DVECTOR* out, const D3DVECTOR* a, const D3DVECTOR* b) {
  *out = Sub(*a, *b);
  return out;
}

// Works per component, so the result may be neither input: (1, 5, 0) and (2, 3, 0) give (1, 3, 0).
// If one value is a NaN, fmin returns the other; fmax in the next function does the same.
D3DVECTOR* D3DXVec3Minimize(D3DVECTOR* out, const D3DVECTOR* a, const D3DVECTOR* b) {
  *out = Vec(std::fmin(a->x, b->x), std::fmin(a->y, b->y), std::fmin(a->z, b->z));
  return out;
}

D3DVECTOR* D3DXVec3Maximize(D3DVECTOR* out, const D3DVECTOR* a, const D3DVECTOR* b) {
  *out = Vec(std::fmax(a->x, b->x), std::fmax(a->y, b->y), std::fmax(a->z, b->z));
  return out;
}

D3DVECTOR* D3DXVec3Scale(D3DVECTOR* out, const D3DVECTOR* v, float s) {
  *out = Vec(v->x * s, v->y * s, v->z * s);
  return out;
}

D3DVECTOR* D3DXVec3Lerp(D3DVECTOR* out, const D3DVECTOR* a, const D3DVECTOR* b, float s) {
  *out = Vec(a->x + s * (b->x - a->x), a->y + s * (b->y - a->y), a->z + s * (b->z - a->z));
  return out;
}

D3DVECTOR* D3DXVec3Normalize(D3DVECTOR* out, const D3DVECTOR* v) {
  *out = Normalized(*v);
  return out;
}

// A cubic curve from p1 to p2 that leaves along t1 and arrives along t2. At s = 0 only h1 is 1, at
// s = 1 only h3 is 1. At s = 0.5 the weights are 0.5, 0.125, 0.5 and -0.125.
D3DVECTOR* D3DXVec3Hermite(D3DVECTOR* out, const D3DVECTOR* p1, const D3DVECTOR* t1, const D3DVECTOR* p2,
                           const D3DVECTOR* t2, float s) {
  float s2 = s * s, s3 = s2 * s;
  float h1 = 2 * s3 - 3 * s2 + 1, h2 = s3 - 2 * s2 + s, h3 = -2 * s3 + 3 * s2, h4 = s3 - s2;
  *out = Vec(h1 * p1->x + h2 * t1->x + h3 * p2->x + h4 * t2->x, h1 * p1->y + h2 * t1->y + h3 * p2->y + h4 * t2->y,
             h1 * p1->z + h2 * t1->z + h3 * p2->z + h4 * t2->z);
  return out;
}

// The curve runs from p1 at s = 0 to p2 at s = 1; p0 and p3 only shape its tangents. For the
// values 0, 1, 2, 3 at s = 0.5 the sum is 0.5 * (2 + 1 + 0 + 0) = 1.5.
D3DVECTOR* D3DXVec3CatmullRom(D3DVECTOR* out, const D3DVECTOR* p0, const D3DVECTOR* p1, const D3DVECTOR* p2,
                              const D3DVECTOR* p3, float s) {
  float s2 = s * s, s3 = s2 * s;
  auto one = [&](float a, float b, float c, float d) {
    return 0.5f * (2 * b + (c - a) * s + (2 * a - 5 * b + 4 * c - d) * s2 + (3 * b - a - 3 * c + d) * s3);
  };
  *out = Vec(one(p0->x, p1->x, p2->x, p3->x), one(p0->y, p1->y, p2->y, p3->y), one(p0->z, p1->z, p2->z, p3->z));
  return out;
}

D3DXVECTOR4* D3DXVec3Transform(D3DXVECTOR4* out, const D3DVECTOR* v, const D3DMATRIX* m) {
  *out = Row4(v->x, v->y, v->z, 1.0f, *m);
  return out;
}

// Transforms a point and divides by the resulting w, which brings a projected point back to three
// coordinates. For a matrix whose fourth column is 0, 0, 0, 1 the divisor is 1 and changes
// nothing.
D3DVECTOR* D3DXVec3TransformCoord(D3DVECTOR* out, const D3DVECTOR* v, const D3DMATRIX* m) {
  D3DXVECTOR4 r = Row4(v->x, v->y, v->z, 1.0f, *m);
  *out = Vec(r.x / r.w, r.y / r.w, r.z / r.w);
  return out;
}

// The w of 0 keeps the translation out. The result is not normalised, so a scaling matrix also
// changes the length of the vector.
D3DVECTOR* D3DXVec3TransformNormal(D3DVECTOR* out, const D3DVECTOR* v, const D3DMATRIX* m) {
  D3DXVECTOR4 r = Row4(v->x, v->y, v->z, 0.0f, *m);
  *out = Vec(r.x, r.y, r.z);
  return out;
}

// Strides are in bytes and may differ between input and output. Transforming in place works when
// both pointers and both strides are equal, since each element is read before it is overwritten.
D3DVECTOR* D3DXVec3TransformCoordArray(D3DVECTOR* out, size_t outStride, const D3DVECTOR* v, size_t vStride,
                                       const D3DMATRIX* m, size_t count) {
  for (size_t i = 0; i < count; ++i) D3DXVec3TransformCoord(Strided(out, outStride, i), Strided(v, vStride, i), m);
  return out;
}

D3DVECTOR* D3DXVec3TransformNormalArray(D3DVECTOR* out, size_t outStride, const D3DVECTOR* v, size_t vStride,
                                        const D3DMATRIX* m, size_t count) {
  for (size_t i = 0; i < count; ++i) D3DXVec3TransformNormal(Strided(out, outStride, i), Strided(v, vStride, i), m);
  return out;
}

// ---------------------------------------------------------------------------------------
// 4D vectors

float D3DXVec4Length(const D3DXVECTOR4* v) { return std::sqrt(D3DXVec4LengthSq(v)); }
float D3DXVec4LengthSq(const D3DXVECTOR4* v) { return D3DXVec4Dot(v, v); }
float D3DXVec4Dot(const D3DXVECTOR4* a, const D3DXVECTOR4* b) {
  return a->x * b->x + a->y * b->y + a->z * b->z + a->w * b->w;
}

D3DXVECTOR4* D3DXVec4Add(D3DXVECTOR4* out, const D3DXVECTOR4* a, const D3DXVECTOR4* b) {
  *out = *a + *b;
  return out;
}

D3DXVECTOR4* D3DXVec4Subtract(D3DXVECTOR4* out, const D3DXVECTOR4* a, const D3DXVECTOR4* b) {
  *out = *a - *b;
  return out;
}

D3DXVECTOR4* D3DXVec4Scale(D3DXVECTOR4* out, const D3DXVECTOR4* v, float s) {
  *out = *v * s;
  return out;
}

D3DXVECTOR4* D3DXVec4Lerp(D3DXVECTOR4* out, const D3DXVECTOR4* a, const D3DXVECTOR4* b, float s) {
  *out = *a + (*b - *a) * s;
  return out;
}

D3DXVECTOR4* D3DXVec4Normalize(D3DXVECTOR4* out, const D3DXVECTOR4* v) {
  float len = D3DXVec4Length(v);
  *out = len == 0.0f ? D3DXVECTOR4() : *v / len;
  return out;
}

// Uses the vector's own w, unlike the three-component version, which takes it as 1.
D3DXVECTOR4* D3DXVec4Transform(D3DXVECTOR4* out, const D3DXVECTOR4* v, const D3DMATRIX* m) {
  *out = Row4(v->x, v->y, v->z, v->w, *m);
  return out;
}

// ---------------------------------------------------------------------------------------
// Matrices

D3DMATRIX* D3DXMatrixIdentity(D3DMATRIX* out) {
  *out = Identity();
  return out;
}

// An exact test without tolerance, so a matrix multiplied by its inverse may fail it through
// rounding.
bool D3DXMatrixIsIdentity(const D3DMATRIX* m) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      if (m->m[i][j] != (i == j ? 1.0f : 0.0f)) return false;
  return true;
}

namespace {

// The cofactor expansion of the full 4 x 4: the adjugate (transposed cofactors) and the
// determinant, in double so that near-singular matrices keep their digits.
double Adjugate(const D3DMATRIX& a, double adj[4][4]) {
  double m[16];
  // Flattens the matrix row by row: m[6] is row 1, column 2, counted from 0.
  for (int i = 0; i < 16; ++i) m[i] = a.m[i / 4][i % 4];
  // s0 to s5 are the 2 x 2 determinants of the top two rows, c0 to c5 those of the bottom two. The
  // determinant and every entry of the adjugate are built from these twelve values, so a changed
  // sign or index here spreads to all of them.
  double s0 = m[0] * m[5] - m[4] * m[1];
  double s1 = m[0] * m[6] - m[4] * m[2];
  double s2 = m[0] * m[7] - m[4] * m[3];
  double s3 = m[1] * m[6] - m[5] * m[2];
  double s4 = m[1] * m[7] - m[5] * m[3];
  double s5 = m[2] * m[7] - m[6] * m[3];
  double c5 = m[10] * m[15] - m[14] * m[11];
  double c4 = m[9] * m[15] - m[13] * m[11];
  double c3 = m[9] * m[14] - m[13] * m[10];
  double c2 = m[8] * m[15] - m[12] * m[11];
  double c1 = m[8] * m[14] - m[12] * m[10];
  double c0 = m[8] * m[13] - m[12] * m[9];
  double det = s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
  // The determinant alone needs no adjugate, so that caller passes null.
  if (adj) {
    adj[0][0] = m[5] * c5 - m[6] * c4 + m[7] * c3;
    adj[0][1] = -m[1] * c5 + m[2] * c4 - m[3] * c3;
    adj[0][2] = m[13] * s5 - m[14] * s4 + m[15] * s3;
    adj[0][3] = -m[9] * s5 + m[10] * s4 - m[11] * s3;
    adj[1][0] = -m[4] * c5 + m[6] * c2 - m[7] * c1;
    adj[1][1] = m[0] * c5 - m[2] * c2 + m[3] * c1;
    adj[1][2] = -m[12] * s5 + m[14] * s2 - m[15] * s1;
    adj[1][3] = m[8] * s5 - m[10] * s2 + m[11] * s1;
    adj[2][0] = m[4] * c4 - m[5] * c2 + m[7] * c0;
    adj[2][1] = -m[0] * c4 + m[1] * c2 - m[3] * c0;
    adj[2][2] = m[12] * s4 - m[13] * s2 + m[15] * s0;
    adj[2][3] = -m[8] * s4 + m[9] * s2 - m[11] * s0;
    adj[3][0] = -m[4] * c3 + m[5] * c1 - m[6] * c0;
    adj[3][1] = m[0] * c3 - m[1] * c1 + m[2] * c0;
    adj[3][2] = -m[12] * s3 + m[13] * s1 - m[14] * s0;
    adj[3][3] = m[8] * s3 - m[9] * s1 + m[10] * s0;
  }
  return det;
}

}  // namespace

float D3DXMatrixDeterminant(const D3DMATRIX* m) { return float(Adjugate(*m, nullptr)); }

D3DMATRIX* D3DXMatrixMultiply(D3DMATRIX* out, const D3DMATRIX* a, const D3DMATRIX* b) {
  *out = Product(*a, *b);
  return out;
}

D3DMATRIX* D3DXMatrixTranspose(D3DMATRIX* out, const D3DMATRIX* m) {
  // Filled in a local, because writing straight into out would overwrite entries still to be read
  // when out is the input.
  D3DMATRIX r{};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) r.m[i][j] = m->m[j][i];
  *out = r;
  return out;
}

// Divides the adjugate by the determinant. Scaling by 2, 4, 8 has determinant 64 and a first
// adjugate entry of 4 * 8 = 32, which gives 32 / 64 = 0.5.
D3DMATRIX* D3DXMatrixInverse(D3DMATRIX* out, float* determinant, const D3DMATRIX* m) {
  double adj[4][4];
  double det = Adjugate(*m, adj);
  // Stored before the test below, so the caller sees the determinant even when there is no
  // inverse.
  if (determinant) *determinant = float(det);
  // A singular matrix gives a null return and leaves out untouched, so callers must check the
  // returned pointer before using the result.
  if (det == 0.0 || !std::isfinite(det)) return nullptr;
  D3DMATRIX r{};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) r.m[i][j] = float(adj[i][j] / det);
  *out = r;
  return out;
}

D3DMATRIX* D3DXMatrixScaling(D3DMATRIX* out, float sx, float sy, float sz) {
  *out = Identity();
  out->_11 = sx;
  out->_22 = sy;
  out->_33 = sz;
  return out;
}

D3DMATRIX* D3DXMatrixTranslation(D3DMATRIX* out, float x, float y, float z) {
  *out = Identity();
  // The fourth row is added to a point because its w is 1.
  out->_41 = x;
  out->_42 = y;
  out->_43 = z;
  return out;
}

// A positive angle turns +y towards +z: at 90 degrees the second row becomes (0, 0, 1), which is
// where (0, 1, 0) lands.
D3DMATRIX* D3DXMatrixRotationX(D3DMATRIX* out, float angle) {
  float c = std::cos(angle), s = std::sin(angle);
  *out = Identity();
  out->_22 = c;
  out->_23 = s;
  out->_32 = -s;
  out->_33 = c;
  return out;
}

// A positive angle turns +z towards +x, which is why the minus sign sits in the first row here and
// not in the third.
D3DMATRIX* D3DXMatrixRotationY(D3DMATRIX* out, float angle) {
  float c = std::cos(angle), s = std::sin(angle);
  *out = Identity();
  out->_11 = c;
  out->_13 = -s;
  out->_31 = s;
  out->_33 = c;
  return out;
}

// A positive angle turns +x towards +y.
D3DMATRIX* D3DXMatrixRotationZ(D3DMATRIX* out, float angle) {
  float c = std::cos(angle), s = std::sin(angle);
  *out = Identity();
  out->_11 = c;
  out->_12 = s;
  out->_21 = -s;
  out->_22 = c;
  return out;
}

// Rotates about any axis through the origin, normalising it first so its length does not matter.
// For the axis (0, 0, 1) the terms reduce to c and s in the upper left and t + c = 1 at _33, the
// same as the rotation about z.
D3DMATRIX* D3DXMatrixRotationAxis(D3DMATRIX* out, const D3DVECTOR* axis, float angle) {
  D3DVECTOR n = Normalized(*axis);
  float c = std::cos(angle), s = std::sin(angle), t = 1.0f - c;
  D3DMATRIX r = Identity();
  r._11 = t * n.x * n.x + c;
  r._12 = t * n.x * n.y + s * n.z;
  r._13 = t * n.x * n.z - s * n.y;
  r._21 = t * n.x * n.y - s * n.z;
  r._22 = t * n.y * n.y + c;
  r._23 = t * n.y * n.z + s * n.x;
  r._31 = t * n.x * n.z + s * n.y;
  r._32 = t * n.y * n.z - s * n.x;
  r._33 = t * n.z * n.z + c;
  // A zero axis leaves only the cosine on the diagonal: no rotation is the sound answer.
  if (n.x == 0.0f && n.y == 0.0f && n.z == 0.0f) r = Identity();
  *out = r;
  return out;
}

// Expects a unit quaternion, since the formulas do not divide by the length. For 90 degrees about
// z, z and w are both 0.7071, so _11 = 1 - 2 * 0.5 = 0 and _12 = 2 * 0.5 = 1.
D3DMATRIX* D3DXMatrixRotationQuaternion(D3DMATRIX* out, const D3DXQUATERNION* q) {
  float x = q->x, y = q->y, z = q->z, w = q->w;
  D3DMATRIX r = Identity();
  r._11 = 1.0f - 2.0f * (y * y + z * z);
  r._12 = 2.0f * (x * y + z * w);
  r._13 = 2.0f * (x * z - y * w);
  r._21 = 2.0f * (x * y - z * w);
  r._22 = 1.0f - 2.0f * (x * x + z * z);
  r._23 = 2.0f * (y * z + x * w);
  r._31 = 2.0f * (x * z + y * w);
  r._32 = 2.0f * (y * z - x * w);
  r._33 = 1.0f - 2.0f * (x * x + y * y);
  *out = r;
  return out;
}

// Applies roll about z first, then pitch about x, then yaw about y. The quaternion version below
// keeps the same order, and the two must stay in step.
D3DMATRIX* D3DXMatrixRotationYawPitchRoll(D3DMATRIX* out, float yaw, float pitch, float roll) {
  D3DMATRIX rz, rx, ry;
  D3DXMatrixRotationZ(&rz, roll);
  D3DXMatrixRotationX(&rx, pitch);
  D3DXMatrixRotationY(&ry, yaw);
  *out = Product(Product(rz, rx), ry);
  return out;
}

namespace {

// Builds the world-to-view matrix from three camera axes. They stand in the columns, which is the
// inverse of the camera's rotation as long as they are perpendicular and of unit length. The
// fourth row moves the eye to the origin: for an eye at (0, 0, -5) looking along +z, _43 is 5, so
// the world origin lies 5 in front.
D3DMATRIX View(const D3DVECTOR& eye, const D3DVECTOR& x, const D3DVECTOR& y, const D3DVECTOR& z) {
  D3DMATRIX r = Identity();
  r._11 = x.x, r._12 = y.x, r._13 = z.x;
  r._21 = x.y, r._22 = y.y, r._23 = z.y;
  r._31 = x.z, r._32 = y.z, r._33 = z.z;
  r._41 = -Dot(x, eye), r._42 = -Dot(y, eye), r._43 = -Dot(z, eye);
  return r;
}

}  // namespace

// The view z axis points from the eye to the target. The up vector need not be perpendicular to
// it, because y is rebuilt from z and x, but it must not be parallel to it: the cross product
// would then be zero and leave no x or y axis.
D3DMATRIX* D3DXMatrixLookAtLH(D3DMATRIX* out, const D3DVECTOR* eye, const D3DVECTOR* at, const D3DVECTOR* up) {
  D3DVECTOR z = Normalized(Sub(*at, *eye));
  D3DVECTOR x = Normalized(Cross(*up, z));
  // Needs no normalising, as z and x are already perpendicular unit vectors.
  D3DVECTOR y = Cross(z, x);
  *out = View(*eye, x, y, z);
  return out;
}

D3DMATRIX* D3DXMatrixLookAtRH(D3DMATRIX* out, const D3DVECTOR* eye, const D3DVECTOR* at, const D3DVECTOR* up) {
  // Points from the target back to the eye, the reverse of the left-handed version, so what lies
  // ahead has negative view z.
  D3DVECTOR z = Normalized(Sub(*eye, *at));
  D3DVECTOR x = Normalized(Cross(*up, z));
  D3DVECTOR y = Cross(z, x);
  *out = View(*eye, x, y, z);
  return out;
}

// The vertical angle is in radians and aspect is width over height. Depth zn maps to 0 and zf to
// 1: with zn = 1 and zf = 5, _33 is 1.25 and _43 is -1.25, so z = 5 gives (6.25 - 1.25) / 5 = 1.
D3DMATRIX* D3DXMatrixPerspectiveFovLH(D3DMATRIX* out, float fovy, float aspect, float zn, float zf) {
  float yScale = 1.0f / std::tan(fovy * 0.5f);
  D3DMATRIX r{};
  r._11 = yScale / aspect;
  r._22 = yScale;
  r._33 = zf / (zf - zn);
  // Copies view z into w, so the later division by w makes distant things smaller.
  r._34 = 1.0f;
  r._43 = -zn * zf / (zf - zn);
  *out = r;
  return out;
}

// Here w and h are the size of the view volume at the near plane: with w = 2 and zn = 1, a point
// at x = 1 on that plane lands on the edge, at 1. Depth is mapped as in the field-of-view version.
D3DMATRIX* D3DXMatrixPerspectiveLH(D3DMATRIX* out, float w, float h, float zn, float zf) {
  D3DMATRIX r{};
  r._11 = 2.0f * zn / w;
  r._22 = 2.0f * zn / h;
  r._33 = zf / (zf - zn);
  r._34 = 1.0f;
  r._43 = zn * zf / (zn - zf);
  *out = r;
  return out;
}

// No perspective: w stays 1 and size does not change with depth. With zn = 1 and zf = 5, z is
// scaled by 0.25 and shifted by -0.25, so 1 maps to 0 and 5 maps to 1.
D3DMATRIX* D3DXMatrixOrthoLH(D3DMATRIX* out, float w, float h, float zn, float zf) {
  D3DMATRIX r = Identity();
  r._11 = 2.0f / w;
  r._22 = 2.0f / h;
  r._33 = 1.0f / (zf - zn);
  r._43 = zn / (zn - zf);
  *out = r;
  return out;
}

// Maps l to -1 and r to 1, and b to -1 and t to 1. For l = 0 and r = 800, _11 is 0.0025 and _41 is
// -1, so x = 800 gives 2 - 1 = 1. Passing b = 600 and t = 0 makes y run downwards, as in pixel
// coordinates.
D3DMATRIX* D3DXMatrixOrthoOffCenterLH(D3DMATRIX* out, float l, float r, float b, float t, float zn, float zf) {
  D3DMATRIX m = Identity();
  m._11 = 2.0f / (r - l);
  m._22 = 2.0f / (t - b);
  m._33 = 1.0f / (zf - zn);
  m._41 = (l + r) / (l - r);
  m._42 = (t + b) / (b - t);
  m._43 = zn / (zn - zf);
  *out = m;
  return out;
}

// ---------------------------------------------------------------------------------------
// Quaternions

D3DXQUATERNION* D3DXQuaternionIdentity(D3DXQUATERNION* out) {
  *out = D3DXQUATERNION(0, 0, 0, 1);
  return out;
}

// An exact test; (0, 0, 0, -1) describes the same rotation but is not accepted.
bool D3DXQuaternionIsIdentity(const D3DXQUATERNION* q) {
  return q->x == 0.0f && q->y == 0.0f && q->z == 0.0f && q->w == 1.0f;
}

float D3DXQuaternionLength(const D3DXQUATERNION* q) { return std::sqrt(D3DXQuaternionLengthSq(q)); }
float D3DXQuaternionLengthSq(const D3DXQUATERNION* q) { return D3DXQuaternionDot(q, q); }
float D3DXQuaternionDot(const D3DXQUATERNION* a, const D3DXQUATERNION* b) {
  return a->x * b->x + a->y * b->y + a->z * b->z + a->w * b->w;
}

// For a unit quaternion this is also the inverse rotation, without a division.
D3DXQUATERNION* D3DXQuaternionConjugate(D3DXQUATERNION* out, const D3DXQUATERNION* q) {
  *out = D3DXQUATERNION(-q->x, -q->y, -q->z, q->w);
  return out;
}

D3DXQUATERNION* D3DXQuaternionMultiply(D3DXQUATERNION* out, const D3DXQUATERNION* q1, const D3DXQUATERNION* q2) {
  // Rotations compose like row-vector matrices: q1 first, so q2 stands on the left.
  *out = Hamilton(*q2, *q1);
  return out;
}

// A quaternion of length 0 stays all zero; it does not become the identity.
D3DXQUATERNION* D3DXQuaternionNormalize(D3DXQUATERNION* out, const D3DXQUATERNION* q) {
  float len = D3DXQuaternionLength(q);
  *out = len == 0.0f ? D3DXQUATERNION(0, 0, 0, 0) : *q / len;
  return out;
}

// The conjugate divided by the squared length, so it also holds for quaternions that are not of
// unit length: (0, 0, 0, 2) gives w = 2 / 4 = 0.5. A zero quaternion gives zero.
D3DXQUATERNION* D3DXQuaternionInverse(D3DXQUATERNION* out, const D3DXQUATERNION* q) {
  float lenSq = D3DXQuaternionLengthSq(q);
  if (lenSq == 0.0f) {
    *out = D3DXQUATERNION(0, 0, 0, 0);
    return out;
  }
  *out = D3DXQUATERNION(-q->x / lenSq, -q->y / lenSq, -q->z / lenSq, q->w / lenSq);
  return out;
}

// Stores half the angle: 90 degrees about z gives (0, 0, 0.7071, 0.7071). The axis is normalised
// first, so its length does not affect the rotation.
D3DXQUATERNION* D3DXQuaternionRotationAxis(D3DXQUATERNION* out, const D3DVECTOR* axis, float angle) {
  D3DVECTOR n = Normalized(*axis);
  float s = std::sin(angle * 0.5f);
  *out = D3DXQUATERNION(n.x * s, n.y * s, n.z * s, std::cos(angle * 0.5f));
  return out;
}

D3DXQUATERNION* D3DXQuaternionRotationMatrix(D3DXQUATERNION* out, const D3DMATRIX* m) {
  // Of the four ways to take the root, the one with the largest radicand keeps precision.
  float trace = m->_11 + m->_22 + m->_33;
  D3DXQUATERNION q;
  if (trace > 0.0f) {
    // For a rotation matrix, trace + 1 equals 4 w squared. The identity has trace 3, so s = 4 and
    // w = 1.
    float s = std::sqrt(trace + 1.0f) * 2.0f;  // 4 w
    q.w = 0.25f * s;
    q.x = (m->_23 - m->_32) / s;
    q.y = (m->_31 - m->_13) / s;
    q.z = (m->_12 - m->_21) / s;
  } else if (m->_11 >= m->_22 && m->_11 >= m->_33) {
    // Reached when the trace is not positive, where w may be 0 and could not serve as divisor.
    // Half a turn about x has the diagonal 1, -1, -1, so s = 4, x = 1 and w = 0.
    float s = std::sqrt(1.0f + m->_11 - m->_22 - m->_33) * 2.0f;  // 4 x
    q.x = 0.25f * s;
    q.w = (m->_23 - m->_32) / s;
    q.y = (m->_12 + m->_21) / s;
    q.z = (m->_13 + m->_31) / s;
  } else if (m->_22 >= m->_33) {
    float s = std::sqrt(1.0f + m->_22 - m->_11 - m->_33) * 2.0f;  // 4 y
    q.y = 0.25f * s;
    q.w = (m->_31 - m->_13) / s;
    q.x = (m->_12 + m->_21) / s;
    q.z = (m->_23 + m->_32) / s;
  } else {
    float s = std::sqrt(1.0f + m->_33 - m->_11 - m->_22) * 2.0f;  // 4 z
    q.z = 0.25f * s;
    q.w = (m->_12 - m->_21) / s;
    q.x = (m->_13 + m->_31) / s;
    q.y = (m->_23 + m->_32) / s;
  }
  *out = q;
  return out;
}

// Composes roll, then pitch, then yaw, matching the matrix built from the same three angles.
D3DXQUATERNION* D3DXQuaternionRotationYawPitchRoll(D3DXQUATERNION* out, float yaw, float pitch, float roll) {
  D3DXQUATERNION qz, qx, qy;
  D3DVECTOR ax{1, 0, 0}, ay{0, 1, 0}, az{0, 0, 1};
  D3DXQuaternionRotationAxis(&qz, &az, roll);
  D3DXQuaternionRotationAxis(&qx, &ax, pitch);
  D3DXQuaternionRotationAxis(&qy, &ay, yaw);
  D3DXQUATERNION r;
  D3DXQuaternionMultiply(&r, &qz, &qx);
  D3DXQuaternionMultiply(out, &r, &qy);
  return out;
}

// Moves along the arc between two unit quaternions at constant angular speed, from q1 at t = 0 to
// q2 at t = 1, or to -q2, which is the same rotation.
D3DXQUATERNION* D3DXQuaternionSlerp(D3DXQUATERNION* out, const D3DXQUATERNION* q1, const D3DXQUATERNION* q2,
                                    float t) {
  float cosom = D3DXQuaternionDot(q1, q2);
  D3DXQUATERNION to = *q2;
  if (cosom < 0.0f) {  // q and -q are one rotation: take the shorter arc
    cosom = -cosom;
    to = -to;
  }
  float k1, k2;
  // The weights are divided by the sine of the angle, which goes to 0 as the two inputs meet, so
  // close pairs take the linear branch. For a dot product of 0.5 the angle is 60 degrees, and t =
  // 0.5 gives both weights 0.5 / 0.866 = 0.577.
  if (1.0f - cosom > 1e-6f) {
    float omega = std::acos(std::fmin(cosom, 1.0f));
    float sinom = std::sin(omega);
    k1 = std::sin((1.0f - t) * omega) / sinom;
    k2 = std::sin(t * omega) / sinom;
  } else {  // nearly equal: the chord is the arc
    k1 = 1.0f - t;
    k2 = t;
  }
  *out = *q1 * k1 + to * k2;
  return out;
}

void D3DXQuaternionToAxisAngle(const D3DXQUATERNION* q, D3DVECTOR* axis, float* angle) {
  if (axis) *axis = Vec(q->x, q->y, q->z);
  if (angle) *angle = 2.0f * std::acos(std::fmax(-1.0f, std::fmin(1.0f, q->w)));
}

// ---------------------------------------------------------------------------------------
// Planes

float D3DXPlaneDot(const D3DXPLANE* p, const D3DXVECTOR4* v) { return p->a * v->x + p->b * v->y + p->c * v->z + p->d * v->w; }
// Treats v as a point with w = 1. The result is 0 on the plane and positive on the side the normal
// points to; it is a true distance only for a normalised plane.
float D3DXPlaneDotCoord(const D3DXPLANE* p, const D3DVECTOR* v) { return p->a * v->x + p->b * v->y + p->c * v->z + p->d; }
// Treats v as a direction with w = 0, so d plays no part.
float D3DXPlaneDotNormal(const D3DXPLANE* p, const D3DVECTOR* v) { return p->a * v->x + p->b * v->y + p->c * v->z; }

// Divides d by the normal's length as well, since scaling the normal alone would move the plane.
D3DXPLANE* D3DXPlaneNormalize(D3DXPLANE* out, const D3DXPLANE* p) {
  float len = std::sqrt(p->a * p->a + p->b * p->b + p->c * p->c);
  *out = len == 0.0f ? D3DXPLANE(0, 0, 0, 0) : D3DXPLANE(p->a / len, p->b / len, p->c / len, p->d / len);
  return out;
}

// Chooses d so that the point gives 0: the point (0, 0, 5) with normal (0, 0, 1) gives d = -5. The
// normal is stored as passed, without normalising.
D3DXPLANE* D3DXPlaneFromPointNormal(D3DXPLANE* out, const D3DVECTOR* point, const D3DVECTOR* normal) {
  *out = D3DXPLANE(normal->x, normal->y, normal->z, -Dot(*point, *normal));
  return out;
}

// The order of the points picks the side the normal faces: (0, 0, 0), (1, 0, 0), (0, 1, 0) give
// +z, and swapping the last two gives -z. Points on one line give a zero normal.
D3DXPLANE* D3DXPlaneFromPoints(D3DXPLANE* out, const D3DVECTOR* p1, const D3DVECTOR* p2, const D3DVECTOR* p3) {
  D3DVECTOR n = Normalized(Cross(Sub(*p2, *p1), Sub(*p3, *p1)));
  return D3DXPlaneFromPointNormal(out, p1, &n);
}

// Treats the two points as an endless line, so the hit may lie outside the stretch between them.
// For the plane z = 5 and points at z = 0 and z = 10, den is 10 and t is 5 / 10 = 0.5.
D3DVECTOR* D3DXPlaneIntersectLine(D3DVECTOR* out, const D3DXPLANE* p, const D3DVECTOR* p1, const D3DVECTOR* p2) {
  D3DVECTOR dir = Sub(*p2, *p1);
  float den = D3DXPlaneDotNormal(p, &dir);
  // The line runs parallel to the plane or the points coincide; out is left untouched and null is
  // returned.
  if (den == 0.0f) return nullptr;
  float t = -D3DXPlaneDotCoord(p, p1) / den;
  *out = Vec(p1->x + t * dir.x, p1->y + t * dir.y, p1->z + t * dir.z);
  return out;
}

// Multiplies the four coefficients as a row vector. To move a plane along with points transformed
// by some matrix, pass the transpose of that matrix's inverse. For a shift of 2 along z that
// matrix has _34 = -2, and the plane (0, 0, 1, -5) becomes (0, 0, 1, -7).
D3DXPLANE* D3DXPlaneTransform(D3DXPLANE* out, const D3DXPLANE* p, const D3DMATRIX* m) {
  D3DXVECTOR4 r = Row4(p->a, p->b, p->c, p->d, *m);
  *out = D3DXPLANE(r.x, r.y, r.z, r.w);
  return out;
}

// ---------------------------------------------------------------------------------------
// Colours

D3DXCOLOR* D3DXColorAdd(D3DXCOLOR* out, const D3DXCOLOR* a, const D3DXCOLOR* b) {
  *out = *a + *b;
  return out;
}

D3DXCOLOR* D3DXColorSubtract(D3DXCOLOR* out, const D3DXCOLOR* a, const D3DXCOLOR* b) {
  *out = *a - *b;
  return out;
}

D3DXCOLOR* D3DXColorScale(D3DXCOLOR* out, const D3DXCOLOR* c, float s) {
  *out = *c * s;
  return out;
}

// Multiplies channel by channel, alpha included, so white with alpha 1 leaves the other colour
// unchanged.
D3DXCOLOR* D3DXColorModulate(D3DXCOLOR* out, const D3DXCOLOR* a, const D3DXCOLOR* b) {
  *out = D3DXCOLOR(a->r * b->r, a->g * b->g, a->b * b->b, a->a * b->a);
  return out;
}

// Inverts red, green and blue; alpha is kept, so the negative of an opaque colour stays opaque.
D3DXCOLOR* D3DXColorNegative(D3DXCOLOR* out, const D3DXCOLOR* c) {
  *out = D3DXCOLOR(1.0f - c->r, 1.0f - c->g, 1.0f - c->b, c->a);
  return out;
}

// Blends alpha along with the colour channels, and s is not clamped.
D3DXCOLOR* D3DXColorLerp(D3DXCOLOR* out, const D3DXCOLOR* a, const D3DXCOLOR* b, float s) {
  *out = D3DXCOLOR(a->r + s * (b->r - a->r), a->g + s * (b->g - a->g), a->b + s * (b->b - a->b),
                   a->a + s * (b->a - a->a));
  return out;
}
