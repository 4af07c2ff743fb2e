// Where a unit is: bounding spheres cached per frame, segment tests, the screen
// projection and on-screen test through a real camera and viewport, and the lights a unit
// switches on before it draws.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "core/EngineMath.h"
#include "physics/BaseAIUnit.h"
#include "platform/d3dx/d3dxmath.h"
#include "render/RE_RenderObject.h"
#include "scene/EnvironmentClass.h"
#include "scene/LampClass.h"
#include "scene/LightClass.h"
#include "scene/SceneTestSupport.h"
#include "scene/SunsClass.h"

namespace {

using scenetest::PlaceAndDraw;

constexpr float kPi = 3.14159265f;

// Units from Boxed get their bounding sphere from a render object's box, and the tests then place,
// draw and question them. The sphere is cached per frame, so a test that moves a unit has to call
// NextFrame before it can see the new centre or radius.
class GeometryTest : public scenetest::SceneTest {
 protected:
  void TearDown() override {
    scenetest::SceneTest::TearDown();
    // The fixture gives up its own hold on the render objects after the base has torn down the
    // scene. Process then carries out the destruction still queued.
    for (TRenderObject* ro : ros) ro->Free();
    EODestroyManager().Process();
  }
  // A unit drawn by one render object with the given box.
  TBaseRenderUnit* Boxed(const std::string& name, const D3DVECTOR& lo, const D3DVECTOR& hi) {
    TBaseRenderUnit* u = Make(nullptr, name);
    auto* ro = new TRenderObject;
    // The sphere follows from these corners: its centre is their midpoint and its radius half the
    // diagonal. {0, 0, 0} to {2, 4, 4} gives centre (1, 2, 2) and radius 3.
    ro->boxMin = lo;
    ro->boxMax = hi;
    ros.push_back(ro);
    u->AddRenderObject(ro);
    return u;
  }
  std::vector<TRenderObject*> ros;
};

void ExpectVectorNear(const D3DVECTOR& a, const D3DVECTOR& b, float tolerance = 1e-4f) {
  EXPECT_NEAR(a.x, b.x, tolerance);
  EXPECT_NEAR(a.y, b.y, tolerance);
  EXPECT_NEAR(a.z, b.z, tolerance);
}

TEST_F(GeometryTest, TheBoundingSphereIsComputedOncePerFrameWhereTheUnitWasDrawn) {
  TBaseRenderUnit* never = Boxed("never", {-1, -1, -1}, {1, 1, 1});
  never->SetPosition({7, 7, 7});
  // A transform alone does not count as drawing, so (7, 7, 7) never reaches the centre.
  never->SmartTransform(nullptr);
  ExpectVectorNear(never->GetCenter(), {0, 0, 0});  // never drawn: the identity's origin

  TBaseRenderUnit* u = Boxed("u", {-1, -2, -2}, {1, 2, 2});
  PlaceAndDraw(u, {0, 0, 10});  // placing asks for the centre: this frame's is the old one
  NextFrame();
  // Values that cannot be the answer, so the zeros expected below must have been written by the
  // call.
  D3DVECTOR local{9, 9, 9}, world{};
  float radius = 0;
  u->CalcBoundingSphere(&local, &world, &radius);
  ExpectVectorNear(local, {0, 0, 0});
  ExpectVectorNear(world, {0, 0, 10});
  EXPECT_FLOAT_EQ(radius, 3.0f);  // |(1, 2, 2)|

  // Moved and drawn again in the same frame: the cache answers.
  PlaceAndDraw(u, {5, 0, 10});
  // Any of the three outputs may be null when the caller does not want it.
  u->CalcBoundingSphere(nullptr, &world, &radius);
  ExpectVectorNear(world, {0, 0, 10});
  NextFrame();
  u->CalcBoundingSphere(nullptr, &world, nullptr);
  ExpectVectorNear(world, {5, 0, 10});
  // Transformed but not drawn: still where it was drawn.
  u->SetPosition({-5, 0, 10});
  u->SmartTransform(nullptr);
  NextFrame();
  ExpectVectorNear(u->GetCenter(), {5, 0, 10});

  // Only the local x scale counts.
  struct Case {
    D3DVECTOR scale;
    float radius;
  };
  for (const Case& c : {Case{{2, 1, 1}, 6.0f}, Case{{1, 2, 1}, 3.0f}, Case{{1, 1, 0.5f}, 3.0f}}) {
    D3DMATRIX m;
    D3DXMatrixScaling(&m, c.scale.x, c.scale.y, c.scale.z);
    // There is no draw after this change: the radius follows the local matrix in the next frame,
    // while the centre waits for a draw. The unscaled radius is 3, so an x scale of 2 gives 6, and
    // a y scale of 2 leaves it at 3.
    u->SetLocalMatrix(m);
    NextFrame();
    u->CalcBoundingSphere(nullptr, nullptr, &radius);
    EXPECT_FLOAT_EQ(radius, c.radius) << c.scale.x << " " << c.scale.y;
    EXPECT_FLOAT_EQ(u->GetRadius(), c.radius);
  }
}

TEST_F(GeometryTest, SpheresTakeTheLargestScaleAndFixTheCollisionRadiusOnce) {
  TBaseRenderUnit* u = Boxed("ship", {0, 0, 0}, {2, 4, 4});
  PlaceAndDraw(u, {0, 0, 10});
  BoundingSphereStruct* main = u->GetMainSphere();
  // The sphere is created on the first call and the same object is returned afterwards, so main
  // stays usable through the whole test.
  EXPECT_EQ(u->GetMainSphere(), main) << "made once";
  EXPECT_EQ(main->Name, "ship");
  EXPECT_EQ(main->Name2, "ship");
  ExpectVectorNear(main->Centre, {1, 2, 2});
  EXPECT_FLOAT_EQ(main->Radius, 3.0f);
  ExpectVectorNear(main->WorldCentre, {1, 2, 12});
  EXPECT_FLOAT_EQ(main->CollisionRadius, 0.0f) << "no physics unit yet";

  auto* physics = new BaseAIUnitClass;
  TShipPhysicParams params;
  // The collision radius is the world radius times CollDist, taken at the first transform that
  // finds a physics unit: 3 * 2 * 1.5 = 9. Computed again at scale 4 it would be 18.
  params.CollDist = 1.5f;
  physics->SetPhysicParams(params);
  u->SetBPU(physics);
  // The link is set in both directions, and before TransformSphere, which needs the physics unit
  // to get CollDist.
  physics->SetOwnerBRU(u);
  D3DMATRIX m;
  D3DXMatrixScaling(&m, 1, 2, 1);
  // Scaling y by 2 doubles this radius, whereas CalcBoundingSphere ignores the same scale because
  // it looks at x alone.
  u->TransformSphere(*main, m);
  EXPECT_FLOAT_EQ(main->WorldRadius, 6.0f) << "the largest column";
  EXPECT_FLOAT_EQ(main->CollisionRadius, 9.0f);
  D3DXMatrixScaling(&m, 4, 4, 4);
  u->TransformSphere(*main, m);
  EXPECT_FLOAT_EQ(main->WorldRadius, 12.0f);
  EXPECT_FLOAT_EQ(main->CollisionRadius, 9.0f) << "fixed at the first transform";
}

TEST_F(GeometryTest, SegmentsHitTheMainSphereAndThenOneExtraSphere) {
  TBaseRenderUnit* u = Boxed("u", {-1, -1, -1}, {1, 1, 1});
  PlaceAndDraw(u, {0, 0, 10});
  struct Case {
    D3DVECTOR a, b;
    bool hits;
    const char* what;
  };
  // The box gives a radius of about 1.73, so along z the sphere reaches from 8.27 to 11.73. An end
  // at 7 or at 12 therefore falls short, and a line at x = 2 passes outside.
  const Case plain[] = {
      {{0, 0, 0}, {0, 0, 20}, true, "through"},
      {{0, 0, 0}, {0, 0, 7}, false, "ends before the sphere, though the line would hit"},
      {{0, 0, 20}, {0, 0, 12}, false, "ends before it from the other side"},
      {{0, 0, 0}, {0, 0, 10.5f}, true, "ends inside, past the centre"},
      // The nearest point of the line is the centre, beyond the end: no hit, although the
      // end lies inside the sphere.
      {{0, 0, 0}, {0, 0, 9.5f}, false, "ends inside, before the centre"},
      {{2, -5, 10}, {2, 5, 10}, false, "passes beside"},
  };
  for (const Case& c : plain) EXPECT_EQ(u->IsSectionIntersect(c.a, c.b), c.hits) << c.what;

  TBaseRenderUnit* s = Boxed("s", {-1, -1, -1}, {1, 1, 1});
  // With this flag a hit on the main sphere is no longer enough; one of the extra spheres must be
  // hit as well. The line at x = 0 crosses the main sphere but stays 1 away from both extras,
  // whose radius is 0.3.
  s->SetFlags2(BRU2_SPHERES);
  s->AddBoundingSphere({1, 0, 0}, 0.3f, 0);
  s->AddBoundingSphere({-1, 0, 0}, 0.3f, 0);
  PlaceAndDraw(s, {0, 0, 10});
  NextFrame();
  std::vector<BoundingSphereStruct>* extra = s->GetBoundingSpheres();
  ASSERT_NE(extra, nullptr);
  // Index 0 is the first extra sphere: the main sphere is not part of this list. The world centre
  // is the local (1, 0, 0) moved by the unit's position.
  ExpectVectorNear((*extra)[0].WorldCentre, {1, 0, 10});
  const Case spheres[] = {
      {{0, -5, 10}, {0, 5, 10}, false, "main sphere only"},
      {{1, -5, 10}, {1, 5, 10}, true, "main sphere and the first extra"},
      {{-1, -5, 10}, {-1, 5, 10}, true, "main sphere and the second extra"},
      {{5, -5, 10}, {5, 5, 10}, false, "nothing"},
  };
  for (const Case& c : spheres) EXPECT_EQ(s->IsSectionIntersect(c.a, c.b), c.hits) << c.what;
  // A unit without extra spheres answers null, not an empty list, so callers have to test the
  // pointer.
  EXPECT_EQ(Make(nullptr, "plain")->GetBoundingSpheres(), nullptr);
}

TEST_F(GeometryTest, ProjectionIsRelativeToTheViewportCorner) {
  TBaseRenderUnit* u = Make(nullptr, "u");
  D3DXVECTOR4 clip;
  D3DVECTOR screen;
  // The vertical scale of a 60 degree view, about 1.732. The horizontal scale is this times 480 /
  // 640 = 0.75.
  const float cot = 1.0f / std::tan(30.0f * kPi / 180.0f);
  struct Case {
    D3DVECTOR at;
    D3DVECTOR screen;
  };
  // Worked for (2, 1, 20): x = 320 - 2 * 1.299 / 20 * 320 = 278.4 and y = 240 - 1.732 / 20 * 240 =
  // 219.2.
  const Case cases[] = {
      {{0, 0, 10}, {320, 240, 0}},
      // The projection mirrors the screen's x: +x lands left of the centre.
      {{2, 1, 20}, {320 - 2 * cot * 0.75f / 20 * 320, 240 - 1 * cot / 20 * 240, 0}},
      {{-3, -2, 40}, {320 + 3 * cot * 0.75f / 40 * 320, 240 + 2 * cot / 40 * 240, 0}},
  };
  for (const Case& c : cases) {
    PlaceAndDraw(u, c.at);
    D3DMATRIX view, projection;
    CameraClass* cam = nullptr;
    ASSERT_TRUE(u->ProjectToScreen(clip, &screen, &projection, &view, &cam));
    EXPECT_NEAR(screen.x, c.screen.x, 0.01f);
    EXPECT_NEAR(screen.y, c.screen.y, 0.01f);
    // clip.w is the depth along the view axis, equal to z here because the camera stands at the
    // origin looking along +z. screen.z is the clip z before the division by w.
    EXPECT_FLOAT_EQ(clip.w, c.at.z);
    EXPECT_FLOAT_EQ(screen.z, clip.z);
    EXPECT_EQ(cam, &camera);
  }
  // A viewport placed elsewhere on the screen gives the same position.
  D3DVIEWPORT9 moved{100, 50, 640, 480, 0.0f, 1.0f};
  // The new viewport starts at (100, 50), yet the centre stays at x = 320 and not 420: the corner
  // is not added.
  u->SetViewportID(TEngine->Viewports().AddViewport(&moved, &camera));
  PlaceAndDraw(u, {0, 0, 10});
  ASSERT_TRUE(u->ProjectToScreen(clip, &screen));
  EXPECT_NEAR(screen.x, 320, 0.01f);
  u->SetViewportID(-1);
  EXPECT_FALSE(u->ProjectToScreen(clip)) << "no viewport, no camera";
  EXPECT_FALSE(u->IsOnScreen());
}

TEST_F(GeometryTest, OnScreenTestsTheVerticalAndSidewaysAnglesAndTheInsideSphere) {
  // A small unit (radius 0.017): its own angle hardly widens the limits.
  TBaseRenderUnit* u = Boxed("u", {-0.01f, -0.01f, -0.01f}, {0.01f, 0.01f, 0.01f});
  // Turns two angles and a distance into a point seen from the origin. For example at(0, 30, 100)
  // is (0, 50, 86.6).
  auto at = [](float horizontalDegrees, float verticalDegrees, float distance) {
    const float h = horizontalDegrees * kPi / 180, v = verticalDegrees * kPi / 180;
    return D3DVECTOR{distance * std::cos(v) * std::sin(h), distance * std::sin(v), distance * std::cos(v) * std::cos(h)};
  };
  // The horizontal half-angle of a 60 degree view 4:3 wide: atan(tan 30 * 4/3) = 37.59.
  struct Case {
    D3DVECTOR where;
    bool onScreen;
    const char* what;
  };
  // At distance 100 the unit's own angle is about 0.01 degrees, far less than the 0.3 degrees that
  // separate 37.3 and 37.9 from the edge at 37.59.
  const Case cases[] = {
      {{0, 0, 100}, true, "ahead"},
      {at(37.3f, 0, 100), true, "just inside the right edge"},
      {at(-37.3f, 0, 100), true, "just inside the left edge"},
      {at(37.9f, 0, 100), false, "just outside the right edge"},
      {at(-120, 0, 100), false, "far to the side"},
      {{0, 0, -100}, false, "behind"},
      // The 60 degree view is the vertical one: rows 0 and 480 are 30 degrees off the axis.
      {at(0, 22, 100), true, "well inside the top edge"},
      {at(0, -23, 100), true, "23 degrees down: row 464 of 480"},
      {at(0, 29.5f, 100), true, "just inside the top edge"},
      {at(0, -29.5f, 100), true, "just inside the bottom edge"},
      {at(0, 31, 100), false, "just above the view"},
      {at(0, -31, 100), false, "just below the view"},
      {{0, 100, 0}, false, "straight above"},
  };
  for (const Case& c : cases) {
    PlaceAndDraw(u, c.where);
    // The centre for the current frame may already be fixed at the old place, so a new frame is
    // started and the sphere computed before the question is asked.
    NextFrame();
    u->CalcBoundingSphere(nullptr, nullptr, nullptr);
    EXPECT_EQ(u->IsOnScreen(), c.onScreen) << c.what;
  }
  // Behind the camera the depth sign and the screen z say so.
  PlaceAndDraw(u, {0, 0, -100});
  // Called for its side effect: it stores the depth sign and the screen position read below. No
  // new frame starts between the two placements, so the sign follows the latest draw and not the
  // cached sphere.
  u->IsOnScreen();
  EXPECT_EQ(u->GetScreenDepth(), -1.0f);
  D3DVECTOR screen;
  u->GetScreenPos(screen);
  EXPECT_EQ(screen.z, -1.0f);
  PlaceAndDraw(u, {0, 0, 100});
  u->IsOnScreen();
  EXPECT_EQ(u->GetScreenDepth(), 1.0f);

  // A camera inside the unit's sphere sees it whatever the angles.
  TBaseRenderUnit* big = Boxed("big", {-10, -10, -10}, {10, 10, 10});
  // The radius is about 17.3 and the centre lies 5 behind the camera, so the angle test alone
  // would refuse it. The distance reported is the one to the centre, not to the sphere's surface.
  PlaceAndDraw(big, {0, 0, -5});
  NextFrame();
  big->CalcBoundingSphere(nullptr, nullptr, nullptr);
  EXPECT_TRUE(big->IsOnScreen());
  EXPECT_FLOAT_EQ(big->GetDistanceToCamera(), 5.0f);
}

// Objects that know a unit only through its interfaces (effects' colour controllers,
// camera-facing parts) read the same camera through it.
TEST_F(GeometryTest, TheCameraInterfacesAnswerWithTheViewportsCamera) {
  TBaseRenderUnit* u = Make(nullptr, "u");
  PlaceAndDraw(u, {0, 0, 50});
  void* found = nullptr;
  ASSERT_EQ(u->QueryInterface(IID_ICameraMatrices, &found), S_OK);
  // The pointer comes back as void, so it must be cast to exactly the interface that was asked
  // for; another type would skip the base class offset.
  auto* matrices = static_cast<ICameraMatrices*>(found);
  D3DMATRIX view, proj, inv, orientation;
  ASSERT_TRUE(matrices->GetViewMatrix(view));
  ASSERT_TRUE(matrices->GetProjMatrix(proj));
  ASSERT_TRUE(matrices->GetInvViewMatrix(inv));
  ASSERT_TRUE(matrices->GetOrientationMatrix(orientation));
  // Compared byte for byte, without tolerance: the interface has to hand on the camera's own
  // matrices, not similar ones.
  EXPECT_EQ(0, std::memcmp(&view, &camera.GetViewMatrix(), sizeof view));
  EXPECT_EQ(0, std::memcmp(&proj, &camera.GetProjMatrix(), sizeof proj));
  EXPECT_EQ(0, std::memcmp(&inv, &camera.GetInvViewMatrix(), sizeof inv));
  ASSERT_EQ(u->QueryInterface(IID_ICameraDistance, &found), S_OK);
  EXPECT_FLOAT_EQ(static_cast<ICameraDistance*>(found)->GetDistanceToCamera(), 50.0f);

  // Without a viewport there is no camera: identity and false.
  TBaseRenderUnit* lost = Make(nullptr, "lost");
  lost->SetViewportID(-1);
  ASSERT_EQ(lost->QueryInterface(IID_ICameraMatrices, &found), S_OK);
  // The output is written even on failure: view held the camera's matrix from above and must now
  // be the identity.
  EXPECT_FALSE(static_cast<ICameraMatrices*>(found)->GetViewMatrix(view));
  EXPECT_EQ(view._11, 1.0f);
  EXPECT_EQ(view._41, 0.0f);
}

TEST_F(GeometryTest, ScreenPositionUpdateGivesTheProjectedBoxArea) {
  TBaseRenderUnit* u = Boxed("u", {-1, -1, -1}, {1, 1, 1});
  PlaceAndDraw(u, {0, 0, 10});
  u->CalcBoundingSphere(nullptr, nullptr, nullptr);
  u->UpdateScreenPos();
  D3DMATRIX wvp;
  // Row vector order, world then view then projection. D3DX allows the output to be one of the
  // inputs, which the second multiply relies on.
  D3DXMatrixMultiply(&wvp, &u->GetWorldMatrix(), &camera.GetViewMatrix());
  D3DXMatrixMultiply(&wvp, &wvp, &camera.GetProjMatrix());
  const float area = ProjectedBoxArea({-1, -1, -1}, {1, 1, 1}, wvp);
  EXPECT_GT(area, 0.0f);
  // The same getter gives +1 or -1 after IsOnScreen but the projected area after UpdateScreenPos,
  // so its meaning depends on which of the two ran last.
  EXPECT_FLOAT_EQ(u->GetScreenDepth(), area);
  D3DVECTOR screen;
  u->GetScreenPos(screen);
  ExpectVectorNear(screen, {320, 240, 0}, 0.01f);

  // Dividing by the negative w would put this unit at about x = 403, which looks like a place on
  // the screen. A negative x makes it recognisable as behind the camera.
  PlaceAndDraw(u, {2, 0, -10});
  u->UpdateScreenPos();
  EXPECT_LT(u->GetScreenDepth(), 0.0f) << "behind the camera: negated";
  u->GetScreenPos(screen);
  EXPECT_LT(screen.x, 0.0f);
}

TEST_F(GeometryTest, SphericalCoordsCameraMatricesAndSizes) {
  TBaseRenderUnit* u = Make(nullptr, "u");
  float c, s, y, d, heading, elevation;
  PlaceAndDraw(u, {0, 0, 10});
  // c and s are the cosine and sine of the horizontal direction, with z ahead as cosine and x as
  // sine; d is the distance. The heading is the arcsine of c, so it is 90 degrees straight ahead
  // and 0 to the side.
  ASSERT_TRUE(u->GetSphericalCoords(camera.GetViewMatrix(), c, s, y, d, &heading, &elevation));
  EXPECT_NEAR(c, 1, 1e-5f);
  EXPECT_NEAR(s, 0, 1e-5f);
  EXPECT_NEAR(y, 0, 1e-5f);
  EXPECT_NEAR(d, 10, 1e-4f);
  EXPECT_NEAR(heading, kPi / 2, 1e-4f) << "the angle whose sine is cos";
  PlaceAndDraw(u, {10, 10, 0});
  ASSERT_TRUE(u->GetSphericalCoords(camera.GetViewMatrix(), c, s, y, d, &heading, &elevation));
  EXPECT_NEAR(s, 1, 1e-5f);
  EXPECT_NEAR(heading, 0, 1e-4f);
  // 10 up over 10 sideways gives 45 degrees.
  EXPECT_NEAR(elevation, kPi / 4, 1e-4f);
  PlaceAndDraw(u, {0, -10, 0});
  // Straight below there is no horizontal direction, so the call returns false and sets c and s to
  // 0. The two angle outputs may be null.
  EXPECT_FALSE(u->GetSphericalCoords(camera.GetViewMatrix(), c, s, y, d, nullptr, nullptr));
  EXPECT_EQ(c, 0.0f);
  EXPECT_EQ(s, 0.0f);
  PlaceAndDraw(u, {0, 0, 0});
  EXPECT_FALSE(u->GetSphericalCoords(camera.GetViewMatrix(), c, s, y, d, nullptr, nullptr)) << "at the eye";

  D3DMATRIX m;
  EXPECT_TRUE(u->GetViewMatrix(m));
  EXPECT_EQ(std::memcmp(&m, &camera.GetViewMatrix(), sizeof m), 0);
  EXPECT_TRUE(u->GetProjMatrix(m));
  EXPECT_EQ(std::memcmp(&m, &camera.GetProjMatrix(), sizeof m), 0);
  EXPECT_TRUE(u->GetInvViewMatrix(m));
  EXPECT_EQ(std::memcmp(&m, &camera.GetInvViewMatrix(), sizeof m), 0);
  EXPECT_TRUE(u->GetOrientationMatrix(m));
  EXPECT_EQ(std::memcmp(&m, &camera.GetOrientationMatrix(), sizeof m), 0);
  TBaseRenderUnit* loose = Make(nullptr, "loose");
  loose->SetViewportID(-1);
  EXPECT_FALSE(loose->GetViewMatrix(m));
  EXPECT_EQ(m._11, 1.0f);

  EXPECT_FLOAT_EQ(u->EstimateScreenSize({0, 0, 0}, {0, 0, 30}, -2.0f, 5.0f), 1.0f);
  // The screen questions are an interface of the unit, answered by its own operations
  // (a subclass's included).
  void* found = nullptr;
  ASSERT_EQ(u->QueryInterface(IID_IScreenProjection, &found), S_OK);
  auto* projection = static_cast<IScreenProjection*>(found);
  EXPECT_FLOAT_EQ(projection->EstimateScreenSize({0, 0, 0}, {0, 0, 30}, -2.0f, 5.0f), 1.0f);
  D3DXVECTOR4 viaInterface, direct;
  ASSERT_TRUE(projection->ProjectToScreen(viaInterface));
  ASSERT_TRUE(u->ProjectToScreen(direct));
  EXPECT_EQ(viaInterface.x, direct.x);
  EXPECT_EQ(viaInterface.w, direct.w);
  // Both calls store the screen depth anew, so the comparison after them reads a fresh value.
  EXPECT_EQ(projection->IsOnScreen(), u->IsOnScreen());
  EXPECT_EQ(projection->GetScreenDepth(), u->GetScreenDepth());

  // Facing the camera: the unit's z axis points from the camera towards it.
  Look({0, 0, 0}, {0, 0, 1});
  PlaceAndDraw(u, {10, 0, 0});
  // The third row of the matrix is the unit's z axis. From the eye at the origin to (10, 0, 0) it
  // is (1, 0, 0).
  u->FaceCameraMatrix(m);
  ExpectVectorNear({m._31, m._32, m._33}, {1, 0, 0});
}

// --- lights

TBaseRenderUnit* g_environment = nullptr;

class UnitLightsTest : public GeometryTest {
 protected:
  void SetUp() override {
    GeometryTest::SetUp();
    // The lambda captures nothing and reads the environment through the global. While that is null
    // the query answers false, as if there were no environment.
    RE_SetEnvironmentQuery([](TBaseRenderUnit*& env) {
      env = g_environment;
      return env != nullptr;
    });
  }
  void TearDown() override {
    // The query is taken away before the base destroys the units, so nothing that runs during
    // teardown is handed a destroyed environment.
    RE_SetEnvironmentQuery(nullptr);
    g_environment = nullptr;
    GeometryTest::TearDown();
  }
  TLightManager& Lights() { return TEngine->Viewports().GetLightManager(); }
  // The used slots' first position coordinate, in slot order.
  std::vector<float> SlotXs() {
    // The tests give their lights different x values, so this list shows both which lights are on
    // and in what order. A slot whose mask is zero is free.
    std::vector<float> xs;
    for (int i = 0; i < TLightManager::kSlots; ++i)
      if (Lights().Slot(i).mask) xs.push_back(Lights().Slot(i).light.Position.x);
    return xs;
  }
};

TEST_F(UnitLightsTest, EachMaskBitAddsItsLightsAndRemovalTakesThemAll) {
  auto* env = Make<TEnvironmentClass>(nullptr, "Environment");
  g_environment = env;
  auto* sun = Make<TSunsClass>(env, "sun");
  sun->SetPosition({100, 0, 0});
  sun->SetLightColor({1, 0.9f, 0.8f, 1});
  sun->SetSpecular(0xFF336699);
  // Positions must be transformed before the lights are set up: the slots are expected to hold x =
  // 100 for this sun, and the ship's transform below does the same for its lamps.
  env->SmartTransform(nullptr);
  env->Settings().SunsList.push_back(sun);

  TBaseRenderUnit* ship = Make(nullptr, "ship");
  auto* lights = new LightClass(ship);
  ship->SetLights(lights);
  // The colours are ARGB, red for diffuse and green for specular, so swapping them would show. The
  // 5 and 7 must not turn up in the slot.
  lights->AddLight("cabin", {1, 0, 0}, 0xFFFF0000, 0xFF00FF00, 5.0f, 7.0f);
  auto* lamp = Make<TLampClass>(ship, "lamp");
  EXPECT_EQ(lamp->GetName(), "lamp");
  lamp->SetPosition({2, 0, 0});
  lamp->SetColor(0x00FF8040);
  lamp->SetValue(0.5f);
  // The light's constant attenuation becomes 1 / 4 = 0.25, and the value 0.5 set above halves the
  // colour: red 0xFF becomes 0.5.
  lamp->SetDynamic(4.0f);
  auto* dark = Make<TLampClass>(ship, "dark");  // Dynamic 0: lights nothing
  dark->SetPosition({3, 0, 0});
  Make(ship, "plain")->SetFlags(BRU_LAMP);  // flagged, but no lamp
  ship->SmartTransform(nullptr);

  struct Case {
    uint16_t mask;
    std::vector<float> xs;
  };
  // The unit's own light is set whatever the mask; 2 adds the suns and 4 the lamps, in that order.
  // The lamp at x = 3 and the plain unit never appear.
  for (const Case& c : {Case{0, {1}}, Case{2, {1, 100}}, Case{4, {1, 2}}, Case{6, {1, 100, 2}}}) {
    SCOPED_TRACE(c.mask);
    ship->SetupLights(c.mask);
    EXPECT_EQ(SlotXs(), c.xs);
    // The slot's mask is 6 in all four cases, even when SetupLights was given 0.
    for (int i = 0; i < int(c.xs.size()); ++i) EXPECT_EQ(Lights().Slot(i).mask, 6);
    ship->RemoveUnitLights();
    EXPECT_EQ(Lights().ActiveCount(), 0);
  }

  ship->SetupLights(6);
  // References into the manager's slots, read while the lights are still set: 0 is the ship's own,
  // 1 the sun, 2 the lamp.
  const D3DLIGHT9& own = Lights().Slot(0).light;
  EXPECT_EQ(own.Attenuation0, 1.0f) << "the record's attenuations are not used";
  EXPECT_EQ(own.Attenuation1, 0.0f);
  EXPECT_EQ(own.Diffuse.r, 1.0f);
  EXPECT_EQ(own.Specular.g, 1.0f) << "the record's specular colour";
  const D3DLIGHT9& sunLight = Lights().Slot(1).light;
  EXPECT_FLOAT_EQ(sunLight.Diffuse.g, 0.9f);
  EXPECT_FLOAT_EQ(sunLight.Specular.r, 0x33 / 255.0f);
  const D3DLIGHT9& lampLight = Lights().Slot(2).light;
  EXPECT_FLOAT_EQ(lampLight.Attenuation0, 0.25f);
  EXPECT_FLOAT_EQ(lampLight.Diffuse.r, 0.5f);
  EXPECT_FLOAT_EQ(lampLight.Diffuse.g, 0x80 / 255.0f * 0.5f);

  ship->SetFlags2(BRU2_KEEPLIGHTS);
  ship->RemoveUnitLights();
  EXPECT_EQ(Lights().ActiveCount(), 3);
  // With the flag set, RemoveUnitLights leaves all three lights on. It has to be cleared and the
  // removal repeated, or the next setup would start with slots taken.
  ship->ClearFlags2(BRU2_KEEPLIGHTS);
  ship->RemoveUnitLights();

  g_environment = nullptr;  // no planet system: no suns
  ship->SetupLights(6);
  EXPECT_EQ(SlotXs(), (std::vector<float>{1, 2}));
  ship->RemoveUnitLights();
}

TEST_F(UnitLightsTest, ParentLightsComeFirstAndTheNinthLightIsDropped) {
  TBaseRenderUnit* scene = Make(nullptr, "scene");
  auto* sceneLights = new LightClass(scene);
  scene->SetLights(sceneLights);
  sceneLights->AddLight("key", {-1, 0, 0}, 0xFFFFFFFF, 0, 1, 0);
  TBaseRenderUnit* preview = Make(scene, "preview");
  auto* own = new LightClass(preview);
  preview->SetLights(own);
  // Eight lights fill all the slots, so one more from the parent must push one out.
  for (int i = 0; i < 8; ++i) own->AddLight("l", {float(10 + i), 0, 0}, 0xFFFFFFFF, 0, 1, 0);

  preview->SetupLights(4);
  EXPECT_EQ(SlotXs(), (std::vector<float>{10, 11, 12, 13, 14, 15, 16, 17}));
  preview->RemoveUnitLights();
  // The parent's light takes the first slot, so the light lost is the unit's own last one, at x =
  // 17. Dropping it raises no message box.
  preview->SetFlags2(BRU2_PARENTLIGHTS);
  preview->SetupLights(4);
  EXPECT_EQ(SlotXs(), (std::vector<float>{-1, 10, 11, 12, 13, 14, 15, 16})) << "the last one found no slot";
  preview->RemoveUnitLights();
  EXPECT_TRUE(sink.boxes.empty());

  // A copy carries copies of the records.
  TBaseRenderUnit* copy = preview->CreateCopy(nullptr, nullptr);
  ASSERT_NE(copy->GetLights(), nullptr);
  EXPECT_NE(copy->GetLights(), preview->GetLights());
  // The count is 8 and not 9: the parent's light is used at setup but is not among the copied
  // records. Index 8 is therefore one past the end, and GetLight refuses it.
  EXPECT_EQ(copy->GetLights()->GetCount(), 8);
  D3DLIGHT9 record;
  EXPECT_FALSE(copy->GetLights()->GetLight(8, record));
  copy->DiscardBRU();
  copy->Free();
}

}  // namespace

// The camera as the environment, the dust and the lamps read it.
TEST_F(GeometryTest, TheCameraGivesItsWorldMatrixFrustumAndOwnEyeMatrices) {
  // A separate camera, so moving it leaves the fixture's camera and viewport alone.
  CameraClass cam;
  cam.SetFOV(60.0f);
  cam.SetViewportSize(640, 480);
  // Rows forward, left and up, built on the world's +z whatever the camera's up vector.
  cam.SetPosAndTarget({10, 0, 0}, {10, 5, 0});
  D3DMATRIX w;
  for (const D3DVECTOR up : {D3DVECTOR{0, 0, 1}, D3DVECTOR{1, 0, 0}}) {
    cam.SetUp(up);
    cam.GetWorldMatrix(w);
    ExpectVectorNear({w._11, w._12, w._13}, {0, 1, 0});
    // Left is world up cross forward: (0, 0, 1) x (0, 1, 0) = (-1, 0, 0). The fourth row holds the
    // position.
    ExpectVectorNear({w._21, w._22, w._23}, {-1, 0, 0});
    ExpectVectorNear({w._31, w._32, w._33}, {0, 0, 1});
    ExpectVectorNear({w._41, w._42, w._43}, {10, 0, 0});
  }
  // Looking straight up still gives an orthonormal frame.
  cam.SetPosAndTarget({10, 0, 0}, {10, 0, 5});
  cam.GetWorldMatrix(w);
  EXPECT_NEAR(w._11 * w._11 + w._12 * w._12 + w._13 * w._13, 1.0f, 1e-4f);
  EXPECT_NEAR(w._11 * w._31 + w._12 * w._32 + w._13 * w._33, 0.0f, 1e-4f);
  EXPECT_NEAR(w._21 * w._21 + w._22 * w._22 + w._23 * w._23, 1.0f, 1e-4f);
  // The loop above left the up vector at (1, 0, 0).
  cam.SetUp({0, 1, 0});

  // The frustum follows the camera when it moves.
  EXPECT_TRUE(cam.GetFrustum().IsPointInside({10, 0, 100}));
  EXPECT_FALSE(cam.GetFrustum().IsPointInside({10, 0, -100}));
  // Nothing but the position call stands between turning round and asking again, so GetFrustum
  // itself must deliver planes for the new direction.
  cam.SetPosAndTarget({10, 0, 0}, {10, 0, -5});
  EXPECT_TRUE(cam.GetFrustum().IsPointInside({10, 0, -100}));

  // Its own eye: the origin seen from 100 units along -x lies ahead, at the screen centre.
  D3DMATRIX view, proj, both;
  const D3DVECTOR eye{-100, 0, 0};
  // The eye passed in replaces the camera's own position, which is still (10, 0, 0). The last
  // output is view times projection.
  cam.CalcViewProjMatrices(view, proj, {1, 0, 0}, &eye, &both);
  D3DVECTOR origin{0, 0, 0}, projected;
  // This transform divides by w, so x and y of 0 mean the screen centre and z between 0 and 1
  // means between the near and far planes.
  D3DXVec3TransformCoord(&projected, &origin, &both);
  EXPECT_NEAR(projected.x, 0.0f, 1e-4f);
  EXPECT_NEAR(projected.y, 0.0f, 1e-4f);
  EXPECT_GT(projected.z, 0.0f);
  EXPECT_LT(projected.z, 1.0f);
  EXPECT_TRUE(sink.boxes.empty());
  // With neither an eye nor a combined output given, the call reports through one message box.
  cam.CalcViewProjMatrices(view, proj, {1, 0, 0}, nullptr, nullptr);
  ASSERT_EQ(sink.boxes.size(), 1u);
  // rfind with position 0 tries the very start of the text and nowhere else, which makes this a
  // prefix test.
  EXPECT_EQ(sink.boxes[0].text.rfind("CameraClass.CalcViewProjMatrices: ", 0), 0u);
}
