/*
 * Builds an interface character from a mesh entry and then animates and draws it. Load first looks
 * for a clip file, and only when there is none does it assemble a morphed model with its animation
 * tracks, parts, background and camera adapter. After that Tick advances time_, CalcCurFrame turns
 * it into progress_ and frame_, and RenderSelf morphs and draws with that frame, or hands the
 * whole job to video_. The link in second_ lets two characters share one model tree and pass on
 * loop, pause and visibility. Init joins the updater list and DiscardBRU leaves it.
 */
#include "scene/MorphedAnimatedObj.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cmath>

#include "core/EngineError.h"
#include "core/LuaAdapter.h"
#include "core/Paths.h"
#include "physics/CameraAdapter.h"
#include "platform/d3dx/d3dxmath.h"
#include "platform/win/paths.h"
#include "platform/win/text.h"
#include "render/CM_Builders.h"
#include "render/CM_Tree.h"
#include "render/FrameCounter.h"
#include "render/RE_D3DRoutine.h"
#include "render/RE_Lights.h"
#include "render/RE_ObjManagers.h"
#include "render/RE_RenderObject.h"
#include "render/VideoRenderer.h"
#include "scene/EngineClass.h"
#include "scene/EnvironmentClass.h"
#include "scene/LampClass.h"
#include "scene/LightClass.h"
#include "scene/MultiroleBRU.h"
#include "scene/UpdaterManager.h"

namespace {
constexpr uint64_t kOpaquePassBit = 1ull << 19;
constexpr uint64_t kMorphBit37 = 1ull << 37;
// Second-set bit of a part whose animation model has no track for it.
constexpr uint64_t kPartWithoutTrack = 1ull << 2;
// Model tracks count 30 frames a second.
constexpr float kFramesPerSecond = 30.0f;
constexpr char kFatal[] = "mhl";

// The cast is needed because toupper is undefined for negative values, which a plain char gives
// for bytes above 127.
std::string Upper(std::string s) {
  for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The model file of a mesh entry's object: the entry's path (relative to the program's
// folder, as the mesh table gives it) and a name. The entry is read through the mesh
// access, never through Lua text built from the name.
std::string EntryFile(const std::string& entryName, const std::string& fileName) {
  return MeshParam(MeshEntryId(entryName), "path") + "/" + fileName;
}

// A unit of the character's model shares the tree with the character: whichever of them
// goes last frees it, once.
void ShareTree(TBaseRenderUnit* unit, CMTreeClass* tree, CMTreeClass* model) {
  // A unit built from a different tree is left unmarked, such as a background taken from the
  // animation entry's model.
  if (tree != model) return;
  unit->SetFlags2(BRU2_SHAREDTREE);
  unit->SetModelTree(tree);
}

}  // namespace

// The cast is not optional: IUpdatableInterface is a second base class, so its address can differ
// from this, and storing the plain object pointer would give the caller the wrong virtual table.
HRESULT TMorphedAnimatedObjClass::QueryInterface(REFIID iid, void** out) {
  if (out && iid == IID_IUpdatableInterface) {
    *out = static_cast<IUpdatableInterface*>(this);
    return S_OK;
  }
  return TBaseRenderUnit::QueryInterface(iid, out);
}

void TMorphedAnimatedObjClass::Init(TBaseRenderUnit* parent) {
  TBaseRenderUnit::Init(parent);
  SetName("MorphedAnimatedObj");
  SetFlags(kOpaquePassBit | kMorphBit37 | BRU_MORPH);
  state_ = 0;
  video_ = nullptr;
  // The largest value stands for "not drawn yet", as frame 0 could be a real frame.
  lastDrawnFrame_ = UINT64_MAX;
  GetUpdaterManager()->AddClient(this);
}

// The unit joins its parent before anything is loaded, so it is in the tree even if the model
// cannot be read. A unit that already has a clip is only renamed and offered to the parent again;
// nothing is loaded a second time.
void TMorphedAnimatedObjClass::Load(const std::string& meshName, const std::string& unitName, uint64_t flags,
                                    bool withParts, const std::string& objectName, const std::string& cmaName) {
  SetName(unitName);
  Guarded("TMorphedAnimatedObjClass.Load  AV (1)", kFatal, [&] {
    if (TBaseRenderUnit* parent = Parent()) parent->AddChild(this);
  });
  if (video_) return;
  if (LoadClip(meshName)) return;
  LoadModel(meshName, flags, withParts, objectName, cmaName);
}

bool TMorphedAnimatedObjClass::LoadClip(const std::string& meshName) {
  // The order is the priority: when both an .avi and an .ogg exist for the same name, the .avi is
  // taken and the loop ends there.
  for (const char* ext : {".avi", ".wmv", ".ogg"}) {
    const std::string file = DataPath + "cinematics/" + meshName + ext;
    if (!plat::FileExists(file)) continue;
    // ext[0] is the dot, so ext[1] is the first letter of the extension. Only the .avi steps run
    // under Guarded; a fault in the other formats passes on to the caller.
    const bool avi = ext[1] == 'a';
    const auto step = [&](const char* guard, auto&& fn) {
      if (avi)
        Guarded(guard, kFatal, fn);
      else
        fn();
    };
    step("TMorphedAnimatedObjClass.Load  AV (2)", [&] { video_ = new VideoRendererClass(d3d, d3dd); });
    step("TMorphedAnimatedObjClass.Load  AV (3)", [&] {
      if (video_) video_->Load(plat::Cp1251ToUtf16(file));
    });
    // The clip is left stopped after loading; SetVisible(true) is what starts it.
    step("TMorphedAnimatedObjClass.Load  AV (4)", [&] {
      if (video_) video_->Stop();
    });
    return true;
  }
  return false;
}

// The steps depend on each other and an early return keeps what has been built so far. Without an
// animation model, for instance, the face is in place but there are no parts, no duration and no
// camera adapter, and the scene colour is not set.
void TMorphedAnimatedObjClass::LoadModel(const std::string& meshName, uint64_t flags, bool withParts,
                                         const std::string& objectName, const std::string& cmaName) {
  TBaseRenderUnit* parent = Parent();
  const uint32_t entry = MeshEntryId(meshName);
  const std::string folder = MeshParam(entry, "path") + "/";

  // The model: a head's second object shares the tree of the first, which it follows.
  const std::string modelFile = folder + meshName + ".cm";
  CMTreeClass* model = nullptr;
  // This works only if LinkSecond was called before Load, as AddHead does. The file names must
  // match too, or the second object loads a tree of its own.
  if (second_ && second_->GetModelTree() && second_->GetModelTree()->GetFileName() == modelFile) {
    model = second_->GetModelTree();
    SetFlags2(BRU2_SHAREDTREE);
  } else {
    model = CMTreeClass::Create();
    if (!model->LoadFromFile(modelFile)) {
      // The model has not been given to the unit yet, so it has to be freed here.
      model->Free();
      return;
    }
  }
  SetModelTree(model);
  morphRO_ = model->CreateMorphRO(objectName, false, CMB_MORPH_RESULT);
  if (!morphRO_) return;
  SetLocalMatrix(morphRO_->localMatrix);
  AddRenderObject(morphRO_);

  // The animation model: the animation entry's model, or the entry's own ".cma".
  const std::string animationFile =
      cmaName.empty() ? folder + meshName + ".cma" : EntryFile(cmaName, cmaName + ".cm");
  // This tree comes from the manager, not from Create, so the character does not free it;
  // DiscardBRU merely clears the pointer.
  animationModel_ = CMTreeManager.GetCMTree(animationFile);
  if (!animationModel_) return;
  AttachKeyAnimation(animationModel_, objectName);

  if (withParts && parent) {
    AddEyes(parent, model);
    AddDecorations(parent, model);
    parent->AddLampsFromCM(animationModel_);
  }
  // An item loaded with kBackgroundFromCma and the entry "items_scene" takes its background from
  // that entry's "items_scene.cm". With no flag or no entry name the character's own model is
  // searched. The result can be null, which the checks below allow for.
  CMTreeClass* backgroundModel =
      (flags & kBackgroundFromCma) && !cmaName.empty() ? CMTreeManager.GetCMTree(EntryFile(cmaName, cmaName + ".cm"))
                                                       : model;
  if (withParts && parent && backgroundModel) {
    const CMObjectRecord* background = nullptr;
    if (backgroundModel->GetObjectByName("background", background)) {
      MultiroleBRUClass* unit = CreateSubObject(parent, "background", backgroundModel, CMB_TO_LOCAL);
      ShareTree(unit, backgroundModel, model);
      unit->AttachKeyAnimation(animationModel_, "background");
      parent->AddChild(unit);
      unit->SetFlags2(BRU2_KEEPLIGHTS);
      unit->SetVisible(true);
    }
  }

  // The scene root the character stands in takes the colour of its model.
  TBaseRenderUnit* root = nullptr;
  // The walk starts at the unit itself and goes up until it meets a viewport scene; a unit marked
  // BRU_UNDEFINED ends it without a result.
  for (TBaseRenderUnit* u = this; u; u = u->Parent()) {
    if (u->_Is(BRU_UNDEFINED)) break;
    if (u->_Is(BRU_VIEWPORTSCENE)) {
      root = u;
      break;
    }
  }
  if (!root) {
    EngineError("TMorphedAnimatedObjClass.Load: VPCH not found", kFatal);
    return;
  }
  CMTreeClass* colourModel = (flags & kColourFromBackground) && backgroundModel ? backgroundModel : model;
  if (auto* scene = dynamic_cast<MultiroleBRUClass*>(root)) scene->SetAmbient(colourModel->GetSceneColor());

  // With no animation records the pointer stays null, duration_ is not set here and CalcCurFrame
  // leaves frame_ alone.
  firstRecord_ = nullptr;
  if (!animationModel_->Animations().empty()) {
    const CMAnimationRecord& first = animationModel_->Animations().front();
    // CalcCurFrame derives the frame from keyCount, so a record whose count disagrees with its key
    // array must not become firstRecord_.
    if (first.keyCount <= 0 || first.keys.size() != size_t(first.keyCount)) {
      EngineError("CMAData.PAnimationRoot=nil", kFatal);
      return;
    }
    // This points into the animation model's own list, so it is valid only as long as that model
    // and list stay in place.
    firstRecord_ = &first;
  }

  // The search runs through the whole list, so if several objects bear the name the last one is
  // used.
  TRenderObject* ro = nullptr;
  if (const auto* objects = RenderObjects())
    for (TRenderObject* o : *objects)
      if (o && o->GetName() == objectName) ro = o;
  if (!ro) {
    EngineError("(ro:=FindRO(Base)=nil)", kFatal);
    return;
  }
  if (MorpherClass* morpher = ro->GetMorpher()) morpher->LinkAnimations(animationModel_);

  if (firstRecord_) {
    // The stored values are the raw bits of floats, so they are reinterpreted, not converted. They
    // are track times in frames: 0 and 90 give 90 / 30 = 3 seconds.
    const float first = std::bit_cast<float>(firstRecord_->values[0]);
    const float last = std::bit_cast<float>(firstRecord_->values[1]);
    const float seconds = (last - first) / kFramesPerSecond;
    // A damaged record gives no length rather than a length of no number.
    duration_ = std::isfinite(seconds) ? seconds : 0.0f;
  }

  // The adapter needs a pair of animated cameras; with any other number the view's camera is left
  // as it is.
  if (animationModel_->Cameras().size() == 2) {
    adapter_ = new CameraAdapterClass;
    adapter_->Init(GetCamera(), this);
    adapter_->AttachAnimators(animationModel_, animationModel_->Cameras()[0].name,
                              animationModel_->Cameras()[1].name);
  }

  if (parent) AddSubObjects(parent, MeshParam(entry, "name"), model);
}

// Both eyes are optional. Each is a unit of the parent, not of the character, and uses the
// character's own tree, hence ShareTree with the same model twice.
void TMorphedAnimatedObjClass::AddEyes(TBaseRenderUnit* parent, CMTreeClass* model) {
  for (const char* name : {"eye1", "eye2"}) {
    const CMObjectRecord* record = nullptr;
    if (!model->GetObjectByName(name, record)) continue;
    MultiroleBRUClass* eye = CreateSubObject(parent, name, model, CMB_TO_LOCAL);
    ShareTree(eye, model, model);
    const bool tracked = eye->AttachKeyAnimation(animationModel_, name);
    parent->AddChild(eye);
    eye->SetVisible(true);
    // An eye the animation model has no track for still shows, but is marked so.
    eye->SetFlags2(BRU2_KEEPLIGHTS | (tracked ? 0 : kPartWithoutTrack));
  }
}

// Makes two passes over the names. HEADSET_ objects are built from the character's own model and
// share its tree; EXP_DECOR_ and HELMET_ objects only mark a place, and the part itself comes from
// the mesh entry of the same name.
void TMorphedAnimatedObjClass::AddDecorations(TBaseRenderUnit* parent, CMTreeClass* model) {
  // Names are copied first: building parts must not depend on the object list staying put.
  std::vector<std::string> names;
  for (const CMObjectRecord& o : model->Objects()) names.push_back(o.name);
  D3DMATRIX identity;
  D3DXMatrixIdentity(&identity);
  for (const std::string& name : names) {
    // The match ignores case and may sit anywhere in the name, so "left_Headset_1" counts as well.
    if (Upper(name).find("HEADSET_") == std::string::npos) continue;
    MultiroleBRUClass* part = CreateSubObject(parent, name, model, 0);
    ShareTree(part, model, model);
    part->AttachKeyAnimation(animationModel_, name);
    parent->AddChild(part);
    part->SetFlags2(BRU2_KEEPLIGHTS);
    part->SetVisible(true);
    part->SetLocalMatrix(identity);
  }
  for (const std::string& name : names) {
    const std::string upper = Upper(name);
    if (upper.find("EXP_DECOR_") == std::string::npos && upper.find("HELMET_") == std::string::npos) continue;
    // The part's own model is named by the mesh entry of the object's name.
    CMTreeClass* partModel = CMTreeManager.GetCMTree(EntryFile(name, name));
    if (!partModel) continue;
    // Starting from identity keeps the matrix defined even if the lookup writes nothing.
    D3DMATRIX placement = identity;
    model->GetObjectMatrix(name, placement);
    // No ShareTree here: partModel comes from the manager and is not the character's tree.
    MultiroleBRUClass* part = CreateSubObject(parent, "base", partModel, 0);
    part->AttachKeyAnimation(animationModel_, name);
    parent->AddChild(part);
    part->SetFlags2(kPartWithoutTrack | BRU2_KEEPLIGHTS);
    part->SetVisible(true);
    part->SetLocalMatrix(placement);
    part->AddLampsFromCM(partModel);
    part->AddLampsFromMesh(partModel, name);
  }
}

// A start beyond the end is settled by the next Tick: with a duration of 3, starting at 5 either
// wraps to 0 when looping or stops on the last key.
void TMorphedAnimatedObjClass::StartAnimation(float seconds) {
  state_ |= kPlaying;
  time_ = seconds;
}

// The second object's bits are written directly instead of through its SetLoop, so two characters
// linked to each other do not call back and forth for ever.
void TMorphedAnimatedObjClass::SetLoop(bool on) {
  if (on)
    state_ |= kLooping;
  else
    state_ &= ~kLooping;
  if (second_ && second_ != this) {
    if (on)
      second_->state_ |= kLooping;
    else
      second_->state_ &= ~kLooping;
  }
  if (video_) video_->SetLoop(on);
}

// Tick clears kPaused again on a unit that is BRU_VISIBLE, so the pause lasts only while the
// character is hidden.
void TMorphedAnimatedObjClass::SetPaused(bool on) {
  for (TMorphedAnimatedObjClass* c : {this, second_})
    if (c) {
      if (on)
        c->state_ |= kPaused;
      else
        c->state_ &= ~kPaused;
    }
}

// Linking the same object again does nothing, which avoids a double subscription; nullptr just
// drops the present link.
void TMorphedAnimatedObjClass::LinkSecond(TMorphedAnimatedObjClass* second) {
  if (second == this || second == second_) return;
  if (second_ && IsSubscriber(second_)) Unlink(second_);
  second_ = second;
  if (second_) Link(second_);
}

// The pointer must go before the base handles the message, as Tick and SetVisible use second_
// whenever it is not null.
void TMorphedAnimatedObjClass::Message(IEngineObject* sender, int32_t code, intptr_t param) {
  if (code == 1 && second_ && sender && sender->GetSelf() == second_) second_ = nullptr;
  TBaseRenderUnit::Message(sender, code, param);
}

ITeskVideoRenderer* TMorphedAnimatedObjClass::GetVideo() const {
  return video_ ? static_cast<ITeskVideoRenderer*>(video_) : nullptr;
}

// A render pause returns before the base Tick, so it holds the children still along with the
// character.
void TMorphedAnimatedObjClass::Tick(float dt) {
  if (RenderPause && RenderPause->IsPaused()) return;
  if (_Is(BRU_VISIBLE)) {
    state_ &= ~kPaused;
    if (second_) second_->state_ &= ~kPaused;
  }
  if (state_ & kPlaying) {
    // dt is in milliseconds and time_ in seconds: a step of 20 adds 0.02.
    if (!(state_ & kPaused)) time_ += dt * 0.001f;
    // A loop restarts at exactly 0 and drops the overshoot. Without looping time_ stays at or past
    // the end, so progress_ remains 1 and the last key is held.
    if (time_ >= duration_) {
      if (state_ & kLooping)
        time_ = 0;
      else
        state_ &= ~kPlaying;
    }
  }
  CalcCurFrame();
  TBaseRenderUnit::Tick(dt);
}

void TMorphedAnimatedObjClass::CalcCurFrame() {
  // A track without length shows its first key: no division by a zero duration.
  progress_ = duration_ > 0 ? std::min(time_ / duration_, 1.0f) : 0.0f;
  // Scaling by keyCount - 1 keeps the index within the keys: with 31 keys, progress 0.5 gives
  // frame 15 and progress 1 gives frame 30, the last.
  if (firstRecord_) frame_ = int32_t(float(std::max(firstRecord_->keyCount - 1, 0)) * progress_);
}

void TMorphedAnimatedObjClass::RenderSelf() {
  lastDrawnFrame_ = RenderFrameCounter().GetFrame();
  if (video_) {
    D3DVIEWPORT9 rect{};
    if (TEngine) TEngine->Viewports().GetViewportRecordCopy(GetViewportID(), rect);
    // The rectangle is read again at each draw, so the clip follows a viewport that moves or
    // changes size.
    video_->SetRect(int32_t(rect.X), int32_t(rect.Y), int32_t(rect.Width), int32_t(rect.Height));
    video_->Render();
    return;
  }
  if (d3dd) d3dd->SetTransform(D3DTS_WORLD, &GetWorldMatrix());
  SetupLights(4);
  SetRenderStates();
  if (_Is(BRU_VISIBLE))
    if (const auto* objects = RenderObjects()) {
      // The reduced-effects switch freezes the face; the animation clock runs on.
      const bool morph = !(state_ & kPaused) && IniParamText("poorfx") != "1";
      for (size_t i = 0; i < objects->size(); ++i) {
        TRenderObject* ro = (*objects)[i];
        if (!ro) continue;
        if (!ro->_Is(RO_MORPHRESULT)) {
          EngineError("Unknown type of RO... 3D Engine crash", kFatal);
          return;
        }
        if (morph) ro->CalcMorph(frame_);
        ProcessCameraData();
        ro->Draw();
      }
    }
  RemoveUnitLights();
}

void TMorphedAnimatedObjClass::ProcessCameraData() {
  Guarded("TMorphedAnimatedObjClass.ProcessCameraData: AV", kFatal, [&] {
    if (const auto* children = Children())
      for (size_t i = 0; i < children->size(); ++i)
        if (TBaseRenderUnit* child = (*children)[i]) child->SmartTransform(&GetWorldMatrix());
  });
}

// Bit 2 of the mask adds the environment's directional light and bit 4 the lamps among the
// children. RenderSelf passes 4, so a character is lit by its lamps, plus the parent's lights when
// BRU2_PARENTLIGHTS is set.
void TMorphedAnimatedObjClass::SetupLights(uint16_t mask) {
  if (_Is2(BRU2_PARENTLIGHTS) && Parent()) Parent()->SetupLights(mask);
  TLightManager* lights = TEngine ? &TEngine->Viewports().GetLightManager() : nullptr;
  if (!lights) return;
  TEnvironmentSet* environment = nullptr;
  if ((mask & 2) && RE_GetEnvironmentSet(environment) && environment)
    lights->AddDirectionalLight(0x12, environment->LightDirection, environment->LightDiffuse);
  if ((mask & 4) && Children())
    for (TBaseRenderUnit* child : *Children()) {
      auto* lamp = child && child->_Is(BRU_LAMP) ? dynamic_cast<TLampClass*>(child) : nullptr;
      if (!lamp) continue;
      D3DCOLORVALUE colour = ColorValueFromARGB(lamp->GetColor());
      // The lamp's value dims the three colour channels and leaves alpha alone: red 1.0 at value
      // 0.5 becomes 0.5.
      colour.r *= lamp->GetValue();
      colour.g *= lamp->GetValue();
      colour.b *= lamp->GetValue();
      lights->AddPointLight(6, lamp->GetPosition(), 0.0f, 1.0f, colour);
    }
}

void TMorphedAnimatedObjClass::SetVisible(bool on) {
  if (video_) {
    video_->SetVisible(on);
    if (on)
      video_->Play();
    else
      video_->Stop();
  }
  // The second object follows; a pair linked both ways is walked once.
  if (second_ && !visiting_) {
    visiting_ = true;
    second_->SetVisibleTree(on);
    visiting_ = false;
  }
  TBaseRenderUnit::SetVisible(on);
}

// The class of the copy is chosen by cls, hence the cast. The clip, the camera adapter and the
// link to a second object are not carried over here.
TBaseRenderUnit* TMorphedAnimatedObjClass::CreateCopy(BRUClass cls, TBaseRenderUnit* parent) {
  TBaseRenderUnit* copy = TBaseRenderUnit::CreateCopy(cls, parent);
  if (auto* c = dynamic_cast<TMorphedAnimatedObjClass*>(copy)) {
    c->state_ = state_;
    c->progress_ = progress_;
    c->frame_ = frame_;
    c->duration_ = duration_;
  }
  return copy;
}

bool TMorphedAnimatedObjClass::DiscardBRU() {
  // Leaving the updater list comes first, so no step can reach a half-dismantled character.
  if (UpdaterManager) UpdaterManager->RemoveClient(this);
  if (video_) video_->Free();
  video_ = nullptr;
  if (adapter_) adapter_->Free();
  adapter_ = nullptr;
  if (second_ && IsSubscriber(second_)) Unlink(second_);
  second_ = nullptr;
  // Cleared together with animationModel_, since the record lives inside that model.
  firstRecord_ = nullptr;
  animationModel_ = nullptr;
  // The morph object is this character's own; the render-object list lets go of it in
  // the base teardown, and the device holds what it still has bound.
  TRenderObject* ro = morphRO_;
  morphRO_ = nullptr;
  const bool result = TBaseRenderUnit::DiscardBRU();
  if (ro) ro->Free();
  return result;
}

bool TMorphedAnimatedObjClass::IsHiddenInPass(int32_t pass) {
  if (!video_) return TBaseRenderUnit::IsHiddenInPass(pass);
  // A clip is drawn in the opaque pass alone, or it would be rendered once for each pass.
  // BRU_VISIBLE is not looked at, since SetVisible passes visibility to the clip itself.
  return pass != BRU_PASS_OPAQUE || _Is(BRU_KILLED);
}
