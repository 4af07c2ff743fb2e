/*
 * Checks the D3DX maths functions against values worked out by hand and against one another, so
 * that a rotation built as a matrix, from an axis or through a quaternion must come out the same.
 * Points are row vectors: a point stands to the left of its matrix, and the leftmost matrix of a
 * product acts first. The small helpers turn the pointer-style calls into values, which lets a
 * test go from axis to quaternion to matrix to transformed point in one expression. The tests
 * share no state beyond these helpers and the tolerance.
 */
#include "platform/d3dx/d3dxmath.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// An absolute tolerance, not a relative one: it suits results of about unit size, and larger
// values may need a wider eps passed in.
constexpr float kEps = 1e-5f;
constexpr float kHalfPi = D3DX_PI / 2;

void ExpectVec(const D3DVECTOR& v, float x, float y, float z, float eps = kEps) {
  EXPECT_NEAR(v.x, x, eps);
  EXPECT_NEAR(v.y, y, eps);
  EXPECT_NEAR(v.z, z, eps);
}

void ExpectMatrixNear(const D3DMATRIX& a, const D3DMATRIX& b, float eps = kEps) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(a.m[i][j], b.m[i][j], eps) << "m" << i + 1 << j + 1;
}

// Treats v as a point with w = 1, so translation applies and the result is divided by the
// transformed w. Projection matrices can therefore be checked directly in device coordinates.
D3DXVECTOR3 Coord(const D3DVECTOR& v, const D3DMATRIX& m) {
  D3DXVECTOR3 out;
  D3DXVec3TransformCoord(&out, &v, &m);
  return out;
}

D3DXMATRIX RotationFromQuat(const D3DXQUATERNION& q) {
  D3DXMATRIX m;
  D3DXMatrixRotationQuaternion(&m, &q);
  return m;
}

// The axis may have any length. Callers pass (1, 2, 3) or an axis three units long and rely on
// D3DXQuaternionRotationAxis to normalise it.
D3DXQUATERNION AxisQuat(D3DXVECTOR3 axis, float angle) {
  D3DXQUATERNION q;
  D3DXQuaternionRotationAxis(&q, &axis, angle);
  return q;
}

TEST(D3dxMatrix, LookAtLeftHandedPutsTargetOnPlusZAndRightOnPlusX) {
  D3DXVECTOR3 eye(0, 0, -5), at(0, 0, 0), up(0, 1, 0);
  D3DXMATRIX view;
  D3DXMatrixLookAtLH(&view, &eye, &at, &up);
  D3DXMATRIX expected;
  D3DXMatrixTranslation(&expected, 0, 0, 5);
  ExpectMatrixNear(view, expected);

  // Looking along +x with y up: in a left-handed frame the right hand side is -z.
  D3DXVECTOR3 eye2(0, 0, 0), at2(1, 0, 0);
  D3DXMatrixLookAtLH(&view, &eye2, &at2, &up);
  // Each row is the image of one world axis: world x becomes view depth (0, 0, 1), and world z
  // becomes (-1, 0, 0), which is to the left.
  ExpectMatrixNear(view, D3DXMATRIX(0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 0, 1));
  ExpectVec(Coord(D3DXVECTOR3(5, 0, 0), view), 0, 0, 5);   // ahead
  ExpectVec(Coord(D3DXVECTOR3(0, 0, -1), view), 1, 0, 0);  // right
  ExpectVec(Coord(D3DXVECTOR3(0, 2, 0), view), 0, 2, 0);   // up

  // The right-handed form looks down -z.
  D3DXMatrixLookAtRH(&view, &eye, &at, &up);
  ExpectVec(Coord(D3DXVECTOR3(0, 0, 0), view), 0, 0, -5);
}

TEST(D3dxMatrix, PerspectiveFovMapsNearToZeroFarToOneAndEdgesToUnit) {
  D3DXMATRIX proj;
  D3DXMatrixPerspectiveFovLH(&proj, kHalfPi, 2.0f, 1.0f, 101.0f);
  // The y scale is cot(45 degrees) = 1 and the x scale is that over the aspect, 0.5. Depth uses
  // 101 / (101 - 1) = 1.01 and -1 * 1.01, and the 1 in the third row copies z into w for the
  // divide.
  D3DXMATRIX expected(0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1.01f, 1, 0, 0, -1.01f, 0);
  ExpectMatrixNear(proj, expected);
  ExpectVec(Coord(D3DXVECTOR3(0, 0, 1), proj), 0, 0, 0);
  // At the far plane z is 1.01 * 101 - 1.01 = 101, and dividing by w = 101 gives 1.
  ExpectVec(Coord(D3DXVECTOR3(0, 0, 101), proj), 0, 0, 1);
  // 90 degrees vertically: at depth 10, y = 10 is the top edge; aspect 2: x = 20 the right.
  ExpectVec(Coord(D3DXVECTOR3(20, 10, 10), proj), 1, 1, 1.01f - 1.01f / 10);

  D3DXMATRIX byWidth;
  D3DXMatrixPerspectiveLH(&byWidth, 4.0f, 2.0f, 1.0f, 101.0f);  // 2 zn / w, 2 zn / h
  ExpectMatrixNear(byWidth, proj);

  D3DXMATRIX ortho;
  // Bottom (768) is larger than top (0), which flips y: pixel coordinates running downwards land
  // with the origin at the top left, (-1, 1).
  D3DXMatrixOrthoOffCenterLH(&ortho, 0, 1024, 768, 0, 0, 1);
  ExpectVec(Coord(D3DXVECTOR3(0, 0, 0), ortho), -1, 1, 0);
  ExpectVec(Coord(D3DXVECTOR3(1024, 768, 1), ortho), 1, -1, 1);
}

TEST(D3dxMatrix, AxisRotationsTurnTheNextAxisTowardsTheOneAfter) {
  struct Case {
    const char* name;
    D3DXVECTOR3 axis;
    D3DXVECTOR3 from, to;
  };
  const Case cases[] = {
      {"x", {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
      {"y", {0, 1, 0}, {0, 0, 1}, {1, 0, 0}},
      {"z", {0, 0, 1}, {1, 0, 0}, {0, 1, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    D3DXMATRIX fixed, byAxis;
    // The axis components serve as switches. Each case must have exactly one non-zero component,
    // or fixed would be left unset or be overwritten by a later line.
    if (c.axis.x) D3DXMatrixRotationX(&fixed, kHalfPi);
    if (c.axis.y) D3DXMatrixRotationY(&fixed, kHalfPi);
    if (c.axis.z) D3DXMatrixRotationZ(&fixed, kHalfPi);
    ExpectVec(Coord(c.from, fixed), c.to.x, c.to.y, c.to.z);
    // Any angle: the axis form and the quaternion form agree with the fixed-axis matrix.
    D3DXVECTOR3 longAxis = c.axis * 3.0f;
    // A quarter turn has a zero cosine, so these angles add the cosine terms, a negative turn and
    // one beyond 90 degrees.
    for (float a : {0.3f, -1.7f, 2.9f}) {
      if (c.axis.x) D3DXMatrixRotationX(&fixed, a);
      if (c.axis.y) D3DXMatrixRotationY(&fixed, a);
      if (c.axis.z) D3DXMatrixRotationZ(&fixed, a);
      // longAxis is three units long, so this matches only if the length is divided out; otherwise
      // the result would not be a pure rotation.
      D3DXMatrixRotationAxis(&byAxis, &longAxis, a);
      ExpectMatrixNear(byAxis, fixed);
      ExpectMatrixNear(RotationFromQuat(AxisQuat(longAxis, a)), fixed);
    }
  }
  // A third of a turn about the diagonal permutes the axes.
  D3DXMATRIX diag;
  D3DXVECTOR3 d(1, 1, 1);
  D3DXMatrixRotationAxis(&diag, &d, 2 * D3DX_PI / 3);
  ExpectVec(Coord(D3DXVECTOR3(1, 0, 0), diag), 0, 1, 0);
  ExpectVec(Coord(D3DXVECTOR3(0, 1, 0), diag), 0, 0, 1);
}

TEST(D3dxMatrix, YawPitchRollIsRollThenPitchThenYaw) {
  const float yaw = 0.4f, pitch = -1.1f, roll = 2.2f;
  D3DXMATRIX rz, rx, ry, ypr;
  D3DXMatrixRotationZ(&rz, roll);
  D3DXMatrixRotationX(&rx, pitch);
  D3DXMatrixRotationY(&ry, yaw);
  D3DXMatrixRotationYawPitchRoll(&ypr, yaw, pitch, roll);
  // The arguments are named in the reverse of the order in which they act. Three different angles
  // make sure that a swapped factor changes the product.
  ExpectMatrixNear(ypr, rz * rx * ry);
  D3DXQUATERNION q;
  D3DXQuaternionRotationYawPitchRoll(&q, yaw, pitch, roll);
  ExpectMatrixNear(RotationFromQuat(q), ypr);
}

TEST(D3dxMatrix, InverseUndoesAGeneralMatrixAndRefusesASingularOne) {
  // The last column is not 0, 0, 0, 1, so a shortcut for affine matrices would fail here. The
  // determinant is -6.25, well away from zero.
  D3DXMATRIX m(2, 1, 0, 0.5f, 0, 3, 1, 0, 1, 0, 4, 0.25f, 5, -2, 7, 1);
  D3DXMATRIX inv;
  float det = 0;
  ASSERT_NE(D3DXMatrixInverse(&inv, &det, &m), nullptr);
  EXPECT_NEAR(det, D3DXMatrixDeterminant(&m), 1e-4f);
  D3DXMATRIX id;
  D3DXMatrixIdentity(&id);
  ExpectMatrixNear(m * inv, id, 1e-5f);
  ExpectMatrixNear(inv * m, id, 1e-5f);

  // In place.
  D3DXMATRIX copy = m;
  // Source and destination are the same object, so the result is right only if no element is
  // overwritten while it is still needed.
  D3DXMatrixInverse(&copy, nullptr, &copy);
  ExpectMatrixNear(copy, inv);

  // The second row is twice the first. With such small whole numbers the determinant comes out as
  // exactly zero, hence the exact comparison below.
  D3DXMATRIX singular(1, 2, 3, 0, 2, 4, 6, 0, 0, 0, 1, 0, 0, 0, 0, 1);
  D3DXMATRIX out(9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9);
  const D3DXMATRIX before = out;
  // Start from a non-zero value, so the zero found afterwards must have been written by the
  // failing call. The nines in out reveal a write in the same way.
  det = 1;
  EXPECT_EQ(D3DXMatrixInverse(&out, &det, &singular), nullptr);
  EXPECT_EQ(det, 0.0f);
  EXPECT_TRUE(out == before);
}

TEST(D3dxMatrix, MultiplyAppliesTheLeftFactorFirstAndMayWriteOverAnInput) {
  D3DXMATRIX t, r, tr;
  D3DXMatrixTranslation(&t, 10, 0, 0);
  D3DXMatrixRotationZ(&r, kHalfPi);
  D3DXMatrixMultiply(&tr, &t, &r);  // move, then turn the moved point
  // (1, 0, 0) moves to (11, 0, 0) and then turns to (0, 11, 0). In the other order it would end at
  // (10, 1, 0).
  ExpectVec(Coord(D3DXVECTOR3(1, 0, 0), tr), 0, 11, 0);
  D3DXMatrixMultiply(&t, &t, &r);
  ExpectMatrixNear(t, tr);
  D3DXMATRIX tt;
  D3DXMatrixTranspose(&tt, &tr);
  EXPECT_EQ(tt._14, tr._41);
  EXPECT_EQ(tt._21, tr._12);
}

TEST(D3dxVector, TransformCoordDividesByWAndTheOtherFormsDoNot) {
  // A matrix that copies z into w, as a perspective projection does.
  D3DXMATRIX m(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 3, 0, 0, 0);
  D3DXVECTOR3 v(2, 4, 4);
  // x = 2 + 3 = 5 because the fourth row adds 3, and w = z = 4, so the point becomes (5/4, 4/4,
  // 4/4).
  ExpectVec(Coord(v, m), 5.0f / 4, 1, 1);
  D3DXVECTOR4 h;
  D3DXVec3Transform(&h, &v, &m);
  EXPECT_EQ(h, D3DXVECTOR4(5, 4, 4, 4));
  D3DXVECTOR3 n;
  D3DXVec3TransformNormal(&n, &v, &m);  // no translation, no divide
  ExpectVec(n, 2, 4, 4);

  // The array form walks vertex records by their stride.
  struct Vertex {
    D3DVECTOR p;
    uint32_t colour;
  };
  Vertex in[2] = {{{2, 4, 4}, 0xAAu}, {{0, 0, 2}, 0xBBu}};
  Vertex out[2] = {};
  // Output and input each have their own stride in bytes, and both pointers start at the position
  // inside the first record.
  D3DXVec3TransformCoordArray(&out[0].p, sizeof(Vertex), &in[0].p, sizeof(Vertex), &m, 2);
  ExpectVec(out[0].p, 5.0f / 4, 1, 1);
  ExpectVec(out[1].p, 3.0f / 2, 0, 1);
  EXPECT_EQ(out[0].colour, 0u);  // only the positions are written

  D3DXVECTOR3 zero(0, 0, 0);
  // A zero vector has no direction; the result must be zero again, not the NaN of a division by
  // zero length.
  D3DXVec3Normalize(&n, &zero);
  ExpectVec(n, 0, 0, 0);
}

TEST(D3dxVector, HermiteAndCatmullRomPassThroughTheirEnds) {
  D3DXVECTOR3 p1(0, 0, 0), t1(3, 0, 0), p2(3, 0, 0), t2(3, 0, 0), out;
  D3DXVec3Hermite(&out, &p1, &t1, &p2, &t2, 0);
  ExpectVec(out, 0, 0, 0);
  D3DXVec3Hermite(&out, &p1, &t1, &p2, &t2, 1);
  ExpectVec(out, 3, 0, 0);
  D3DXVec3Hermite(&out, &p1, &t1, &p2, &t2, 0.5f);  // tangents matching the chord: a line
  ExpectVec(out, 1.5f, 0, 0);
  D3DXVECTOR3 bent(0, 6, 0);
  D3DXVec3Hermite(&out, &p1, &bent, &p2, &t2, 0.5f);  // h2(0.5) = 0.125
  // x = 0.5 * 3 - 0.125 * 3 = 1.125 and y = 0.125 * 6 = 0.75.
  ExpectVec(out, 1.5f - 0.375f, 0.75f, 0);  // h3 = 0.5, h4 = -0.125

  // The curve runs only between the two middle points; p0 and p3 merely shape the tangents there.
  D3DXVECTOR3 p0(-1, 0, 0), p3(4, 0, 0), p1b(1, 1, 0), p2b(2, 1, 0);
  D3DXVec3CatmullRom(&out, &p0, &p1b, &p2b, &p3, 0);
  ExpectVec(out, 1, 1, 0);
  D3DXVec3CatmullRom(&out, &p0, &p1b, &p2b, &p3, 1);
  ExpectVec(out, 2, 1, 0);
}

TEST(D3dxQuaternion, MultiplyIsTheFirstRotationFollowedByTheSecond) {
  D3DXQUATERNION qx = AxisQuat(D3DXVECTOR3(1, 0, 0), kHalfPi);
  D3DXQUATERNION qy = AxisQuat(D3DXVECTOR3(0, 1, 0), kHalfPi);
  D3DXQUATERNION q;
  D3DXQuaternionMultiply(&q, &qx, &qy);
  EXPECT_NEAR(q.x, 0.5f, kEps);
  EXPECT_NEAR(q.y, 0.5f, kEps);
  // The sign of z is what tells the two orders apart: x, y and w are 0.5 either way, while qy * qx
  // has z = +0.5.
  EXPECT_NEAR(q.z, -0.5f, kEps);
  EXPECT_NEAR(q.w, 0.5f, kEps);
  // y turns to z about x, then z turns to x about y.
  ExpectVec(Coord(D3DXVECTOR3(0, 1, 0), RotationFromQuat(q)), 1, 0, 0);
  ExpectMatrixNear(RotationFromQuat(q), RotationFromQuat(qx) * RotationFromQuat(qy));
  EXPECT_GT(std::fabs(q.z - (qy * qx).z), 0.5f);  // the other order is another rotation
  D3DXQUATERNION op = qx * qy;
  EXPECT_NEAR(op.z, q.z, kEps);

  D3DXQUATERNION inv, id;
  D3DXQuaternionInverse(&inv, &q);
  D3DXQuaternionMultiply(&id, &q, &inv);
  // With w and the length both 1, almost nothing is left for x, y and z, so the product is the
  // identity.
  EXPECT_NEAR(id.w, 1, kEps);
  EXPECT_NEAR(D3DXQuaternionLength(&id), 1, kEps);
}

TEST(D3dxQuaternion, FromMatrixRecoversEveryBranchOfTheRoot) {
  struct Case {
    D3DXVECTOR3 axis;
    float angle;
  };
  // The diagonal of the rotation sums to 1 + 2 cos(angle). It is positive for 0.7 and 0, but -1
  // for the half turns, where w is 0 and the root must come from x, y or z instead. At 2.8 the sum
  // is about -0.88 with a small but non-zero w.
  const Case cases[] = {{{1, 2, 3}, 0.7f},  {{1, 0, 0}, D3DX_PI},      {{0, 1, 0}, D3DX_PI},
                        {{0, 0, 1}, D3DX_PI}, {{1, -1, 0.2f}, 2.8f}, {{0, 0, 1}, 0}};
  for (const auto& c : cases) {
    D3DXMATRIX m = RotationFromQuat(AxisQuat(c.axis, c.angle));
    D3DXQUATERNION back;
    D3DXQuaternionRotationMatrix(&back, &m);
    // Compare matrices, not quaternions: q and -q are the same rotation, and either is a correct
    // answer.
    ExpectMatrixNear(RotationFromQuat(back), m, 1e-5f);
  }
}

TEST(D3dxQuaternion, SlerpFollowsTheShorterArc) {
  D3DXQUATERNION a, b = AxisQuat(D3DXVECTOR3(0, 0, 1), kHalfPi), mid;
  D3DXQuaternionIdentity(&a);
  D3DXQuaternionSlerp(&mid, &a, &b, 0.5f);
  ExpectMatrixNear(RotationFromQuat(mid), RotationFromQuat(AxisQuat(D3DXVECTOR3(0, 0, 1), kHalfPi / 2)));
  D3DXQUATERNION negB = -b;  // the same rotation written the long way round
  // The dot product of a and negB is about -0.707. Without a sign flip, halfway would be 135
  // degrees in the opposite direction instead of 45.
  D3DXQuaternionSlerp(&mid, &a, &negB, 0.5f);
  ExpectMatrixNear(RotationFromQuat(mid), RotationFromQuat(AxisQuat(D3DXVECTOR3(0, 0, 1), kHalfPi / 2)));
  D3DXQuaternionSlerp(&mid, &a, &b, 1.0f);
  ExpectMatrixNear(RotationFromQuat(mid), RotationFromQuat(b));

  D3DXVECTOR3 axis;
  float angle;
  D3DXQuaternionToAxisAngle(&b, &axis, &angle);
  EXPECT_NEAR(angle, kHalfPi, kEps);
  // Only the direction is checked, so the returned axis need not have unit length.
  EXPECT_GT(axis.z, 0.0f);
}

TEST(D3dxPlane, PointsOnTheNormalSideArePositive) {
  D3DXVECTOR3 point(0, 2, 0), normal(0, 3, 0);
  D3DXPLANE p;
  D3DXPlaneFromPointNormal(&p, &point, &normal);
  // d = -(0 * 0 + 3 * 2 + 0 * 0) = -6: the normal is taken as given, without normalising.
  EXPECT_EQ(p, D3DXPLANE(0, 3, 0, -6));
  D3DXPlaneNormalize(&p, &p);
  EXPECT_EQ(p, D3DXPLANE(0, 1, 0, -2));
  D3DXVECTOR3 above(5, 7, 1), below(0, 0, 0);
  // With a unit normal the result is a signed distance: 7 - 2 = 5 above the plane, 0 - 2 = -2
  // below it.
  EXPECT_NEAR(D3DXPlaneDotCoord(&p, &above), 5, kEps);
  EXPECT_NEAR(D3DXPlaneDotCoord(&p, &below), -2, kEps);

  // Three points: the normal is (p2 - p1) x (p3 - p1).
  D3DXVECTOR3 a(0, 0, 1), b(0, 1, 1), c(1, 0, 1);
  D3DXPlaneFromPoints(&p, &a, &b, &c);
  // (0, 1, 0) x (1, 0, 0) = (0, 0, -1), and d = 1 puts the plane at z = 1. Swapping b and c would
  // turn the normal round.
  EXPECT_EQ(p, D3DXPLANE(0, 0, -1, 1));

  D3DXVECTOR3 hit(9, 9, 9), from(2, 3, -4), to(2, 3, 4);
  ASSERT_NE(D3DXPlaneIntersectLine(&hit, &p, &from, &to), nullptr);
  ExpectVec(hit, 2, 3, 1);
  // Both ends have z = -4, so the line is parallel to the plane. The call must return null and
  // leave the earlier hit alone.
  D3DXVECTOR3 sideways(5, 3, -4), kept = hit;
  EXPECT_EQ(D3DXPlaneIntersectLine(&hit, &p, &from, &sideways), nullptr);
  EXPECT_EQ(hit, kept);

  // Moving a plane: the inverse transpose of the move.
  D3DXMATRIX move, inv, it;
  D3DXMatrixTranslation(&move, 0, 0, 5);
  D3DXMatrixInverse(&inv, nullptr, &move);
  D3DXMatrixTranspose(&it, &inv);
  D3DXPLANE moved;
  // The caller has to supply the inverse transpose, since the matrix is applied as it is. Here (0,
  // 0, -1, 1) becomes (0, 0, -1, 6), the plane z = 6.
  D3DXPlaneTransform(&moved, &p, &it);
  D3DXVECTOR3 onMoved(7, -1, 6);
  EXPECT_NEAR(D3DXPlaneDotCoord(&moved, &onMoved), 0, kEps);
}

TEST(D3dxColor, LerpAndWordConversionsClampAndRound) {
  D3DXCOLOR black(D3DCOLOR(0x80000000u)), white(D3DCOLOR(0xFFFFFFFFu)), mid;
  D3DXColorLerp(&mid, &black, &white, 0.5f);
  EXPECT_NEAR(mid.r, 0.5f, kEps);
  EXPECT_NEAR(mid.a, (128.0f / 255 + 1.0f) / 2, kEps);  // alpha is interpolated too
  EXPECT_EQ(D3DCOLOR(mid) & 0x00FFFFFFu, 0x808080u);     // 127.5 rounds up
  // Beyond 0..1 in floats, clamped in the word; the lerp itself does not clamp.
  D3DXColorLerp(&mid, &black, &white, 2.0f);
  EXPECT_NEAR(mid.r, 2.0f, kEps);
  // The constructor takes r, g, b, a, while the word is packed as alpha, red, green, blue: 1.5
  // becomes FF, -0.2 becomes 00 and 0.5 becomes 80.
  EXPECT_EQ(D3DCOLOR(D3DXCOLOR(1.5f, -0.2f, 0.5f, 1.0f)), 0xFFFF0080u);

  // The four bytes all differ, so any two channels exchanged in either direction would show.
  D3DXCOLOR c(D3DCOLOR(0x40FF8000u));
  EXPECT_NEAR(c.a, 64.0f / 255, kEps);
  EXPECT_NEAR(c.r, 1, kEps);
  EXPECT_NEAR(c.g, 128.0f / 255, kEps);
  EXPECT_EQ(c.b, 0.0f);
  EXPECT_EQ(D3DCOLOR(c), 0x40FF8000u);

  D3DXCOLOR scaled, modulated, negative;
  D3DXColorScale(&scaled, &c, 0.5f);
  EXPECT_NEAR(scaled.a, 32.0f / 255, kEps);
  D3DXColorModulate(&modulated, &c, &scaled);
  EXPECT_NEAR(modulated.r, 0.5f, kEps);
  // Only the colour channels are inverted (red 1 becomes 0); alpha is carried over.
  D3DXColorNegative(&negative, &c);
  EXPECT_EQ(negative.r, 0.0f);
  EXPECT_EQ(negative.a, c.a);
}

}  // namespace
