/*
 * Passes camera requests on to one owned CameraClass and does nothing when there is none.
 * CreateCamera has to come first: apart from the wish for user control, a setting made earlier is
 * dropped and not kept for later. Tick updates the camera and then copies its state to the sound
 * listener, in that order, so that sound and picture agree. StartCutScene does the most work here:
 * it turns the text keys of a shot into TCutSceneParams and a list of units, and refuses some
 * incomplete shots before the camera is touched.
 */
#include "physics/GameCamera.h"

#include <cmath>
#include <cstdlib>

#include "core/EngineError.h"
#include "core/VarList.h"
#include "physics/CameraClass.h"
#include "physics/CameraSpline.h"
#include "physics/CutSceneComponent.h"
#include "sound/SE_SoundEngine.h"

TGameCamera* GameCamera = nullptr;

// The camera made by CreateCamera belongs to this object, so a pointer taken from GetCamera must
// not be used after this.
TGameCamera::~TGameCamera() { delete camera; }

// Calling it again is harmless: an existing camera is kept with its settings, and the variable is
// not read a second time.
void TGameCamera::CreateCamera() {
  created = true;
  if (camera) return;
  camera = new CameraClass("generic");
  float fov = 0;
  // A field of view of zero or less would make no projection at all: the camera keeps
  // its own then.
  if (VarsSp().Exists("cam.fov") && VarsSp().Get("cam.fov").ToFloat(fov) && fov > 0) camera->SetFOV(fov);
  // Catches up with an EnableUserControl call that came before the camera existed.
  if (userControl) camera->SetUserControl(true);
}

// Only bit 1 counts, so 3 switches control on and 2 does nothing. Clearing the bit does not switch
// it off again. The wish is stored even without a camera.
void TGameCamera::EnableUserControl(uint32_t flags, uint32_t flags2) {
  (void)flags2;
  if (!(flags & 1)) return;
  userControl = true;
  if (camera) camera->SetUserControl(true);
}

void TGameCamera::Tick(float frameMs) {
  if (!camera) return;
  // When the update fails the tick ends here, so the listener keeps its last place and is not
  // given a half-updated one.
  if (!Guarded("TGameCamera.Tick: Camera Update fault", "mhl", [&] { camera->Update(frameMs); })) return;
  // The listener has a guard of its own, so a sound fault is reported as such, after the camera
  // has already moved.
  Guarded("TGameCamera.Tick: SoundEngine UpdateListener fault", "mhl", [&] {
    if (!SoundEngine) return;
    D3DVECTOR pos, dir, up, velocity;
    camera->GetPos(pos);
    camera->GetDir(dir);
    camera->GetUp(up);
    camera->GetVelocity(velocity);
    // Top is the negated up: with the mirrored picture and the sound layer's z mirror a
    // sound is heard on the side its unit is drawn.
    const D3DVECTOR top{-up.x, -up.y, -up.z};
    SoundEngine->SetListenerPosition(pos);
    SoundEngine->SetListenerOrientation(dir, top);
    SoundEngine->SetListenerVelocity(velocity);
  });
}

void TGameCamera::MouseMove(int dx, int dy) {
  if (camera) camera->MouseMove(dx, dy, 20);
}

void TGameCamera::MouseButtons(bool zoom, bool rotate) {
  if (camera) camera->MouseButtons(zoom, rotate);
}

void TGameCamera::Zoom(float amount) {
  if (camera) camera->Zoom(amount);
}

void TGameCamera::SetFOV(float degrees) {
  if (camera) camera->SetFOV(degrees);
}

// Without a camera the answer is 0, which is no usable field of view, so check it before dividing
// by it or building a projection.
float TGameCamera::GetFOV() const { return camera ? camera->GetFOV() : 0.0f; }

void TGameCamera::LookAtObject(TBaseRenderUnit* unit, float percent) {
  if (!camera) return;
  camera->SetObject(unit);
  camera->SetLookDistance(percent);
  camera->LookAtObject(unit);
}

void TGameCamera::SetDistanceLimits(float minPercent, float maxPercent) {
  if (camera) camera->SetDistanceLimits(minPercent, maxPercent);
}

// The limits are set first, so the starting 550 lies inside the 100 to 900 in force, whatever
// range an earlier object left behind.
void TGameCamera::OnObject(TBaseRenderUnit* unit) {
  SetDistanceLimits(100, 900);
  LookAtObject(unit, 550);
}

void TGameCamera::StartOrbit(TBaseRenderUnit* unit, float fov, float minPercent, float maxPercent) {
  if (camera) camera->StartOrbit(unit, fov, minPercent, maxPercent);
}

void TGameCamera::StopOrbit() {
  if (camera) camera->StopOrbit();
}

void TGameCamera::SetCockpitMode(TBaseRenderUnit* unit, TBaseRenderUnit* eyeUnit, TBaseRenderUnit* dirUnit,
                                 float lateral, float forward) {
  if (camera) camera->SetCockpitMode(unit, eyeUnit, dirUnit, lateral, forward);
}

void TGameCamera::ResetCockpitMode() {
  if (camera) camera->ResetCockpitMode();
}

void TGameCamera::CockpitRotateUp(float k) {
  if (camera) camera->CockpitLookUp(k);
}
void TGameCamera::CockpitRotateDown(float k) {
  if (camera) camera->CockpitLookDown(k);
}
void TGameCamera::CockpitRotateLeft(float k) {
  if (camera) camera->CockpitLookLeft(k);
}
void TGameCamera::CockpitRotateRight(float k) {
  if (camera) camera->CockpitLookRight(k);
}
void TGameCamera::CockpitRotateReset() {
  if (camera) camera->CockpitLookReset();
}

void TGameCamera::SetFreeLookMode() {
  if (camera) camera->SetFreeLookMode();
}
void TGameCamera::ResetFreeLookMode() {
  if (camera) camera->ResetFreeLookMode();
}
void TGameCamera::SetFreeLookModeVelocity(const D3DVECTOR& v) {
  if (camera) camera->SetFreeLookVelocity(v);
}
void TGameCamera::SetFreeLookModeRotVelocity(float radiansPerSecond) {
  if (camera) camera->SetFreeLookRotVelocity(radiansPerSecond);
}

void TGameCamera::SetPos(const D3DVECTOR& v) {
  if (camera) camera->SetPos(v);
}
// The three getters fill `out` before asking the camera, so a caller has defined values even
// without one: the origin here, then x as direction and z as up, which are at right angles and
// still make a valid orientation.
void TGameCamera::GetPos(D3DVECTOR& out) const {
  out = {0, 0, 0};
  if (camera) camera->GetPos(out);
}
void TGameCamera::SetDir(const D3DVECTOR& v) {
  if (camera) camera->SetDir(v);
}
void TGameCamera::GetDir(D3DVECTOR& out) const {
  out = {1, 0, 0};
  if (camera) camera->GetDir(out);
}
void TGameCamera::SetUp(const D3DVECTOR& v) {
  if (camera) camera->SetUp(v);
}
void TGameCamera::GetUp(D3DVECTOR& out) const {
  out = {0, 0, 1};
  if (camera) camera->GetUp(out);
}

void TGameCamera::SetZoom(float zoom) {
  if (camera) camera->SetZoom(zoom);
}

// The texts cannot change the result: strtof gives 0 for a text that is no number, and the value
// is dropped either way. The call amounts to starting the alignment.
void TGameCamera::SetCameraAlign(const std::string (&texts)[3]) {
  // The numbers are read as the design reads them, and used by nothing.
  for (const std::string& t : texts)
    if (!t.empty()) (void)std::strtof(t.c_str(), nullptr);
  if (camera) camera->StartAlignToObjOri();
}

void TGameCamera::StartSpline() {
  if (camera) camera->StartSpline();
}
void TGameCamera::StopSpline() {
  if (camera) camera->StopSpline();
}
void TGameCamera::PlaySpline(const std::vector<TSplinePoint>& points, ICameraDone* callback) {
  if (camera) camera->PlaySpline(points, callback);
}
// Ends a playback through ResetSpline; StopSpline above is a separate request to the camera, so
// the two are not interchangeable.
void TGameCamera::StopSplinePlay() {
  if (camera) camera->ResetSpline();
}
void TGameCamera::ResumeSpline() {
  if (camera) camera->ResumeSpline();
}

void TGameCamera::StartQuake(bool fade, float seconds, float amplitude, float frequency) {
  if (camera) camera->StartQuake(fade, seconds, amplitude, frequency);
}

void TGameCamera::StopQuake() {
  if (camera) camera->StopQuake();
}

// The type is matched by exact text and decides which keys are read at all. Fields whose keys are
// skipped keep the defaults of TCutSceneParams, while a key that is read but absent overwrites the
// default with 0 or an empty value.
void TGameCamera::StartCutScene(ICutSceneKeys& shot, ICameraDone* done) {
  if (!camera) return;
  TCutSceneParams p;
  const std::string type = shot.Text("cinematic_type");
  if (type == "far_near_lock") {
    p.flags = CUT_LOOK_SECOND | CUT_FAR_OFFSETS;
  } else if (type == "middle_look") {
    p.flags = CUT_LOOK_MIDDLE | CUT_FAR_OFFSETS;
  } else if (type == "move_to_obj") {
    p.flags = CUT_MOVE_TO_OBJ | CUT_MOVE_DIR;
  } else if (type == "move_with_obj") {
    p.flags = CUT_MOVE_WITH;
    // The inertia numbers count only when their switch reads exactly "true"; any other text leaves
    // both the flag and the number unset.
    if (shot.Text("use_ori_inertia") == "true") {
      p.flags |= CUT_ORI_INERTIA;
      p.inertOri = shot.Number("inert_ori_param");
    }
    if (shot.Text("use_pos_inertia") == "true") {
      p.flags |= CUT_POS_INERTIA;
      p.inertPos = shot.Number("inert_pos_param");
    }
  }
  if (type == "far_near_lock" || type == "move_with_obj") {
    p.farBasisAuto = shot.Text("far_basis") == "auto";
    // A velocity of 0, which is also what an absent key gives, keeps near_to as the end of the
    // path; any other value sets the length of the path from the animation time.
    p.velocity = shot.Number("velocity");
    p.angle = shot.Number("far_angle");
    p.farFrom = shot.Number("far_from");
    p.farTo = shot.Number("far_to");
  }
  // A zero vector, as from an absent key, is turned down later by SetCutSceneParams, since it
  // gives no direction to look in.
  if (type == "move_to_obj") p.moveDir = shot.Vector("ori");
  if (type != "middle_look") {
    p.nearBasisAuto = shot.Text("near_basis") == "auto";
    p.nearFrom = shot.Vector("near_from");
    p.nearTo = shot.Vector("near_to");
    // An absent distance reads as 0 and not as the default 1, which puts that end of the path on
    // the eye base itself.
    p.nearFromDist = shot.Number("near_from_dist");
    p.nearToDist = shot.Number("near_to_dist");
  } else {
    p.angle = shot.Number("camera_angle");
    // The sign is ignored and the share stays below one half: 30 and -30 both give 0.3, and 80
    // gives 0.49. At 0.5 the factor 1 - 2 * share in Tick would be 0 and the eye would have no
    // distance to stand at.
    p.screenShare = std::fabs(shot.Number("screen_percent") / 100.0f);
    if (p.screenShare >= 0.5f) p.screenShare = 0.49f;
  }
  // A move_with_obj shot looks along with its own object and reads no aim. A move_to_obj shot
  // without one passes here and is reported by SetCutSceneParams.
  if (type != "move_with_obj") {
    const std::string far = shot.Text("far_obj");
    if (!far.empty()) p.aim = shot.Unit(far);
    // Both shots look at the aim object: without one they would follow nothing.
    if (!p.aim && (type == "far_near_lock" || type == "middle_look")) {
      EngineError("TGameCamera.StartCutScene : " + type + " needs far_obj, shot " + shot.Name(), "mhl");
      return;
    }
  }
  std::vector<std::string> names;
  shot.List("near_objs", names);
  std::vector<TBaseRenderUnit*> units;
  units.reserve(names.size());
  // Names without a unit are left out and the rest keep their order. That order matters for
  // move_to_obj, which takes the first unit found as its main object.
  for (const std::string& n : names)
    if (TBaseRenderUnit* u = shot.Unit(n)) units.push_back(u);
  p.animationTime = shot.Number("animation_time");
  // No done object is handed over on this path, so a caller waiting for it hears nothing from this
  // shot.
  if (p.flags == 0) {
    // An unknown type still enters cut-scene mode, with nothing to move, before the report.
    camera->SetFlag(CAM_CUTSCENE);
    EngineError("TGameCamera.StartCutScene : unknown cinematic_type = " + type, "mhl");
    return;
  }
  camera->StartCutScene(done, units, p);
}

void TGameCamera::StopCutScene() {
  if (camera) camera->StopCutScene();
}
