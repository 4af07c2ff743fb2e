/*
 * Builds the sky of the space environment and scatters random stars over it. Build reads the sky's
 * Lua entry, creates the objects of the sky model, makes buffers for two generated lists and ends
 * in Generate. Generate loads a brightness picture named after the sky texture and hands it to
 * GenerateWith, which draws random directions, keeps or rejects each by that brightness and copies
 * the kept vertices into the buffers. The counts, the sky object and its texture name are shared
 * members that must be in place before generation. RenderSelf then draws whatever was added.
 */
#include "scene/StarsClass.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/Conversions.h"
#include "core/EngineError.h"
#include "core/EngineMath.h"
#include "core/FastLog.h"
#include "core/LuaMachine.h"
#include "core/Paths.h"
#include "core/VarList.h"
#include "physics/CameraClass.h"
#include "platform/d3dx/d3dxmath.h"
#include "platform/d3dx/imagefile.h"
#include "platform/win/paths.h"
#include "render/CM_Tree.h"
#include "render/RE_BufferParams.h"
#include "render/RE_D3DRoutine.h"
#include "render/RE_DeviceStates.h"
#include "render/RE_Materials.h"
#include "render/RE_RenderObject.h"
#include "render/RE_TextureManager.h"
#include "scene/EnvironmentClass.h"
#include "scene/Viewports.h"

namespace {

constexpr float kTwoPi = 6.28318530717958647692f;
constexpr float kPi = 3.14159265358979323846f;
// A map dark in every drawn direction would reject for ever: each list stops after this
// many draws per wanted star.
constexpr int32_t kDrawsPerStar = 50;

std::string Upper(std::string text) {
  // The unsigned char parameter matters: std::toupper is undefined for negative values, which a
  // plain char above 127 can be.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::toupper(c)); });
  return text;
}

std::string MeshKey(const std::string& entry, const std::string& key) {
  return "mesh[" + LuaQuote(entry) + "]." + key;
}

// Begin flags shared by the sky model's objects and the point list: with no depth test and no
// depth writes, drawing order alone decides what covers what.
const uint64_t kSkyBegin = RS_ZENABLE_OFF | RS_LIGHTING_OFF | RS_ZWRITE_OFF | RS_CLIPPING_ON;

// The count of a star list: the entry's text when there is one, else the "ini" variable.
int32_t StarCount(const std::string& text, const std::string& variable) {
  // Stays 0 when the variable is null; the last line turns zero and negative counts into 1, so
  // Build asks for at least one star a list.
  int32_t n = 0;
  if (!text.empty()) {
    n = tesks2i(text, "TStarsClass.Build: " + variable);
  } else {
    const TVarValue v = VarsIni().Get(variable);
    if (const auto* i = std::get_if<int32_t>(&v.Raw()))
      n = *i;
    else if (!v.IsNull())
      n = tesks2i(v.ToText(), "TStarsClass.Build: ini." + variable);
  }
  return n <= 0 ? 1 : n;
}

// The column-vector transform (x' = m11 x + m12 y + m13 z + m14, ...).
D3DVECTOR ColumnTransform(const D3DVECTOR& p, const D3DMATRIX& m) {
  D3DVECTOR out;
  TransformPointTransposed(p, m, out);
  return out;
}

void SetDiffuseSource(TRenderObject* ro, DWORD beginSource, bool withEnd, DWORD endSource) {
  if (IRenderStatesInterface* states = ro->GetRenderStates()) {
    states->AddBeginState(D3DRS_DIFFUSEMATERIALSOURCE, beginSource);
    if (withEnd) states->AddEndState(D3DRS_DIFFUSEMATERIALSOURCE, endSource);
  }
}

}  // namespace

// ---------------------------------------------------------------- density map

std::string StarDensityMapName(const std::string& skyTexture) {
  // Below four characters size() - 4 would wrap round as an unsigned value, so the suffix simply
  // goes at the end: "sky" gives "sky_alpha".
  if (skyTexture.size() < 4) return skyTexture + "_alpha";
  return skyTexture.substr(0, skyTexture.size() - 4) + "_alpha" + skyTexture.substr(skyTexture.size() - 4);
}

void StarDensityMap::Load(const std::string& path) {
  // Emptied first, so that each early return below leaves a map for which Density answers 1.0.
  pixels_.clear();
  width_ = height_ = 0;
  if (path.empty() || !plat::FileExists(path)) return;
  const std::string resolved = plat::ResolvePath(path);
  plat::d3dx::SourceImage image;
  plat::d3dx::ArgbImage level;
  std::string why;
  // Only level 0 is used. A zero width or height is refused because Density subtracts 1 from both
  // in unsigned arithmetic.
  if (!plat::d3dx::ReadImageFile(resolved.c_str(), false, image, why) ||
      !plat::d3dx::LevelPixels(image, 0, level) || level.width == 0 || level.height == 0) {
    WriteLog("TStarsClass.Generate: star density map ignored: " + path + (why.empty() ? "" : ": " + why));
    return;
  }
  Set(level.width, level.height, std::move(level.pixels));
}

// Turns the direction into a heading and an elevation, then into a column and a row. d needs no
// unit length, since only ratios of its parts count. In a 401 by 201 picture d = (1, 0, 0) has
// heading 0, which becomes 3/2 pi and column 300, and elevation 0, which becomes pi / 2 and row
// 100.
float StarDensityMap::Density(const D3DVECTOR& d) const {
  if (pixels_.empty()) return 1.0f;
  // The picture's rows run along the model's z: y and z change places.
  const D3DVECTOR v{d.x, d.z, d.y};
  const float flat = std::sqrt(v.x * v.x + v.z * v.z);
  // A vertical direction has no heading and takes 0. The clamp stops a rounding error from pushing
  // acos out of its domain, where it returns NaN.
  float yaw = flat > 0 ? std::acos(std::clamp(v.x / flat, -1.0f, 1.0f)) : 0.0f;
  // acos covers only 0 to pi, so a negative v.z is mirrored into the other half: v = (0, 0, -1)
  // gives pi / 2 and then 3/2 pi.
  if (v.z < 0) yaw = kTwoPi - yaw;
  const float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  float pitch = len > 0 ? std::asin(std::clamp(v.y / len, -1.0f, 1.0f)) : 0.0f;
  yaw -= kPi / 2;
  if (yaw < 0)
    yaw += kTwoPi;
  else if (yaw > kTwoPi)
    yaw -= kTwoPi;
  // Dividing by 0.7 makes 63 degrees of elevation either way span the picture's full height.
  // Steeper directions run past the end and are wrapped by pi: 90 degrees becomes about 218.6 and
  // then 38.6.
  pitch = pitch / 0.7f + kPi / 2;
  if (pitch < 0)
    pitch += kPi;
  else if (pitch > kPi)
    pitch -= kPi;
  const float w1 = float(width_ - 1), h1 = float(height_ - 1);
  // The pixel steps above keep both angles within their ranges; the clamps only guard the
  // float edges.
  const int64_t u = std::clamp<int64_t>(std::llround(w1 * yaw / kTwoPi), 0, width_ - 1);
  const int64_t row = std::clamp<int64_t>(std::llround(h1 - h1 * pitch / kPi), 0, height_ - 1);
  // Rows lie one after another, width_ pixels each, so a caller of Set must supply width * height
  // pixels.
  const uint32_t p = pixels_[size_t(row) * width_ + size_t(u)];
  // Alpha is ignored. The sum is scaled by 1/255 and 1/3: a grey of 128 gives 384 / 765, about
  // 0.5.
  const float sum = float((p >> 16) & 0xFF) + float((p >> 8) & 0xFF) + float(p & 0xFF);
  return sum * 0.00392156862f * 0.3333333f;
}

// ---------------------------------------------------------------- star field

void TStarsClass::Init(TBaseRenderUnit* parent) {
  TBaseRenderUnit::Init(parent);
  SetFlags(BRU_OPAQUE | BRU_STARS);
}

// An entry whose sky object is missing from the environment tree ends the build before the matrix,
// sort key, name and star lists are set. An empty entry only skips the sky model and its matrix.
void TStarsClass::Build(CMTreeClass& environmentTree, TEnvironmentClass* environment) {
  if (!environment) {
    EngineError("TStarsClass.Build: not RE_GetEnvironmentSet(pEnv)", "mhl");
    return;
  }
  const TEnvironmentSet& settings = environment->Settings();
  const std::string& entry = settings.SkyLuaName;
  if (!entry.empty()) {
    const std::string path = script_GetVar(MeshKey(entry, "path"));
    const std::string name = script_GetVar(MeshKey(entry, "name"));
    const CMObjectRecord* skyObject = nullptr;
    if (!environmentTree.GetObjectByName(settings.SkyGeomobjName, skyObject) || !skyObject) {
      EngineError("TStarsClass.Build: not _cmtree.GetGeomobject(penv.SkyGeomobjName,pgeomobj): " +
                      settings.SkyGeomobjName,
                  "mhl");
      return;
    }
    // An entry that names no sky model leaves the sky to the stars (logged); a named one
    // that cannot be read is reported by the model reader.
    // Without a device (tools, tests) there is nothing to draw the sky model with.
    CMTreeClass* skyTree = nullptr;
    // While skyTree stays null the object steps below do nothing, yet the unit's matrix is still
    // taken from skyObject.
    if (d3dd && name.empty())
      WriteLog("TStarsClass.Build: " + MeshKey(entry, "name") + " names no sky model");
    else if (d3dd)
      skyTree = CMTreeManager.GetCMTree(DataPath + path + "/" + name);
    std::string skyMesh;
    environment->GetSkyLuaMeshName(skyMesh);
    sky_ = skyTree ? skyTree->CreateRO("base", false, 0) : nullptr;
    if (sky_) {
      // The name of the sky's first texture is kept because Generate derives the density map's
      // name from it; without one no map is loaded.
      if (ROMaterialClass* first = sky_->GetMaterial(0))
        if (ITeskTexture* texture = first->GetStageTexture(0)) texture->GetFileName(skyTexture_);
      AddRenderObject(sky_);
      if (IRenderStatesInterface* states = sky_->GetRenderStates()) {
        // Cleared before the flags are set, so that only the states given here remain on the
        // object.
        states->ClearStates();
        states->SetFlags(kSkyBegin, RS_ZENABLE_ON | RS_ZWRITE_ON);
      }
      SetDiffuseSource(sky_, D3DMCS_MATERIAL, false, 0);
      if (IFogOperationsInterface* fog = sky_->GetFogOperations()) fog->FogLoadFromLua(skyMesh, "GlobalSkyFog");
    }
    // A pure rotation of the sky object, scaled by 100.
    D3DMATRIX m = skyObject->matrix;
    // Only the orientation of the sky object survives; its place and size have no effect. The loop
    // touches just the upper 3 by 3 part and leaves the fourth row and column alone.
    MatrixClearTranslation(m);
    MatrixNormalizeColumns(m);
    for (int row = 0; row < 3; ++row)
      for (int col = 0; col < 3; ++col) m.m[row][col] *= 100.0f;
    SetInitialMatrix(m);
    const CMObjectRecord* tops = nullptr;
    if (skyTree && skyTree->GetObjectByName("skytops", tops) && tops) {
      skyTops_ = skyTree->CreateRO("skytops", false, 0);
      if (skyTops_) {
        AddRenderObject(skyTops_);
        if (IRenderStatesInterface* states = skyTops_->GetRenderStates()) {
          states->ClearStates();
          states->SetFlags(kSkyBegin, 0);
        }
        SetDiffuseSource(skyTops_, D3DMCS_MATERIAL, false, 0);
        if (IFogOperationsInterface* fog = skyTops_->GetFogOperations())
          fog->FogLoadFromLua(skyMesh, "GlobalSkyFog");
      }
    }
    for (const CMObjectRecord& object : skyTree ? skyTree->Objects() : std::vector<CMObjectRecord>{}) {
      // The match ignores case and position in the name: "Big_Star_01" counts as well as "STAR_1".
      if (Upper(object.name).find("STAR_") == std::string::npos) continue;
      TRenderObject* ro = skyTree->CreateRO(object.name, false, 0);
      if (!ro) continue;
      // Each match is added for drawing, but the member remembers only the last one.
      starObject_ = ro;
      AddRenderObject(ro);
      if (IRenderStatesInterface* states = ro->GetRenderStates()) {
        states->ClearStates();
        states->SetFlags(kSkyBegin, 0);
      }
      SetDiffuseSource(ro, D3DMCS_MATERIAL, false, 0);
    }
  }
  SetSortKey(0.1f);
  SetName("stars");
  // A sky entry without a Stars table has no generated stars.
  const std::string stars = "mesh[" + LuaQuote(entry) + "].Stars";
  if (script_GetVar("length( " + stars + ")").empty()) return;
  if (script_GetVar(stars + ".disable") == "1") return;
  pointCount_ = StarCount(script_GetVar(stars + ".maxstars"), "maxstars");
  bigCount_ = StarCount(script_GetVar(stars + ".maxbigstars"), "maxbigstars");

  // Must be set before Generate, since GenerateWith fills neither list while it is false.
  starLists_ = true;
  // Without a device (tools, tests) the stars are generated but have no buffers.
  if (d3dd) {
    pointStars_ = new TRenderObject;
    pointStars_->SetName("ROStars");
    // The buffer holds pointCount_ points, the most GenerateWith can make. Its copy fits as long
    // as the count is not raised afterwards.
    pointStars_->CreateWithGeometry(D3DPOOL_MANAGED, kSkyBegin, 0, RO_POINTLIST, 0, pointCount_, 0);
    SetDiffuseSource(pointStars_, D3DMCS_MATERIAL, true, D3DMCS_COLOR1);
    if (ROMaterialClass* m = pointStars_->GetMaterial(0)) {
      m->SetTechnique(90);
      // A provisional count, which Generate replaces with the number of stars really kept.
      m->SetPrimitiveCount(pointCount_);
    }
    AddRenderObject(pointStars_);

    bigStars_ = new TRenderObject;
    bigStars_->SetName("ROBigStars");
    bigStars_->CreateWithGeometry(D3DPOOL_MANAGED, 0, RS_ZENABLE_OFF, RO_QUADLIST, 0, bigCount_, 0);
    SetDiffuseSource(bigStars_, D3DMCS_MATERIAL, false, 0);
    if (ROMaterialClass* m = bigStars_->GetMaterial(0)) {
      m->SetTechnique(61);
      ITeskTexture* texture = nullptr;
      if (TextureManager)
        static_cast<ITextureManager*>(TextureManager)->LoadTexture("Stars/skystar", D3DFMT_A8R8G8B8, true, texture);
      if (texture) m->SetStageTexture(0, texture);
    }
    AddRenderObject(bigStars_);
  }
  // Comes last because it reads the sky object's matrix and texture name and writes into the
  // buffers made above.
  Generate(0, skyTexture_);
  // Sky 0.0, tops 0.1, star objects 0.11, point stars 0.2, big stars 0.3: they were added
  // in that order, which is the drawing order.
}

void TStarsClass::Generate(uint32_t seed, const std::string& skyTexture) {
  StarDensityMap map;
  if (!skyTexture.empty()) map.Load(StarDensityMapName(skyTexture));
  GenerateWith(seed, map);
}

// The random values come from one sequence restarted here, so the same non-zero seed, counts,
// matrix and map give the same stars. Adding, dropping or reordering a draw changes the stars that
// follow.
void TStarsClass::GenerateWith(uint32_t seed, const StarDensityMap& map) {
  SeedMathRandom(seed);
  const D3DMATRIX skyMatrix = sky_ ? sky_->localMatrix : [] {
    D3DMATRIX m;
    D3DXMatrixIdentity(&m);
    return m;
  }();
  auto U = [] { return float(MathRandomReal()); };
  // Both outlive the passes of the loops. b is the brightness of the last star kept, which the big
  // stars read; 100 serves until one is kept.
  int32_t b = 100, c = 2;
  pointMade_ = bigMade_ = 0;

  pointVertices_.clear();
  bigVertices_.clear();
  if (starLists_) {
    pointVertices_.resize(size_t(pointCount_));
    int64_t draws = 0;
    const int64_t limit = int64_t(pointCount_) * kDrawsPerStar;
    while (pointMade_ < pointCount_) {
      if (draws++ >= limit) {
        WriteLog("TStarsClass.Generate: point stars stopped after " + std::to_string(limit) + " draws with " +
                 std::to_string(pointMade_) + " of " + std::to_string(pointCount_));
        break;
      }
      // Picks the brightness class: of the 21 values one gives class 0, two give class 1 and
      // sixteen give class 2. 16 and 17 match no branch, so c keeps the class of the draw before.
      const int32_t k = MathRandomWhole(21);
      if (k == 20)
        c = 0;
      else if (k == 18 || k == 19)
        c = 1;
      else if (k < 16)
        c = 2;
      D3DVECTOR d;
      // The point falls in a cube of side 1 round the origin and is not normalised, so the stars
      // lie at different distances.
      d.x = 0.5f - U();
      d.y = 0.5f - U();
      d.z = 0.5f - U();
      // The density is the chance of being kept: at 0.25 about one draw in four passes. A rejected
      // draw still counts against the limit.
      if (U() >= map.Density(d)) continue;
      // Class 0 gives 205 to 254, class 1 100 to 199 and class 2 20 to 99, so b fits the alpha
      // byte it is shifted into, while the colour stays white.
      b = c == 0 ? MathRandomWhole(50) + 205 : c == 1 ? MathRandomWhole(100) + 100 : MathRandomWhole(80) + 20;
      D3DVECTOR p;
      D3DXVec3TransformCoord(&p, &d, &skyMatrix);
      pointVertices_[size_t(pointMade_)] = {p.x, p.y, p.z, (D3DCOLOR(b) << 24) | 0xFFFFFFu, 0, 0, 0, 0};
      ++pointMade_;
    }
    // Cuts off the unfilled tail when the draws ran out early.
    pointVertices_.resize(size_t(pointMade_));
  }

  if (starLists_) {
    bigVertices_.resize(size_t(bigCount_) * 6);
    int64_t draws = 0;
    const int64_t limit = int64_t(bigCount_) * kDrawsPerStar;
    while (bigMade_ < bigCount_) {
      if (draws++ >= limit) {
        WriteLog("TStarsClass.Generate: big stars stopped after " + std::to_string(limit) + " draws with " +
                 std::to_string(bigMade_) + " of " + std::to_string(bigCount_));
        break;
      }
      // One value in 21 gives the bright class. It acts on b only after this star is accepted, so
      // it shows in the star that follows.
      c = MathRandomWhole(21) == 20 ? 0 : 1;
      const float ax = kTwoPi * U();
      const float ay = kTwoPi * U();
      const float az = kTwoPi * U();
      D3DMATRIX rx, ry, rz, m;
      D3DXMatrixRotationX(&rx, ax);
      D3DXMatrixRotationY(&ry, ay);
      D3DXMatrixRotationZ(&rz, az);
      // ColumnTransform applies the product from right to left: a corner is turned about x, then
      // y, then z.
      D3DXMatrixMultiply(&m, &rz, &ry);
      D3DXMatrixMultiply(&m, &m, &rx);
      // Size and grey of this star come from the brightness drawn for the one before.
      const float s = (float(b) / 255.0f + 0.3f) * 1.3f * 0.75f * 0.7f;
      const D3DCOLOR g = D3DCOLOR(std::min<long>(std::lround(1.2 * b), 255));
      // One corner stands for the whole quad. It is turned by m alone, because the map is read in
      // the space before the sky's matrix, as for the point stars.
      D3DVECTOR p0 = ColumnTransform({-s, -s, 100}, m);
      VecNormalize(p0);
      if (U() >= map.Density(p0)) continue;
      // Drawn only on acceptance, so a rejected attempt leaves the size and grey of the next
      // attempt unchanged.
      b = c == 0 ? MathRandomWhole(100) + 150 : MathRandomWhole(100) + 50;
      D3DMATRIX m2;
      // For column vectors this product turns a corner by m first and applies the sky's matrix
      // second.
      D3DXMatrixMultiply(&m2, &skyMatrix, &m);
      // Two triangles with the same winding share the diagonal from (-1, 1) to (1, -1). kUV lists
      // the same corners with -1 mapped to 0, so both tables must keep one order.
      static constexpr float kCorners[6][2] = {{-1, -1}, {-1, 1}, {1, -1}, {1, -1}, {-1, 1}, {1, 1}};
      static constexpr float kUV[6][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 0}, {0, 1}, {1, 1}};
      for (int i = 0; i < 6; ++i) {
        const D3DVECTOR q = ColumnTransform({kCorners[i][0] * s, kCorners[i][1] * s, 100}, m2);
        bigVertices_[size_t(bigMade_) * 6 + i] = {q.x, q.y, q.z, (g << 16) | (g << 8) | g, kUV[i][0], kUV[i][1], 0, 0};
      }
      ++bigMade_;
    }
    bigVertices_.resize(size_t(bigMade_) * 6);
  }
  // One lock per list.
  auto upload = [](TRenderObject* ro, const std::vector<VertexPosColorTex2>& vertices, int32_t primitives) {
    if (!ro) return;
    void* data = nullptr;
    if (!vertices.empty() && SUCCEEDED(ro->LockVB(data, 0, 0, 0)) && data) {
      std::memcpy(data, vertices.data(), vertices.size() * sizeof(VertexPosColorTex2));
      ro->UnlockVB();
    }
    if (ROMaterialClass* m = ro->GetMaterial(0)) m->SetPrimitiveCount(primitives);
  };
  upload(pointStars_, pointVertices_, pointMade_);
  // Six vertices make two triangles, so the count is twice the number of stars.
  upload(bigStars_, bigVertices_, 2 * bigMade_);
}

// The transform, camera matrices and states are set before the visibility test, so an invisible
// unit still changes them. The camera matrices use the viewport constants as clip planes and are
// not put back here.
void TStarsClass::RenderSelf() {
  if (d3dd) d3dd->SetTransform(D3DTS_WORLD, &GetWorldMatrix());
  if (CameraClass* camera = GetCamera())
    camera->CalcMatrices(d3dd, true, nullptr, kViewportFarPlane, kViewportNearPlane, nullptr);
  SetRenderStates();
  if (!_Is(BRU_VISIBLE)) return;
  if (const auto* objects = RenderObjects())
    for (TRenderObject* ro : *objects)
      if (ro) ro->Draw();
}

void TStarsClass::Free() {
  // The sky objects belong to the sky model's tree; the star lists are the unit's own.
  if (pointStars_) pointStars_->Free();
  if (bigStars_) bigStars_->Free();
  // Cleared before the base class's Free, so the accessors hand out no freed list and a repeated
  // call does not free one twice.
  pointStars_ = bigStars_ = nullptr;
  sky_ = skyTops_ = starObject_ = nullptr;
  TBaseRenderUnit::Free();
}
