/*
 * Moves, ages and colours single sprites and hands the visible ones to a renderer that draws them
 * together. Particles come from the pool in BRUMan(), so Init must reset what an earlier life left
 * behind and DiscardBRU must end that life at once. Update changes only position_, colour, size
 * and frame; RenderInList later writes the position into the matrix, culls against the camera and
 * adds the particle to the renderer's clients. A colour controller may take over the colour: it
 * knows its particle only as a carrier and works through the interfaces that QueryInterface
 * returns.
 */
#include "scene/FXParticle.h"

#include "scene/BRUInterfaces.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/Conversions.h"
#include "core/CoreHelpers.h"
#include "core/EngineError.h"
#include "core/EngineMath.h"
#include "core/LuaMachine.h"
#include "core/Paths.h"
#include "physics/CameraClass.h"
#include "platform/win/paths.h"
#include "render/CM_Builders.h"
#include "render/CM_Tree.h"
#include "render/RE_ObjManagers.h"
#include "render/RE_TextureManager.h"
#include "scene/BRUInterfaces.h"
#include "scene/BRUMan.h"
#include "scene/MultiroleBRU.h"
#include "scene/RenderOps.h"
#include "scene/Rotator.h"

// ---------------------------------------------------------------- colour controllers

HRESULT FXColorController::QueryInterface(REFIID iid, void** out) {
  // The cast matters: the caller turns the void pointer straight back into the interface it asked
  // for, so it must point at that base.
  if (out && iid == IID_IColorController) {
    *out = static_cast<IColorController*>(this);
    return S_OK;
  }
  if (out && iid == IID_IResourceCopy) {
    *out = static_cast<IResourceCopy*>(this);
    return S_OK;
  }
  return ClamClass::QueryInterface(iid, out);
}

void FXCameraDistColorController::CreateCopy(IEngineObject* newCarrier, IEngineObject*& copy) {
  // Only the factor is carried over. The new controller is bound to the new carrier, as one
  // controller serves one particle.
  copy = static_cast<IColorController*>(new FXCameraDistColorController(newCarrier, factor_));
}

// Fades the carrier by its distance to the camera, measured in its own size. If there is no
// carrier, or it does not answer one of the three interfaces, the colour stays as it was.
void FXCameraDistColorController::Update() {
  IEngineObject* carrier = Carrier();
  if (!carrier) return;
  void* found = nullptr;
  if (carrier->QueryInterface(IID_IFXSize, &found) != S_OK || !found) return;
  auto* sizeIntf = static_cast<IFXSize*>(found);
  // The carrier is known only by what it answers.
  found = nullptr;
  if (carrier->QueryInterface(IID_IFXColorFactor, &found) != S_OK || !found) return;
  auto* factor = static_cast<IFXColorFactor*>(found);
  found = nullptr;
  if (carrier->QueryInterface(IID_ICameraDistance, &found) != S_OK || !found) return;
  const float d = static_cast<ICameraDistance*>(found)->GetDistanceToCamera();
  if (d <= 0.00001f) return;
  const float s = sizeIntf->GetSize();
  // With size 10 and factor 2 the result is 0 up to a distance of 20, 0.5 at 25 and 1 from 30 on,
  // so the particle fades out as the camera comes near.
  float t = (d - s * factor_) / s;
  t = std::clamp(t, 0.0f, 1.0f);
  factor->SetColorFactor(t);
}

// ---------------------------------------------------------------- particle

namespace {

// This function doubles as the class value that GetClass returns, so making a unit from that value
// takes a particle from the pool and not from a plain new.
TBaseRenderUnit* PooledParticle(TBaseRenderUnit* parent) { return BRUMan().CreateParticle(parent); }

std::string FxKey(const std::string& id, const char* key) { return "fx[" + LuaQuote(id) + "]." + key; }

// The camera's view, built again only when the camera has moved: every particle of a
// frame asks it.
const FrustumClass& ViewOf(CameraClass* camera) {
  // One entry is kept for the whole program. The reference handed out changes its content when
  // another camera is asked for, so it is for use at once.
  static struct {
    const CameraClass* camera = nullptr;
    D3DVECTOR pos{}, target{}, up{};
    float fov = 0;
    FrustumClass frustum;
  } cache;
  D3DVECTOR pos, target, up;
  camera->GetPos(pos);
  camera->GetTarget(target);
  camera->GetUp(up);
  auto same = [](const D3DVECTOR& a, const D3DVECTOR& b) { return a.x == b.x && a.y == b.y && a.z == b.z; };
  // The values are compared exactly: the smallest move of the camera builds the frustum again, and
  // a camera that stands still costs only the comparison.
  if (cache.camera != camera || !same(cache.pos, pos) || !same(cache.target, target) || !same(cache.up, up) ||
      cache.fov != camera->GetFOV()) {
    cache.camera = camera;
    cache.pos = pos;
    cache.target = target;
    cache.up = up;
    cache.fov = camera->GetFOV();
    cache.frustum = camera->GetFrustum();
  }
  return cache.frustum;
}

// The parent's world matrix with its columns at unit length; the particles of one emitter
// ask it of the same parent one after another.
const D3DMATRIX& NormalizedWorldOf(TBaseRenderUnit* parent) {
  static struct {
    const TBaseRenderUnit* parent = nullptr;
    D3DMATRIX world{}, normalized{};
  } cache;
  const D3DMATRIX& world = parent->GetWorldMatrix();
  // The parent's address alone is not enough, as the parent may have moved since; its matrix is
  // compared byte by byte as well. RenderInList copies the result, so a later call for another
  // parent does no harm to it.
  if (cache.parent != parent || std::memcmp(&cache.world, &world, sizeof world) != 0) {
    cache.parent = parent;
    cache.world = world;
    cache.normalized = world;
    MatrixNormalizeColumns(cache.normalized);
  }
  return cache.normalized;
}

// Round to the nearest integer, halves to the even neighbour.
int32_t RoundEven(float v) { return int32_t(std::nearbyint(v)); }

}  // namespace

// Returns the pool's maker instead of CreateOfClass, unlike the other effect classes here.
BRUClass FXParticleClass::GetClass() const { return &PooledParticle; }

HRESULT FXParticleClass::QueryInterface(REFIID iid, void** out) {
  if (out) {
    if (iid == IID_ISpriteRender) {
      *out = static_cast<ISpriteRender*>(this);
      return S_OK;
    }
    if (iid == IID_IMaterialType) {
      *out = static_cast<IMaterialType*>(this);
      return S_OK;
    }
    if (iid == IID_IFXColorFactor) {
      *out = static_cast<IFXColorFactor*>(this);
      return S_OK;
    }
    if (iid == IID_IFXSize) {
      *out = static_cast<IFXSize*>(this);
      return S_OK;
    }
  }
  return FXBaseClass::QueryInterface(iid, out);
}

void FXParticleClass::Init(TBaseRenderUnit* parent) {
  FXBaseClass::Init(parent);
  SetFlags(BRU_FX | BRU_BLENDED | BRU_PARTICLE);
  textureName_.clear();
  frames_.reset();
  frameIndex_ = 0;
  // These defaults matter to CreateFromLua, which leaves a size alone when the script has no value
  // for it.
  startSize_ = endSize_ = 1;
  materialType_ = 1;
  colorController_ = nullptr;
  position_ = velocity_ = {};
  drag_ = 0;
  // Practically endless: 9999999 seconds are about 115 days, so a particle that is given no life
  // of its own does not run out.
  lifeTotal_ = lifeLeft_ = 9999999.0f;
  scale_ = 1;
  startColor_ = color_ = 0x80FFFFFF;
  // A pooled slot comes back with whatever its last template or emitter set: a reused
  // particle must be the particle a new object would be.
  endColor_ = 0;
  size_ = 1;
  depth_ = 0;
  billboard_ = {};
}

// Lists the fields as name and text so that two particles can be compared, for instance a reused
// one with a new one. Pointers are given as addresses, so they match only if both share the
// object.
std::vector<std::pair<std::string, std::string>> FXParticleClass::FieldsAsText() {
  std::vector<std::pair<std::string, std::string>> out;
  auto text = [](const char* format, auto... v) {
    char buf[160];
    std::snprintf(buf, sizeof buf, format, v...);
    return std::string(buf);
  };
  // Nine significant digits are enough to tell two different float values apart.
  auto num = [&](const char* name, double v) { out.emplace_back(name, text("%.9g", v)); };
  auto vec = [&](const char* name, const D3DVECTOR& v) {
    out.emplace_back(name, text("%.9g %.9g %.9g", double(v.x), double(v.y), double(v.z)));
  };
  auto ptr = [&](const char* name, const void* v) { out.emplace_back(name, text("%p", v)); };
  auto colour = [&](const char* name, D3DCOLOR c) { out.emplace_back(name, text("%08X", unsigned(c))); };
  out.emplace_back("TextureName", textureName_);
  ptr("Frames", frames_.get());
  num("FrameIndex", frameIndex_);
  num("StartSize", startSize_);
  num("EndSize", endSize_);
  num("MaterialType", materialType_);
  ptr("ColorController", colorController_);
  num("Depth", depth_);
  vec("Position", position_);
  vec("Velocity", velocity_);
  num("Drag", drag_);
  num("LifeTotal", lifeTotal_);
  num("LifeLeft", lifeLeft_);
  num("Scale", scale_);
  num("Size", size_);
  colour("StartColor", startColor_);
  colour("Color", color_);
  colour("EndColor", endColor_);
  std::string billboard;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) billboard += text("%.9g ", double(billboard_.m[r][c]));
  out.emplace_back("Billboard", billboard);
  // The base class is named because the GetTexture of this class, which has an out parameter,
  // hides the one without.
  ptr("Texture", FXBaseClass::GetTexture());
  ptr("Sounds", Sounds());
  ptr("Shooter", ShooterPosition());
  ptr("HitFX1", HitFX1());
  ptr("HitFX2", HitFX2());
  ptr("HitFX3", HitFX3());
  return out;
}

void FXParticleClass::Free() {
  // The controller hears the end through its link and releases itself.
  colorController_ = nullptr;
  FXBaseClass::Free();
}

// The place is kept twice, and both must agree: Update moves position_, and RenderInList writes it
// over the matrix. A change to the matrix alone would be lost at the next drawing.
void FXParticleClass::SetPosition(const D3DVECTOR& v) {
  D3DMATRIX m = GetLocalMatrix();
  m._41 = v.x;
  m._42 = v.y;
  m._43 = v.z;
  SetLocalMatrix(m);
  position_ = v;
}

bool FXParticleClass::DiscardBRU() {
  // Must be read first, because the base call below gives the slot back.
  const bool pooled = PoolSlot() != nullptr;
  // The end of this life, as freeing would tell it: the colour controller and anything
  // linked hear it now, not when the object is reused.
  colorController_ = nullptr;
  EndPooledLife();
  const bool release = TBaseRenderUnit::DiscardBRU();  // gives the slot back
  // A pooled particle answers false whatever the base says, since its memory goes on being used by
  // the pool.
  return pooled ? false : release;
}

void FXParticleClass::SetFromDescStruct(const void* record) {
  if (record) SetPosition(static_cast<const FXDescrStruct*>(record)->ParticlePosition);
}

TBaseRenderUnit* FXParticleClass::CreateCopy(BRUClass cls, TBaseRenderUnit* parent) {
  TBaseRenderUnit* made = FXBaseClass::CreateCopy(cls, parent);
  auto* copy = dynamic_cast<FXParticleClass*>(made);
  if (!copy) return made;
  copy->textureName_ = textureName_;
  copy->position_ = position_;
  copy->velocity_ = velocity_;
  copy->drag_ = drag_;
  copy->lifeTotal_ = lifeTotal_;
  // The life left is copied as it stands, so a copy of a half-spent particle is half spent too.
  copy->lifeLeft_ = lifeLeft_;
  copy->scale_ = scale_;
  copy->size_ = size_;
  copy->startColor_ = startColor_;
  copy->color_ = color_;
  copy->endColor_ = endColor_;
  copy->startSize_ = startSize_;
  copy->endSize_ = endSize_;
  copy->materialType_ = materialType_;
  // The frame list is shared with the copy; the textures are not loaded again.
  copy->frames_ = frames_;
  // A controller is tied to its carrier and so cannot be shared. It is asked to make one of its
  // own for the copy; if it cannot, the error is reported and the copy goes on without a
  // controller.
  if (colorController_) {
    void* found = nullptr;
    if (colorController_->QueryInterface(IID_IResourceCopy, &found) != S_OK || !found) {
      EngineError("FXParticleClass.CreateCopy: fColorController.QueryInterface(IID_IColorController,fCC) <> S_OK",
                  "mhl");
      return copy;
    }
    IEngineObject* made2 = nullptr;
    static_cast<IResourceCopy*>(found)->CreateCopy(copy, made2);
    void* cc = nullptr;
    if (made2 && made2->QueryInterface(IID_IColorController, &cc) == S_OK)
      copy->colorController_ = static_cast<IColorController*>(cc);
  }
  return copy;
}

// The pause is tested here and not in Update, so a direct call of Update moves the particle even
// during a pause.
void FXParticleClass::Tick(float dt) {
  if (RenderPause && RenderPause->IsPaused()) return;
  Update(dt);
}

// Starts from startColor_ and not from the current colour, so repeated calls do not add up.
void FXParticleClass::SetColorFactor(float f) { color_ = LerpColor(0, startColor_, f); }

// One step of life: age, colour, frame, size, then speed and place. The matrix is not touched
// here.
void FXParticleClass::Update(float dtMs) {
  if (_Is(1ull << 9)) return;  // lamp particles are driven by their lamp
  const float s = dtMs * 0.001f;
  lifeLeft_ -= s;
  if (lifeLeft_ <= 0) {
    Kill();
    // Colour 0 makes RenderInList skip the particle under either of its two visibility tests.
    color_ = 0;
    return;
  }
  const float f = LifeFraction(lifeTotal_, lifeLeft_);
  // The controller comes first. Without one, equal start and end colours mean a plain fade, and
  // different ones a blend. Init leaves endColor_ at 0, so a particle that is given no end colour
  // blends towards 0.
  if (colorController_) {
    colorController_->Update();
  } else if (endColor_ == startColor_) {
    color_ = ScaleColor(startColor_, GetEndAlpha() * f);
  } else {
    color_ = LerpColor(startColor_, endColor_, 1 - f);
  }
  if (frames_ && !frames_->empty()) {
    color_ = ScaleColor(startColor_, 1 - f);
    // The frames are spread over the whole life: with 5 frames and half the life gone the index is
    // 4 * 0.5 = 2. The clamp keeps it inside the list should the fraction leave the range 0 to 1.
    frameIndex_ = RoundEven(float(frames_->size() - 1) * (1 - f));
    frameIndex_ = std::clamp<int32_t>(frameIndex_, 0, int32_t(frames_->size()) - 1);
    SetTextureObject((*frames_)[size_t(frameIndex_)]);
  }
  // From 2 to 6 with a quarter of the life left, the size is 2 + 4 * 0.75 = 5, times scale_. With
  // equal sizes size_ is left as it was set, and scale_ is not applied.
  if (startSize_ != endSize_) size_ = (startSize_ + (endSize_ - startSize_) * (1 - f)) * scale_;
  if (drag_ != 0) {
    // Drag is a percentage per second: 50 over a tick of 20 ms gives 50 * 0.02 * 0.01 = 0.01, so
    // the velocity loses one hundredth.
    const float k = -drag_ * s * 0.01f;
    velocity_ = {velocity_.x + velocity_.x * k, velocity_.y + velocity_.y * k, velocity_.z + velocity_.z * k};
  }
  position_ = {position_.x + velocity_.x * s, position_.y + velocity_.y * s, position_.z + velocity_.z * s};
}

const D3DMATRIX& FXParticleClass::CalcBillboardMatrix() {
  // The world matrix's rotation R (its columns at unit length) times the column lengths D
  // is its upper part A, so R⁻¹ × World keeps D and the translation: the camera's
  // orientation, its columns scaled by D, with the unit's position.
  const D3DMATRIX& w = GetWorldMatrix();
  float length[3];
  for (int c = 0; c < 3; ++c)
    length[c] = std::sqrt(w.m[0][c] * w.m[0][c] + w.m[1][c] * w.m[1][c] + w.m[2][c] * w.m[2][c]);
  const float det = w._11 * (w._22 * w._33 - w._23 * w._32) - w._12 * (w._21 * w._33 - w._23 * w._31) +
                    w._13 * (w._21 * w._32 - w._22 * w._31);
  const float scale = length[0] * length[1] * length[2];
  // A flat or degenerate matrix has no rotation to take out: the general rule decides.
  if (!(scale > 0) || std::fabs(det) < 1e-6f * scale) return TBaseRenderUnit::CalcBillboardMatrix();
  D3DMATRIX o;
  if (CameraClass* camera = GetCamera())
    o = camera->GetOrientationMatrix();
  else
    D3DXMatrixIdentity(&o);
  const float t[3] = {w._41, w._42, w._43};
  for (int r = 0; r < 4; ++r) {
    // With an identity orientation and column lengths 2, 3 and 4 this gives a diagonal of 2, 3, 4
    // and the unit's position in the last row. The position enters through the fourth column of
    // the orientation, which is 1 only in that row.
    for (int c = 0; c < 3; ++c) billboard_.m[r][c] = o.m[r][c] * length[c] + o.m[r][3] * t[c];
    billboard_.m[r][3] = o.m[r][3];
  }
  return billboard_;
}

void FXParticleClass::RenderInList(int16_t layer, int32_t pass) {
  if (_Is(BRU_KILLED) || IsHiddenInPass(pass) || layer != GetLayer()) return;
  // Material type 4 is judged by alpha, the others by red, green and blue: 0xFF000000 is skipped
  // for other types but not for type 4, and 0x00FFFFFF the other way round.
  if (materialType_ == 4 ? (color_ >> 24) == 0 : (color_ & 0x00FFFFFF) == 0) return;
  D3DMATRIX m;
  if (Parent())
    m = NormalizedWorldOf(Parent());
  else
    D3DXMatrixIdentity(&m);
  D3DMATRIX local = GetLocalMatrix();
  // This is where the movement made by Update reaches the matrix. It must happen before
  // SmartTransform, and that before the camera test, which reads the world position.
  local._41 = position_.x;
  local._42 = position_.y;
  local._43 = position_.z;
  SetLocalMatrix(local);
  TBaseRenderUnit::SmartTransform(&m);
  if (CameraClass* camera = GetCamera()) {
    D3DVECTOR at;
    GetPosition(at);
    // Only the centre is tested, so a large sprite goes as soon as its middle leaves the view.
    // Without a camera there is no test.
    if (!ViewOf(camera).ContainsPoint(at)) return;
  }
  TBaseRenderUnit* root = GetRoot();
  if (!root) return;
  if (IRenderOps* ops = root->GetRenderOps())
    if (IRendererOps* renderer = ops->GetRenderer(this)) renderer->AddClient(this);
}

void FXParticleClass::GetTexture(IDirect3DBaseTexture9*& texture) {
  texture = nullptr;
  if (ITeskTexture* t = FXBaseClass::GetTexture()) {
    IDirect3DTexture9* d = nullptr;
    t->GetTexture(d);
    texture = d;
  }
}

// Gives the world position of the last transform, not position_, which is relative to the parent.
void FXParticleClass::GetPosition(D3DVECTOR& out) {
  const D3DMATRIX& w = GetWorldMatrix();
  out = {w._41, w._42, w._43};
}

void FXParticleClass::SetTexture(const std::string& fileName) {
  textureName_ = fileName;
  FXBaseClass::SetTexture(fileName);
}

// Loads a numbered run of pictures. From a name such as smoke0000.bmp it goes on to 0001, 0002 and
// so on until a file is missing; a name without 0000 gives a single frame. The dot must be the
// fourth character from the end, so only three-letter extensions pass.
void FXParticleClass::LoadFrames(const std::string& name) {
  if (name.size() < 4 || name[name.size() - 4] != '.') {
    EngineError("length(str)-3]<>\".\": " + name, "mhl");
    return;
  }
  std::string current = name;
  int32_t n = 0;
  for (;;) {
    std::string key = current;
    std::replace(key.begin(), key.end(), '\\', '/');
    for (char& c : key) c = char(std::toupper(static_cast<unsigned char>(c)));
    const size_t at = key.find("TEXTURES/");
    // The search path is added again below, so a name that already contains the textures folder is
    // cut after it, 9 characters on.
    if (at != std::string::npos) key = key.substr(at + 9);
    if (!plat::FileExists(DataPath + "TEXTURES/" + key)) break;
    // The list is made only once a first file is there; otherwise frames_ stays null and Update
    // does no frame animation.
    if (!frames_) frames_ = std::make_shared<std::vector<ITeskTexture*>>();
    ITeskTexture* texture = nullptr;
    if (TextureManager) static_cast<ITextureManager*>(TextureManager)->LoadTexture(current, D3DFMT_UNKNOWN, false, texture);
    // The last frame loaded stays as the current texture until the first Update picks one by age.
    SetTextureObject(texture);
    frames_->push_back(texture);
    ++n;
    // The zeros are looked for in the first name, because the current one has other digits after
    // the first step. Frame 7 becomes 0007 in their place.
    const size_t zeros = name.find("0000");
    if (zeros == std::string::npos) break;
    std::string digits = std::to_string(n);
    if (digits.size() < 4) digits.insert(0, 4 - digits.size(), '0');
    current = name.substr(0, zeros) + digits + name.substr(zeros + 4);
  }
}

void FXParticleClass::LoadMesh(const std::string& meshId) {
  // A particle with a model is drawn as solid, so it changes from blended to opaque.
  SetFlags(BRU_OPAQUE);
  GetRotator()->SetAxes(8);
  ClearFlags(BRU_BLENDED);
  // Two lookups: the id leads to a mesh name, and the entry under that name gives the folder. The
  // file is the folder, the name and .cm.
  const std::string name = script_GetVar("mesh[" + LuaQuote(meshId) + "].name");
  const std::string file = script_GetVar("mesh[" + LuaQuote(name) + "].path") + "/" + name + ".cm";
  CMTreeClass* tree = CMTreeManager.GetCMTree(file);
  if (!tree) return;  // the loader has reported it
  AddHelpersFromCM(tree);
  const auto& objects = tree->Objects();
  if (objects.empty()) return;
  // One object is picked at random. Multiplying by the count less one keeps a value up to 1 inside
  // the list: with three objects 0.5 gives index 1 and 1.0 gives index 2.
  const size_t index = size_t(std::lround(MathRandomReal() * double(objects.size() - 1)));
  // The part's own key animation comes with it.
  MultiroleBRUClass* part = CreateSubObject(this, objects[index].name, tree, CMB_TO_LOCAL);
  AddChild(part);
  part->SetVisible(true);
}

void FXParticleClass::CreateFromLua(const std::string& id) {
  FXBaseClass::CreateFromLua(id);
  SetTexture(script_GetVar(FxKey(id, "texture")));
  const std::string textures = script_GetVar(FxKey(id, "textures"));
  // Runs after SetTexture, so when there are frames their texture replaces the single one.
  if (!textures.empty()) LoadFrames(textures);
  const std::string startSize = script_GetVar(FxKey(id, "StartSize"));
  if (!startSize.empty()) startSize_ = float(tesks2f(startSize, "FXParticleClass.CreateFromLua: StartSize: " + id));
  const std::string controller = script_GetVar(FxKey(id, "ColorController"));
  // A wrong controller name or a missing factor is reported, and the rest of the particle still
  // loads, without a controller.
  if (!controller.empty()) {
    if (controller != "CameraDist") {
      EngineError("FXParticleClass.CreateFromLua: unknown fx[\"" + id + "\"].ColorController: " + controller, "mhl");
    } else {
      const std::string factor = script_GetVar(FxKey(id, "CameraDistFactor"));
      if (factor.empty()) {
        EngineError("FXParticleClass.CreateFromLua: fx[\"" + id + "\"].CameraDistFactor must be declared", "mhl");
      } else {
        // The pointer is kept for calls only. The controller hangs on its carrier by a link and
        // goes when the particle ends.
        colorController_ = new FXCameraDistColorController(
            static_cast<TBaseRenderUnit*>(this), float(tesks2f(factor, "fx[\"" + id + "\"].CameraDistFactor")));
      }
    }
  }
  const std::string endSize = script_GetVar(FxKey(id, "EndSize"));
  if (!endSize.empty()) endSize_ = float(tesks2f(endSize, "FXParticleClass.CreateFromLua: EndSize: " + id));
  const std::string mesh = script_GetVar(FxKey(id, "mesh"));
  if (!mesh.empty()) LoadMesh(mesh);
}

void RegisterParticleFXTypes() {
  RegisterFXType("particle", [] { return BRUMan().CreateParticle(nullptr); });
  RegisterFXType("particle_alpha", []() -> TBaseRenderUnit* {
    TBaseRenderUnit* unit = BRUMan().CreateParticle(nullptr);
    // Set once on the template: CreateCopy passes the material type on, so its copies are judged
    // by alpha as well.
    if (auto* p = dynamic_cast<FXParticleClass*>(unit)) p->SetMaterialType(4);
    return unit;
  });
}
