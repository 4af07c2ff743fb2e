/*
 * Checks the 3D math helpers against D3DX reference functions and against results worked out by
 * hand. Vectors are rows multiplied from the left, so translation sits in the fourth row and the
 * axes in the first three. Many cases prefill outputs with marker values to show what a call
 * leaves alone, and those that may report an error hold a RecordingSink. The random source is
 * shared by the helpers, so the test that replaces it must set it back, and MatrixClass objects
 * are made by Create or CreateFrom and ended with Free.
 */
#include "core/EngineMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cctype>
#include <set>
#include <tuple>
#include <vector>

#include "support/RecordingSink.h"

namespace {

constexpr float kEps = 1e-5f;
constexpr float kPi = 3.14159265f;

D3DVECTOR V(float x, float y, float z) { return D3DVECTOR{x, y, z}; }

void ExpectVec(const D3DVECTOR& v, float x, float y, float z, float eps = kEps) {
  EXPECT_NEAR(v.x, x, eps);
  EXPECT_NEAR(v.y, y, eps);
  EXPECT_NEAR(v.z, z, eps);
}

// An eps of 0 demands numerically equal cells, which the callers use where both sides should come
// from the same arithmetic.
void ExpectMatrixNear(const D3DMATRIX& a, const D3DMATRIX& b, float eps = kEps) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(a.m[i][j], b.m[i][j], eps) << "m" << i + 1 << j + 1;
}

D3DMATRIX Translation(float x, float y, float z) {
  D3DMATRIX m;
  D3DXMatrixTranslation(&m, x, y, z);
  return m;
}

// Gives a matrix of one marker value, so that cells a function must not touch can be recognised
// afterwards.
D3DMATRIX Filled(float v) {
  D3DMATRIX m;
  for (auto& row : m.m)
    for (float& e : row) e = v;
  return m;
}

// A general affine matrix: turned, scaled unevenly and moved.
D3DMATRIX Affine() {
  // The rotation comes first and the scale second, so the columns have lengths 2, 0.5 and 3. With
  // uneven scale the inverse is not the transpose, which a shortcut for pure rotations would get
  // wrong.
  D3DMATRIX r, s, m;
  D3DVECTOR axis = V(1, 2, -0.5f);
  D3DXMatrixRotationAxis(&r, &axis, 0.8f);
  D3DXMatrixScaling(&s, 2, 0.5f, 3);
  D3DXMatrixMultiply(&m, &r, &s);
  MatrixSetTranslation(m, V(4, -5, 6));
  return m;
}

// A predictable random source: Real repeats 0.1, 0.7, 0.35 in a cycle that carries on between
// calls, and Whole returns the chosen value reduced to the range below n, or 0 when n is not
// positive. The list of reals must not be emptied, because its size is the divisor.
class FakeRandom : public IMathRandom {
 public:
  double Real() override { return reals[next++ % reals.size()]; }
  int32_t Whole(int32_t n) override { return n > 0 ? whole % n : 0; }
  std::vector<double> reals{0.1, 0.7, 0.35};
  size_t next = 0;
  int32_t whole = 0;
};

TEST(EngineMath, LookAtIsTheLeftHandedViewAndRollTurnsAboutTheViewAxis) {
  D3DVECTOR eye = V(3, -2, 7), at = V(-1, 4, 0.5f), up = V(0.2f, 1, 0);
  D3DMATRIX ours, reference;
  LookAtMatrix(eye, at, up, 0.0f, ours);
  D3DXMatrixLookAtLH(&reference, &eye, &at, &up);
  ExpectMatrixNear(ours, reference);

  // From z = -5 towards the origin: the view is a move by +5; rolled a quarter turn, the
  // point on the right comes up to the top.
  LookAtMatrix(V(0, 0, -5), V(0, 0, 0), V(0, 1, 0), 0.0f, ours);
  ExpectMatrixNear(ours, Translation(0, 0, 5));
  LookAtMatrix(V(0, 0, -5), V(0, 0, 0), V(0, 1, 0), kPi / 2, ours);
  D3DVECTOR right;
  VecTransform(right, V(1, 0, 0), ours);
  ExpectVec(right, 0, 1, 5);
}

TEST(EngineMath, ProjectionMatrixTakesAspectAsHeightOverWidth) {
  D3DMATRIX ours, reference;
  ProjectionMatrix(ours, kPi / 2, 0.75f, 1.0f, 11.0f);
  D3DMATRIX expected{};
  // With a right-angle field of view the cotangent of the half angle is 1, so _22 is 1 and _11 is
  // the aspect 0.75. Depth uses far / (far - near) = 11 / 10 = 1.1, and _43 is minus near times
  // that.
  expected._11 = 0.75f, expected._22 = 1.0f, expected._33 = 1.1f, expected._34 = 1.0f, expected._43 = -1.1f;
  ExpectMatrixNear(ours, expected);
  // D3DX takes width over height, hence the reciprocal.
  D3DXMatrixPerspectiveFovLH(&reference, kPi / 2, 1.0f / 0.75f, 1.0f, 11.0f);
  ExpectMatrixNear(ours, reference);
}

TEST(EngineMath, OrientationLookAtFacesLocalForwardAtTheTarget) {
  D3DMATRIX o;
  // The eye is away from the origin on purpose: the result turns local axes into world directions
  // and must carry no translation.
  OrientationLookAt(V(5, 5, 5), V(6, 5, 5), V(0, 1, 0), o);
  D3DVECTOR forward, upOut, pos;
  VecTransform(forward, V(0, 0, 1), o);
  VecTransform(upOut, V(0, 1, 0), o);
  MatrixGetTranslation(o, pos);
  ExpectVec(forward, 1, 0, 0);
  ExpectVec(upOut, 0, 1, 0);
  ExpectVec(pos, 0, 0, 0);
}

TEST(EngineMath, MatrixInvertTakesOnlyAffineMatrices) {
  D3DMATRIX out = Filled(9);
  D3DMATRIX m = Translation(1, 2, 3);
  m._44 = 2;
  // An affine matrix needs _44 equal to 1, so the 2 is refused with an error code instead of a
  // general inverse being tried.
  EXPECT_EQ(MatrixInvert(out, m), E_INVALIDARG);
  m = Translation(1, 2, 3);
  m._24 = 0.01f;
  EXPECT_EQ(MatrixInvert(out, m), E_INVALIDARG);
  ExpectMatrixNear(out, Filled(9), 0);  // untouched

  m._24 = 0.0005f;  // within the tolerance: treated as affine, column 4 cleared
  ASSERT_EQ(MatrixInvert(out, m), S_OK);
  ExpectMatrixNear(out, Translation(-1, -2, -3));

  D3DMATRIX a = Affine(), inv, id, reference;
  ASSERT_EQ(MatrixInvert(inv, a), S_OK);
  D3DXMatrixMultiply(&id, &a, &inv);
  D3DMATRIX identity;
  D3DXMatrixIdentity(&identity);
  ExpectMatrixNear(id, identity, 1e-5f);
  ASSERT_NE(D3DXMatrixInverse(&reference, nullptr, &a), nullptr);
  ExpectMatrixNear(inv, reference, 1e-5f);

  // Out may be the input.
  D3DMATRIX same = a;
  // The inverse must be finished from the old cells before they are overwritten, or this call
  // would mix old and new values.
  MatrixInvert(same, same);
  ExpectMatrixNear(same, inv, 1e-6f);
}

TEST(EngineMath, MatrixMultiplyTakesItsSecondArgumentAsTheLeftFactor) {
  D3DMATRIX a = Affine(), b, viaMultiply, viaMul;
  D3DXMatrixRotationY(&b, 1.2f);
  MatrixSetTranslation(b, V(0, 10, 0));
  // MatrixMultiply(a, b, out) gives b x a, while MatrixMul(a, b, out) gives a x b. Swapping one
  // function for the other without swapping the arguments reverses the order of the transforms.
  MatrixMultiply(a, b, viaMultiply);
  MatrixMul(b, a, viaMul);
  ExpectMatrixNear(viaMultiply, viaMul, 0);
  D3DMATRIX ab;
  MatrixMul(a, b, ab);
  EXPECT_GT(std::fabs(ab._41 - viaMul._41), 1.0f);  // the order matters for these two
  MatrixMul(a, b, a);  // out may be an input
  ExpectMatrixNear(a, ab, 0);
}

TEST(EngineMath, RotationMatricesAndTheirOppositeSenseForms) {
  for (float angle : {0.4f, -2.0f}) {
    D3DMATRIX ours, reference, transposed;
    MatrixRotationX(ours, angle);
    D3DXMatrixRotationX(&reference, angle);
    ExpectMatrixNear(ours, reference, 0);
    MatrixRotationY(ours, angle);
    D3DXMatrixRotationY(&reference, angle);
    ExpectMatrixNear(ours, reference, 0);
    MatrixRotationZ(ours, angle);
    D3DXMatrixRotationZ(&reference, angle);
    ExpectMatrixNear(ours, reference, 0);
    // The T form is the transpose of the ordinary rotation, which for a rotation equals turning by
    // the negative angle.
    MatrixRotationZT(ours, angle);
    D3DXMatrixTranspose(&transposed, &reference);
    ExpectMatrixNear(ours, transposed, 0);
    MatrixRotationXT(ours, angle);
    D3DXMatrixRotationX(&reference, -angle);
    ExpectMatrixNear(ours, reference, 1e-6f);
  }
  // Rotating a vector about an axis turns it by minus the angle.
  D3DVECTOR out;
  // The axis has length 5, so the caller need not normalise it.
  VecRotateAroundAxis(V(1, 0, 0), V(0, 0, 5), out, kPi / 2);
  ExpectVec(out, 0, -1, 0);
}

TEST(EngineMath, ColumnScaleTranslationAndAxes) {
  D3DMATRIX r, s, m;
  D3DVECTOR axis = V(0.3f, -1, 2);
  D3DXMatrixRotationAxis(&r, &axis, 1.1f);
  D3DXMatrixScaling(&s, 2, 3, 4);
  // Rotating first and scaling second puts the factors into the column lengths, which is where
  // MatrixGetScale looks. With the factors swapped they would lie in the rows and the checks below
  // would not hold.
  D3DXMatrixMultiply(&m, &r, &s);
  D3DVECTOR scale;
  MatrixGetScale(m, scale);
  ExpectVec(scale, 2, 3, 4);
  D3DMATRIX n = m;
  MatrixNormalizeColumns(n);
  ExpectMatrixNear(n, r);
  MatrixScaleColumns(n, V(2, 3, 4));
  ExpectMatrixNear(n, m);

  MatrixSetTranslation(m, V(1, 2, 3));
  // Adds to the translation already stored: (1, 2, 3) becomes (2, 3, 4).
  MatrixTranslateBy(m, V(1, 1, 1));
  D3DVECTOR t;
  MatrixGetTranslation(m, t);
  ExpectVec(t, 2, 3, 4);
  MatrixClearTranslation(m);
  MatrixGetTranslation(m, t);
  ExpectVec(t, 0, 0, 0);

  D3DMATRIX axes = Filled(7);
  D3DVECTOR x = V(1, 2, 3), z = V(7, 8, 9), gotX, gotY, gotZ;
  MatrixSetAxes(axes, &x, nullptr, &z);
  MatrixGetAxes(axes, &gotX, &gotY, &gotZ);
  ExpectVec(gotX, 1, 2, 3);
  ExpectVec(gotY, 7, 7, 7);  // absent: the row is kept
  ExpectVec(gotZ, 7, 8, 9);
  EXPECT_EQ(axes._14, 7.0f);  // column 4 is not an axis
  // An output pointer may be null when its axis is not wanted.
  MatrixGetAxes(axes, nullptr, &gotY, nullptr);
}

TEST(EngineMath, TransformsWithAndWithoutTheDivisionByW) {
  D3DMATRIX m = Affine();
  m._34 = 0.0f;
  D3DVECTOR p = V(1, -2, 0.5f), moved, back, direct, offset;
  VecTransform(moved, p, m);
  D3DVECTOR reference;
  D3DXVec3TransformCoord(&reference, &p, &m);
  ExpectVec(moved, reference.x, reference.y, reference.z);
  VecInverseTransform(moved, m, back);
  ExpectVec(back, 1, -2, 0.5f, 1e-5f);
  // The offset is added after the transform, so it is not turned or scaled by the matrix.
  VecTransformOffset(p, V(10, 0, 0), m, offset);
  ExpectVec(offset, moved.x + 10, moved.y, moved.z);

  // A projective matrix: VecTransform ignores w, the inverse transform divides.
  D3DMATRIX proj;
  D3DXMatrixPerspectiveFovLH(&proj, kPi / 2, 1.0f, 1.0f, 100.0f);
  D3DVECTOR q = V(2, 3, 10);
  VecTransform(direct, q, proj);
  // For z = 10 the depth is 10 x 100/99 - 100/99, about 9.09, and w would be 10. Since w is
  // ignored, x and y stay 2 and 3.
  ExpectVec(direct, 2, 3, 10 * 100.0f / 99 - 100.0f / 99, 1e-4f);
  D3DVECTOR screen;
  D3DXVec3TransformCoord(&screen, &q, &proj);
  // The screen point has been divided by w, so its x is 0.2. Only an inverse that divides by its
  // own w gets back to (2, 3, 10).
  VecInverseTransform(screen, proj, back);
  ExpectVec(back, 2, 3, 10, 1e-3f);

  // The column-vector form reads the matrix transposed.
  D3DMATRIX t = Translation(1, 2, 3), tt;
  D3DXMatrixTranspose(&tt, &t);
  // The transposed matrix keeps its translation in the fourth column, and this function reads it
  // from there.
  TransformPointTransposed(V(1, 1, 1), tt, direct);
  ExpectVec(direct, 2, 3, 4);
}

TEST(EngineMath, AnglesFromSineAndCosineCoverTheWholeTurn) {
  const float h = std::sqrt(0.5f);
  // One case per 45 degrees covers the axes and quadrants. Angles are given from 0 up to a full
  // turn, so sine -1 with cosine 0 is 3 pi / 2 and not -pi / 2.
  const struct {
    float s, c, angle;
  } cases[] = {
      {0, 1, 0},          {1, 0, kPi / 2},      {0, -1, kPi},          {-1, 0, 3 * kPi / 2},
      {h, h, kPi / 4},    {h, -h, 3 * kPi / 4}, {-h, -h, 5 * kPi / 4}, {-h, h, 7 * kPi / 4},
  };
  for (const auto& c : cases) EXPECT_NEAR(AngleFromSinCos(c.s, c.c), c.angle, 1e-5f) << c.s << " " << c.c;

  // The start value -1 shows that a result was really written. Yaw is measured from +x towards +z,
  // pitch rises towards +y, and either pointer may be null.
  float yaw = -1, pitch = -1;
  VecToAngles(V(0, 0, 3), &yaw, nullptr);
  EXPECT_NEAR(yaw, kPi / 2, kEps);
  VecToAngles(V(0, 0, -3), &yaw, &pitch);
  EXPECT_NEAR(yaw, 3 * kPi / 2, kEps);
  EXPECT_NEAR(pitch, 0, kEps);
  VecToAngles(V(1, 0, 0), &yaw, nullptr);
  EXPECT_NEAR(yaw, 0, kEps);
  VecToAngles(V(0, 1, 1), nullptr, &pitch);
  EXPECT_NEAR(pitch, kPi / 4, kEps);

  // A zero vector has no direction; the cosine is defined as 0 here instead of a division by zero.
  EXPECT_EQ(VecCosAngle(V(0, 0, 0), V(1, 0, 0)), 0.0f);
  EXPECT_EQ(VecAngleBetween(V(3, 0, 0), V(3, 0, 0)), 0.0f);  // a cosine just above 1 is not NaN
  EXPECT_NEAR(VecAngleBetween(V(1, 0, 0), V(-2, 0, 0)), kPi, kEps);
  // A length this small is returned as exactly 0, so callers can test for zero before dividing.
  EXPECT_EQ(DVecLength(DVecMake(1e-8, 0, 0)), 0.0);
  EXPECT_DOUBLE_EQ(DVecLength(DVecMake(3, 4, 0)), 5.0);
}

TEST(EngineMath, BasisFromDirectionFallsBackWhenUpIsParallel) {
  // Row 1 is the direction, row 3 the up vector made perpendicular to it, and row 2 is up x
  // direction: y x z = x in the plain case. False means that up was unusable and another was
  // chosen, not that the basis is invalid. A zero direction is replaced by +x and still returns
  // true.
  const struct {
    const char* name;
    D3DVECTOR dir, up;
    bool result;
    D3DVECTOR row1, row2, row3;
  } cases[] = {
      {"plain", V(0, 0, 2), V(0, 1, 0), true, V(0, 0, 1), V(1, 0, 0), V(0, 1, 0)},
      {"up along dir", V(0, 0, 1), V(0, 0, -3), false, V(0, 0, 1), V(1, 0, 0), V(0, 1, 0)},
      {"zero up", V(0, 0, 1), V(0, 0, 0), false, V(0, 0, 1), V(1, 0, 0), V(0, 1, 0)},
      {"dir along y", V(0, 5, 0), V(0, 1, 0), false, V(0, 1, 0), V(0, 0, 1), V(1, 0, 0)},
      {"zero dir", V(0, 0, 0), V(0, 1, 0), true, V(1, 0, 0), V(0, 0, -1), V(0, 1, 0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingSink sink;
    D3DMATRIX m = Filled(7);
    EXPECT_EQ(TeskMatrixGetBasisForDirVect(c.dir, c.up, m), c.result);
    D3DVECTOR r1, r2, r3;
    MatrixGetAxes(m, &r1, &r2, &r3);
    ExpectVec(r1, c.row1.x, c.row1.y, c.row1.z);
    ExpectVec(r2, c.row2.x, c.row2.y, c.row2.z);
    ExpectVec(r3, c.row3.x, c.row3.y, c.row3.z);
    // Just the three axis cells of each row are written; the fourth column and the translation row
    // keep the marker.
    EXPECT_EQ(m._14, 7.0f);
    EXPECT_EQ(m._41, 7.0f);
    EXPECT_EQ(m._44, 7.0f);
    // Falling back to another up vector is normal operation and reports nothing.
    EXPECT_TRUE(sink.boxes.empty());
  }
  MatrixClass* mc = MatrixClass::Create();
  EXPECT_FALSE(mc->SetBasis(V(0, 1, 0), V(0, -1, 0)));
  D3DVECTOR pos;
  mc->GetPosition(pos);
  ExpectVec(pos, 0, 0, 0);
  mc->Free();
}

TEST(EngineMath, SphericAnglesAndTheirReports) {
  float az = -1, polar = -1;
  CalcSphericAngles(V(0, 2, 0), &az, &polar);
  EXPECT_NEAR(az, kPi / 2, kEps);
  EXPECT_NEAR(polar, kPi / 2, kEps);
  CalcSphericAngles(V(0, -2, 0), &az, nullptr);
  EXPECT_NEAR(az, 3 * kPi / 2, kEps);
  CalcSphericAngles(V(1, 0, 1), &az, &polar);
  EXPECT_NEAR(az, 0, kEps);
  EXPECT_NEAR(polar, kPi / 4, kEps);
  // In a frame of its own: I = y, J = z, K = x.
  D3DVECTOR i = V(0, 3, 0), j = V(0, 0, 3), k = V(3, 0, 0);
  CalcSphericAngles(V(0, 0, 1), &az, &polar, &i, &j, &k);
  EXPECT_NEAR(az, kPi / 2, kEps);
  EXPECT_NEAR(polar, kPi / 2, kEps);

  // A vector of length 0.00005 already counts as zero. Both cases take the fatal report path and
  // leave the outputs as they were, so a caller must not use the angles afterwards.
  const struct {
    D3DVECTOR v;
    D3DVECTOR j;
    const char* text;
  } bad[] = {
      {V(0.00005f, 0, 0), V(0, 1, 0), "CalcSphericAngles : v = 0"},
      {V(1, 0, 0), V(0, 0, 0), "CalcSphericAngles : vJ = 0"},
  };
  for (const auto& b : bad) {
    RecordingSink sink;
    az = polar = -1;
    CalcSphericAngles(b.v, &az, &polar, nullptr, &b.j, nullptr);
    ASSERT_EQ(sink.boxes.size(), 1u);
    EXPECT_EQ(sink.boxes[0].text, b.text);
    EXPECT_EQ(sink.events, (std::vector<std::string>{"release", "box", "shutdown"}));
    EXPECT_EQ(az, -1.0f);
    EXPECT_EQ(polar, -1.0f);
  }
}

TEST(EngineMath, QuaternionFromVectorsTurnsTheFirstOntoTheSecond) {
  D3DXQUATERNION q;
  // The quarter turn is stored as its half angle, so |z| and w are both the sine and cosine of 45
  // degrees, 0.7071.
  QuatFromVectors(V(1, 0, 0), V(0, 1, 0), q);
  const float h = std::sqrt(0.5f);
  EXPECT_NEAR(q.x, 0, kEps);
  EXPECT_NEAR(q.y, 0, kEps);
  EXPECT_NEAR(q.z, -h, kEps);  // about y x x = -z
  EXPECT_NEAR(q.w, h, kEps);

  // The lengths differ on purpose, because only the directions matter. The last pair is parallel
  // and must give no turn at all.
  const struct {
    D3DVECTOR a, b;
  } pairs[] = {{V(1, 0, 0), V(0, 1, 0)}, {V(1, 2, 3), V(-3, 0.5f, 1)}, {V(0, 0, 4), V(0, 3, 3)}, {V(2, 0, 0), V(5, 0, 0)}};
  for (const auto& p : pairs) {
    QuatFromVectors(p.a, p.b, q);
    EXPECT_NEAR(D3DXQuaternionLength(&q), 1, kEps);
    D3DVECTOR turned, expected;
    QuatRotateVector(q, p.a, turned);
    // The turn keeps the length of a, so b is rescaled to it first: for (0, 0, 4) and (0, 3, 3)
    // the expected result is (0, 2.83, 2.83).
    VectorScale(p.b, expected, VectorLength(p.a) / VectorLength(p.b));
    ExpectVec(turned, expected.x, expected.y, expected.z, 1e-5f);
  }
  D3DXQUATERNION values;
  QuatFromValues(values, 0.1, 0.2, 0.3, 0.4);
  EXPECT_EQ(values, D3DXQUATERNION(0.1f, 0.2f, 0.3f, 0.4f));
}

TEST(EngineMath, FrustumCullsPointsAndSpheres) {
  // Vertical field of view 60 degrees: 30 up and down, 40 (30 x 1.3333) left and right.
  FrustumClass f;
  // The second argument is a view direction, not a target point, and need not have unit length.
  f.Build(V(0, 0, 0), V(0, 0, 5), V(0, 1, 0), 60.0f);
  // Gives the point on the plane z = 10 seen from the eye under the stated angles.
  auto at = [](float horizontalDeg, float verticalDeg) {
    float deg = kPi / 180;
    return V(10 * std::tan(horizontalDeg * deg), 10 * std::tan(verticalDeg * deg), 10);
  };
  const struct {
    const char* name;
    D3DVECTOR p;
    bool inside;
  } points[] = {
      {"ahead", V(0, 0, 10), true},   {"behind", V(0, 0, -10), false}, {"right 35", at(35, 0), true},
      {"left 38", at(-38, 0), true},  {"right 45", at(45, 0), false},  {"left 42", at(-42, 0), false},
      {"up 25", at(0, 25), true},     {"up 35", at(0, 35), false},     {"down 35", at(0, -35), false},
      {"at the eye", V(0, 0, 0), false},
  };
  for (const auto& c : points) {
    EXPECT_EQ(f.ContainsPoint(c.p), c.inside) << c.name;
    EXPECT_EQ(f.IsPointInside(c.p), c.inside) << c.name;
  }
  // Right of the right plane by 10 (sin 40 - cos 40) = 1.23.
  EXPECT_TRUE(f.IsSphereVisible(V(10, 0, 10), 2.0f));
  EXPECT_FALSE(f.IsSphereVisible(V(10, 0, 10), 1.0f));
  // Five units behind the eye, the centre is 3.21 outside the side planes and 5 sin 30 = 2.5
  // outside the upper and lower ones, more than a radius of 1 can bridge.
  EXPECT_FALSE(f.IsSphereVisible(V(0, 0, -5), 1.0f));
  // This sphere does not reach the eye, yet it counts as visible, since the planes are tested one
  // by one. The answer may therefore be true for a sphere just outside, so treat it as a culling
  // test and not as an exact intersection.
  EXPECT_TRUE(f.IsSphereVisible(V(0, 0, -5), 3.5f));  // side planes: 5 sin 40 = 3.21 behind
  EXPECT_TRUE(f.IsSphereVisible(V(0, 0, 50), 0.0f));

  // Away from the origin, looking along +x.
  f.Build(V(100, 50, 0), V(1, 0, 0), V(0, 1, 0), 60.0f);
  EXPECT_TRUE(f.ContainsPoint(V(110, 50, 0)));
  // At distance 10 the half height is 10 tan 30 = 5.77 and the half width 10 tan 40 = 8.39, so 3
  // up and 5 aside is inside, while 10 up, tested below, is not.
  EXPECT_TRUE(f.ContainsPoint(V(110, 53, 5)));
  EXPECT_FALSE(f.ContainsPoint(V(90, 50, 0)));
  EXPECT_FALSE(f.ContainsPoint(V(110, 60, 0)));
  // The centre is 20 cos 30 - 10 sin 30 = 12.3 above the upper plane: too far for radius 5, within
  // reach for 20.
  EXPECT_FALSE(f.IsSphereVisible(V(110, 70, 0), 5.0f));
  EXPECT_TRUE(f.IsSphereVisible(V(110, 70, 0), 20.0f));

  PlaneClass p;
  // The normal is brought to unit length and d is minus its dot product with the point, here -2. A
  // point lying on the plane is not in front.
  p.SetPointNormal(V(0, 0, 2), V(0, 0, 4));
  ExpectVec(p.normal, 0, 0, 1);
  EXPECT_FLOAT_EQ(p.d, -2);
  EXPECT_TRUE(p.IsInFront(V(0, 0, 3)));
  EXPECT_FALSE(p.IsInFront(V(5, 5, 2)));
}

TEST(EngineMath, ClosestPointsAndSegmentHits) {
  float t = -1;
  D3DVECTOR point;
  // Both ends coincide, so the line has no direction; t is then 0.5 and the point is that shared
  // end.
  ClosestPointOnLine(V(1, 1, 1), V(1, 1, 1), V(5, 5, 5), t, point);
  EXPECT_EQ(t, 0.5f);
  ExpectVec(point, 1, 1, 1);
  ClosestPointOnLine(V(0, 0, 0), V(2, 0, 0), V(4, 1, 0), t, point);
  EXPECT_NEAR(t, 2, kEps);  // not limited to the segment
  ExpectVec(point, 4, 0, 0);

  EXPECT_TRUE(SegmentHitsSphere(V(-10, 1, 0), V(10, 1, 0), V(0, 0, 0), 2));
  EXPECT_FALSE(SegmentHitsSphere(V(-10, 1, 0), V(10, 1, 0), V(0, 0, 0), 0.5f));
  EXPECT_FALSE(SegmentHitsSphere(V(-10, 0, 0), V(-5, 0, 0), V(0, 0, 0), 2));  // ends before it

  bool inside = true;
  // The first contact is at x = -2, which is 8 of 20 units along the segment, so t is 0.4.
  ASSERT_TRUE(SegmentSphereHit(V(-10, 0, 0), V(10, 0, 0), V(0, 0, 0), 2, &t, &point, &inside));
  ExpectVec(point, -2, 0, 0);
  EXPECT_NEAR(t, 0.4f, kEps);
  EXPECT_FALSE(inside);
  // A start inside the sphere counts as a hit and sets the inside flag. The t and point outputs
  // may be null.
  EXPECT_TRUE(SegmentSphereHit(V(1, 0, 0), V(10, 0, 0), V(0, 0, 0), 2, nullptr, nullptr, &inside));
  EXPECT_TRUE(inside);
  EXPECT_FALSE(SegmentSphereHit(V(-10, 0, 0), V(10, 0, 0), V(0, 5, 0), 2, &t, &point, nullptr));
  point = V(9, 9, 9);
  t = 9;
  // A segment of zero length is never a hit, even with its point inside the sphere, and the
  // outputs stay untouched.
  EXPECT_FALSE(SegmentSphereHit(V(1, 0, 0), V(1, 0, 0), V(0, 0, 0), 2, &t, &point, nullptr));
  ExpectVec(point, 9, 9, 9);
  EXPECT_EQ(t, 9.0f);

  const D3DVECTOR a = V(0, 0, 0), b = V(4, 0, 0), c = V(0, 4, 0);
  // The segment has to cross the triangle's plane within its own length, and one that lies in that
  // plane does not count.
  const struct {
    const char* name;
    D3DVECTOR p0, p1;
    bool hit;
  } segments[] = {
      {"through the inside", V(1, 1, -1), V(1, 1, 1), true},
      {"beside the triangle", V(5, 5, -1), V(5, 5, 1), false},
      {"in its plane", V(1, 1, 0), V(2, 1, 0), false},
      {"stops short", V(1, 1, 1), V(1, 1, 2), false},
  };
  for (const auto& s : segments) {
    point = V(9, 9, 9);
    EXPECT_EQ(SegmentTriangleIntersect(s.p0, s.p1, a, b, c, point), s.hit) << s.name;
    if (s.hit) ExpectVec(point, 1, 1, 0);
  }

  float radius;
  D3DVECTOR centre;
  // The centre is the average of the corners, (1, 1, 0), and the radius reaches the farthest
  // corner: sqrt(2 x 2 + 1 x 1). It encloses the triangle but is not the smallest such sphere.
  TriangleBoundingSphere(radius, centre, V(0, 0, 0), V(3, 0, 0), V(0, 3, 0));
  ExpectVec(centre, 1, 1, 0);
  EXPECT_NEAR(radius, std::sqrt(5.0f), kEps);

  EXPECT_TRUE(IsWithinDistance(V(0, 0, 0), V(0, 2.9f, 0), 3));
  // The limits are strict: a distance of exactly 3, or spheres that merely touch at 2 + 3 = 5,
  // give false.
  EXPECT_FALSE(IsWithinDistance(V(0, 0, 0), V(0, 3, 0), 3));
  EXPECT_TRUE(SpheresOverlap(V(0, 0, 0), V(4.9f, 0, 0), 2, 3));
  EXPECT_FALSE(SpheresOverlapSq(V(0, 0, 0), V(5, 0, 0), 2, 3));
}

TEST(EngineMath, VirtualScreenProjectionAndPicking) {
  D3DMATRIX view, proj, vp;
  D3DVECTOR eye = V(0, 0, -10), at = V(0, 0, 0), up = V(0, 1, 0);
  D3DXMatrixLookAtLH(&view, &eye, &at, &up);
  D3DXMatrixPerspectiveFovLH(&proj, kPi / 2, 1.0f, 1.0f, 100.0f);
  D3DXMatrixMultiply(&vp, &view, &proj);
  D3DVECTOR s;
  // Results are in a virtual screen of 1024 x 768 with y growing downwards, so a point straight
  // ahead lands at (512, 384).
  ProjectToScreen(V(0, 0, 20), vp, s);
  EXPECT_NEAR(s.x, 512, 1e-3f);
  EXPECT_NEAR(s.y, 384, 1e-3f);
  ProjectToScreen(V(10, -10, 0), vp, s);  // the right edge, the bottom edge
  EXPECT_NEAR(s.x, 1024, 1e-3f);
  EXPECT_NEAR(s.y, 768, 1e-3f);

  D3DVECTOR far;
  EXPECT_TRUE(ScreenToWorldRay(far, eye, V(0, 0, 2), 512, 384, up, proj));
  // The ray's end lies 9999999 from the eye, which stands at z = -10. Floats of this size are one
  // whole unit apart, hence the wide tolerance.
  ExpectVec(far, 0, 0, 9999999.0f - 10, 1.0f);
  // A screen edge is 45 degrees off the view axis here, so the distance splits evenly into two
  // components of length h.
  const float h = 9999999.0f * std::sqrt(0.5f);
  ScreenToWorldRay(far, eye, V(0, 0, 2), 1024, 384, up, proj);
  ExpectVec(far, h, 0, h - 10, 2.0f);
  ScreenToWorldRay(far, eye, V(0, 0, 2), 512, 768, up, proj);
  ExpectVec(far, 0, -h, h - 10, 2.0f);

  // A 2 x 2 x 2 box seen head-on through a 4 x 4 orthographic view: one face, a quarter
  // of the screen, whichever side it is seen from.
  D3DMATRIX ortho;
  D3DXMatrixOrthoLH(&ortho, 4, 4, 1, 100);
  D3DXMatrixMultiply(&vp, &view, &ortho);
  // The 2 x 2 face covers half the width and half the height of the view, so 512 x 384.
  EXPECT_NEAR(ProjectedBoxArea(V(-1, -1, -1), V(1, 1, 1), vp), 512.0f * 384.0f, 1.0f);
  D3DVECTOR behind = V(0, 0, 10);
  D3DXMatrixLookAtLH(&view, &behind, &at, &up);
  D3DXMatrixMultiply(&vp, &view, &ortho);
  EXPECT_NEAR(ProjectedBoxArea(V(-1, -1, -1), V(1, 1, 1), vp), 512.0f * 384.0f, 1.0f);
}

TEST(EngineMath, BoxCornersAndTrianglesFollowTheirIndexTable) {
  D3DVECTOR c[8];
  // Corner 0 is the maximum and corner 1 the minimum; the rest follow no counting pattern.
  // BoxTriangles depends on this numbering, so reordering the corners would change its triangles.
  BoxCorners(V(0, 0, 0), V(1, 2, 3), c);
  const D3DVECTOR expected[8] = {V(1, 2, 3), V(0, 0, 0), V(0, 2, 3), V(0, 2, 0),
                                 V(1, 2, 0), V(1, 0, 0), V(1, 0, 3), V(0, 0, 3)};
  for (int i = 0; i < 8; ++i) ExpectVec(c[i], expected[i].x, expected[i].y, expected[i].z, 0);
  D3DVECTOR tri[36];
  // Six faces of two triangles with three points each make 36 entries.
  BoxTriangles(V(0, 0, 0), V(1, 2, 3), tri);
  ExpectVec(tri[1], 1, 2, 0, 0);   // corner 4
  ExpectVec(tri[35], 0, 0, 0, 0);  // corner 1
}

TEST(EngineMath, RandomDirectionsKeepTheirAngle) {
  FakeRandom random;
  // The source is a local object, so it has to be replaced with null below before it goes out of
  // scope.
  SetMathRandom(&random);
  D3DVECTOR axis = V(1, 2, 3), out;
  std::set<std::tuple<int, int, int>> seen;
  for (int k = 0; k < 7; ++k) {
    random.whole = k;
    RandomConeDirection(axis, out, 0.3f);
    EXPECT_NEAR(VectorLength(out), 1, kEps);
    EXPECT_NEAR(VecAngleBetween(out, axis), 0.3f, 1e-4f);
    // Rounding to thousandths keeps float noise from making equal directions look different.
    seen.insert({int(std::lround(out.x * 1000)), int(std::lround(out.y * 1000)), int(std::lround(out.z * 1000))});
  }
  EXPECT_EQ(seen.size(), 7u);  // seven distinct turns about the axis
  // Directions along a coordinate axis, where a perpendicular made by a cross product with a fixed
  // axis could vanish.
  for (D3DVECTOR along : {V(1, 0, 0), V(0, 0, -2)}) {
    RandomConeDirection(along, out, 1.0f);
    EXPECT_NEAR(VecAngleBetween(out, along), 1.0f, 1e-4f);
  }
  for (int i = 0; i < 3; ++i) {
    RandomUnitVector(out);
    EXPECT_NEAR(VectorLength(out), 1, kEps);
  }
  SetMathRandom(nullptr);
  // With a null source the function must still deliver a unit vector.
  RandomUnitVector(out);
  EXPECT_NEAR(VectorLength(out), 1, kEps);
}

TEST(EngineMath, NearestUnitAndGroupCentre) {
  // The group functions reach a position through this callback; here an element is its own
  // position.
  auto position = [](const D3DVECTOR& p) { return p; };
  const std::vector<D3DVECTOR> units = {V(5, 0, 0), V(0, 3, 0), V(0, 0, -4)};
  float farthest = -1;
  // The distances are 5, 3 and 4: index 1 is nearest, and the largest goes to the optional output.
  EXPECT_EQ(CalcNearestBRU(V(0, 0, 0), units, position, &farthest), 1);
  EXPECT_FLOAT_EQ(farthest, 5);
  const std::vector<D3DVECTOR> ties = {V(2, 0, 0), V(-2, 0, 0)};
  // On a tie the earlier index wins.
  EXPECT_EQ(CalcNearestBRU(V(0, 0, 0), ties, position), 0);
  D3DVECTOR centre;
  CalcBRUGroupCenter(centre, units, position);
  ExpectVec(centre, 5.0f / 3, 1, -4.0f / 3);

  RecordingSink sink;
  const std::vector<D3DVECTOR> none;
  centre = V(9, 9, 9);
  // An empty list reports an error and gives -1, which a caller must check before using it as an
  // index. The centre is left as it was.
  EXPECT_EQ(CalcNearestBRU(V(0, 0, 0), none, position, &farthest), -1);
  CalcBRUGroupCenter(centre, none, position);
  ExpectVec(centre, 9, 9, 9);
  ASSERT_EQ(sink.boxes.size(), 2u);
  EXPECT_EQ(sink.boxes[0].text, "CalcNearestBRU: _BRUList.Count = 0");
  EXPECT_EQ(sink.boxes[1].text, "CalcBRUGroupCenter: _BRUList.Count = 0");
}

TEST(EngineMath, MatrixClassSavesAsSixtyFourRawBytes) {
  // Written in memory order, lowest byte first: 1.0f is 0x3F800000 and so appears as 00 00 80 3F.
  const std::string one = "0000803F", zero = "00000000";  // 1.0f and 0.0f, little-endian
  MatrixClass* m = MatrixClass::Create();
  TextStream s;
  m->SaveToString(&s);
  // The text opens with the byte count 64 as eight hex digits, highest digit first, unlike the
  // floats. The cells follow row by row.
  EXPECT_EQ(s.DataString(), "00000040" + one + zero + zero + zero + zero + one + zero + zero + zero + zero + one +
                                zero + zero + zero + zero + one);

  m->SetPosition(V(2.5f, -2, 0));
  TextStream moved;
  m->SaveToString(&moved);
  // Skips 8 characters of count and 12 cells of 8 characters, which leaves the fourth row with the
  // position.
  EXPECT_EQ(moved.DataString().substr(8 + 12 * 8), "00002040000000C0" + zero + one);

  // Read back (in lower case) by another matrix.
  D3DMATRIX a = Affine();
  MatrixClass* from = MatrixClass::CreateFrom(a);
  TextStream saved;
  from->SaveToString(&saved);
  std::string lower = saved.DataString();
  for (char& ch : lower) ch = char(std::tolower(static_cast<unsigned char>(ch)));
  TextStream reading(lower);
  m->LoadFromString(&reading);
  D3DMATRIX back;
  m->GetMatrix(back);
  // Raw bits are saved, so the copy must be exact, with no rounding allowed.
  ExpectMatrixNear(back, a, 0);
  D3DVECTOR x, y, z;
  m->GetAxes(&x, &y, &z);
  // Swaps the first and third rows and keeps the second, which the null pointer marks as absent.
  m->SetAxes(&z, nullptr, &x);
  EXPECT_EQ(m->Matrix()._11, z.x);
  m->NormalizeAxes();
  D3DVECTOR scale;
  m->GetScale(scale);
  // Normalising must make the scale read 1 along each axis, even after the rows were swapped.
  ExpectVec(scale, 1, 1, 1);
  from->Free();
  m->Free();
}

}  // namespace
