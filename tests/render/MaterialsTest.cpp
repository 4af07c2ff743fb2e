// Materials read from the demo "materials" table: techniques with their state lists,
// colours, the fallback to "checker", generic and named maps; and what each technique
// family draws.
#include <gtest/gtest.h>
#include <lua.hpp>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>

#include "core/Core.h"
#include "core/LuaMachine.h"
#include "platform/win/text.h"
#include "render/RE_Materials.h"
#include "render/RE_TextureManager.h"
#include "render/ResourceTestSupport.h"
#include "support/RecordingSink.h"

namespace {

using namespace rendertest;

// Test materials beside the demo ones. The name with quotes and brackets would break any
// reader that pasted names into Lua text.
const char* const kTestMaterials = R"lua(
function length(t)
  if type(t) ~= "table" then return nil end
  return table.getn(t)
end
materials["only_id"] = { id = "x" }
materials["red"] = { id = "red", diffuse_color = "FF0000", specular_color = "FFFFFF",
  ambient_color = "80FFFFFF", emissive_color = "FFFF0000", power = 2.5, texture_technique = 300 }
materials['we"ird]..name'] = { id = "weird", texture_technique = 20 }
materials["two_maps"] = { id = "m", texture_technique = 20,
  maps = { { name = "quad", mipbias = 0.5, minfilter = 1, magfilter = 1, mipfilter = 0 },
           { name = "picture", format = "A8R8G8B8", mipbias = -2, minfilter = 2, magfilter = 2, mipfilter = 2 } } }
materials["two_maps_diffuse"] = { id = "m", maps = materials["two_maps"].maps,
  diffuse_map = { name = "odd" } }
materials["one_map_light"] = { id = "m",
  maps = { { name = "quad", mipbias = 0, minfilter = 1, magfilter = 1, mipfilter = 1 } },
  light_map = { name = "picture" } }
materials["lum_and_light"] = { id = "m", luminace_map = { name = "quad" }, light_map = { name = "picture" } }
materials["lum"] = { id = "m", diffuse_map = { name = "quad" }, luminace_map = { name = "picture", mipbias = 1 } }
materials["opacity"] = { id = "m", opacity_map = { name = "quad" } }
materials["div0"] = { id = "m", maxdivider = 0, diffuse_map = { name = "odd", format = "A8R8G8B8" } }
materials["div1"] = { id = "m", maxdivider = 1, diffuse_map = { name = "odd" }, diffuse_map_map = { format = "A8R8G8B8" } }
materials["no_power"] = { id = "m" }
materials["trap"] = setmetatable({ id = "t" }, { __index = function(t, k) error("no field " .. k) end })
)lua";

class MaterialsTest : public DeviceStateTest {
 protected:
  void SetUp() override {
    DeviceStateTest::SetUp();
    data = std::make_unique<DataFolder>();
    data->Copy("quad100x60.bmp", "Textures/quad.bmp");
    data->Copy("quad100x60.bmp", "Textures/picture.bmp");
    data->Copy("odd7x5.bmp", "Textures/odd.bmp");
    LuaMachine = new TLuaMachine;
    LuaMachine->Init();
    LuaMachine->RunCommand("dofile(" + LuaQuote(std::string(VANTREL_SOURCE_DIR) + "/data/Scripts/materials.lua") + ")");
    LuaMachine->RunCommand(kTestMaterials);
    CreateTextureManager();
    savedDivider = SetupConfig.TextureDivider;
    SetupConfig.TextureDivider = 1;
  }
  void TearDown() override {
    SetupConfig.TextureDivider = savedDivider;
    for (MaterialClass* m : made) m->Free();
    TextureManager->Free();
    delete LuaMachine;
    LuaMachine = nullptr;
    data.reset();
    DeviceStateTest::TearDown();
  }
  MaterialClass* Make() {
    made.push_back(new MaterialClass);
    return made.back();
  }
  MaterialClass* Read(const std::string& name, bool* notFound = nullptr) {
    MaterialClass* m = Make();
    bool r = m->SetMaterialFromLua(name, "checker");
    if (notFound) *notFound = r;
    return m;
  }
  bool LogHas(const std::string& text) {
    auto lines = log.Lines();
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l == text; });
  }
  std::string TextureName(ITeskTexture* t) {
    std::string n;
    if (t) t->GetName(n);
    return n;
  }
  ITeskTexture* Default() {
    ITeskTexture* t = nullptr;
    TextureManager->GetDefaultTexture(t);
    return t;
  }

  EngineLogScope log;
  RecordingSink sink;
  std::unique_ptr<DataFolder> data;
  std::vector<MaterialClass*> made;
  int32_t savedDivider = 0;
};

// ---- techniques ----------------------------------------------------------------------

using SS = StageStateRecord;
using RS = RenderStateRecord;
constexpr auto CO = D3DTSS_COLOROP, C1 = D3DTSS_COLORARG1, C2 = D3DTSS_COLORARG2, AO = D3DTSS_ALPHAOP,
               A1 = D3DTSS_ALPHAARG1, A2 = D3DTSS_ALPHAARG2, TCI = D3DTSS_TEXCOORDINDEX;
constexpr DWORD DIFF = 0, CUR = 1, TEX = 2;
constexpr DWORD DIS = 1, SEL1 = 2, MOD = 4, MOD2 = 5, MOD4 = 6, ADD = 7;

std::vector<RS> Off() { return {{D3DRS_ALPHABLENDENABLE, 0}}; }
std::vector<RS> On(DWORD src, DWORD dest) {
  return {{D3DRS_ALPHABLENDENABLE, 1}, {D3DRS_SRCBLEND, src}, {D3DRS_DESTBLEND, dest}};
}
std::vector<SS> Mod(DWORD op) { return {{0, CO, op}, {0, C1, TEX}, {0, C2, DIFF}}; }
std::vector<SS> Cat(std::vector<SS> a, const std::vector<SS>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
const std::vector<SS> kStage1Off = {{1, CO, DIS}, {1, AO, DIS}};

struct Technique {
  std::vector<int> ids;
  std::vector<RS> render;
  std::vector<SS> stage0, stage1, restore0, restore1;
};

std::vector<Technique> TechniqueTable() {
  const DWORD ONE = 2, SA = 5, ISA = 6;
  std::vector<Technique> t;
  t.push_back({{10}, Off(), {{0, C1, DIFF}, {0, CO, SEL1}, {0, AO, DIS}}, kStage1Off, {}, {}});
  t.push_back({{20, 133}, Off(), {{0, C1, TEX}, {0, CO, SEL1}, {0, AO, DIS}}, kStage1Off, {}, {}});
  const DWORD ops[3] = {MOD, MOD2, MOD4};
  for (int k = 0; k < 3; ++k) {
    t.push_back({{30 + k}, Off(), Cat(Mod(ops[k]), {{0, AO, DIS}}), kStage1Off, {}, {}});
    t.push_back({{40 + k}, Off(), Cat(Mod(ops[k]), {{0, AO, DIS}}),
                 {{1, TCI, 0}, {1, CO, ADD}, {1, C1, TEX}, {1, C2, CUR}, {1, AO, DIS}}, {}, {}});
    t.push_back({{60 + k}, On(ONE, ONE), Cat(Mod(ops[k]), {{0, AO, DIS}}), kStage1Off, {}, {}});
    t.push_back({{80 + k}, On(SA, ISA), Cat(Mod(ops[k]), {{0, AO, MOD}, {0, A1, TEX}, {0, A2, DIFF}}), kStage1Off,
                 {}, {}});
    t.push_back({{100 + k}, On(SA, ISA), Cat(Mod(ops[k]), {{0, A1, TEX}, {0, AO, SEL1}}), kStage1Off, {}, {}});
    t.push_back({{110 + k}, On(SA, ISA), Cat(Mod(ops[k]), {{0, AO, MOD2}, {0, A1, TEX}, {0, A2, DIFF}}),
                 kStage1Off, {}, {}});
    t.push_back({{114 + k},
                 Off(),
                 {{0, TCI, 1}, {0, CO, SEL1}, {0, C1, TEX}, {0, C2, DIFF}, {0, AO, DIS}},
                 {{1, TCI, 0}, {1, CO, ops[k]}, {1, C1, TEX}, {1, C2, CUR}, {1, AO, DIS}},
                 {{0, TCI, 0}},
                 {{1, TCI, 1}}});
  }
  t.push_back({{50}, On(ONE, ONE), {{0, C1, TEX}, {0, CO, SEL1}, {0, AO, DIS}}, kStage1Off, {}, {}});
  t.push_back({{51}, On(ONE, ONE), {{0, C1, DIFF}, {0, CO, SEL1}, {0, AO, DIS}}, kStage1Off, {}, {}});
  t.push_back({{70}, On(SA, ISA), {{0, C1, TEX}, {0, CO, SEL1}, {0, A1, TEX}, {0, AO, SEL1}}, {{1, AO, DIS}}, {}, {}});
  t.push_back({{90}, On(SA, ISA), {{0, CO, DIS}, {0, AO, DIS}}, kStage1Off, {}, {}});
  t.push_back({{113}, {}, {}, {}, {}, {}});
  t.push_back({{130, 131}, Off(), {}, {}, {}, {}});
  return t;
}

TEST_F(MaterialsTest, EveryTechniqueBuildsItsStateLists) {
  for (const Technique& row : TechniqueTable()) {
    for (int id : row.ids) {
      SCOPED_TRACE("technique " + std::to_string(id));
      MaterialClass* m = Make();
      m->SetTechnique(id);
      EXPECT_EQ(m->GetTechnique(), id);
      ASSERT_EQ(m->StageCount(), 3u);
      for (size_t s = 0; s < 3; ++s) {
        EXPECT_EQ(m->GetTextureProp(s)->Stage(), s);
        EXPECT_EQ(m->GetStageTexture(s), Default());  // the reset stage included: no texture
      }
      EXPECT_EQ(m->GetTextureProp(0)->RenderStates(), row.render);
      EXPECT_EQ(m->GetTextureProp(0)->StageStates(), row.stage0);
      EXPECT_EQ(m->GetTextureProp(1)->StageStates(), row.stage1);
      EXPECT_EQ(m->GetTextureProp(0)->RestoreStageStates(), row.restore0);
      EXPECT_EQ(m->GetTextureProp(1)->RestoreStageStates(), row.restore1);
      EXPECT_TRUE(m->GetTextureProp(1)->RenderStates().empty());
      EXPECT_TRUE(m->GetTextureProp(2)->StageStates().empty());
    }
  }
  EXPECT_TRUE(sink.boxes.empty());
}

TEST_F(MaterialsTest, HighIdsMeanTenAndUnknownOnesStopTheProgram) {
  MaterialClass* m = Make();
  m->SetTechnique(300);
  EXPECT_EQ(m->GetTechnique(), 10);
  TexturePropertiesClass* stage0 = m->GetTextureProp(0);
  m->SetTechnique(10);  // the current id: the stages stay
  EXPECT_EQ(m->GetTextureProp(0), stage0);
  m->SetTechnique(255);
  EXPECT_EQ(m->GetTextureProp(0), stage0);
  EXPECT_TRUE(sink.boxes.empty());

  struct Case {
    int id;
    const char* message;
  };
  for (const Case& c : {Case{132, "MaterialClass.GetTextureProp: Texture.Count<=_stage"}, Case{25, "utt"},
                        Case{-3, "utt"}, Case{254, "utt"}}) {
    SCOPED_TRACE(c.id);
    sink.boxes.clear();
    Make()->SetTechnique(c.id);
    ASSERT_EQ(sink.boxes.size(), 1u);
    EXPECT_EQ(sink.boxes[0].text, c.message);
    EXPECT_EQ(sink.events.back(), "shutdown");
  }
}

// ---- reading ------------------------------------------------------------------------

TEST_F(MaterialsTest, ColoursKeepOrGainAlphaAsWritten) {
  bool notFound = true;
  MaterialClass* m = Read("red", &notFound);
  EXPECT_FALSE(notFound);
  EXPECT_EQ(m->ReadColorFromLUA("diffuse_color", "red", "checker"), 0xFFFF0000u);
  EXPECT_EQ(m->ReadColorFromLUA("specular_color", "red", "checker"), 0x00FFFFFFu);  // alpha 0, as read
  EXPECT_EQ(m->ReadColorFromLUA("ambient_color", "red", "checker"), 0x80FFFFFFu);
  D3DMATERIAL9 d{};
  m->GetD3DMaterial(d);
  EXPECT_FLOAT_EQ(d.Diffuse.r, 1.0f);
  EXPECT_FLOAT_EQ(d.Diffuse.g, 0.0f);
  EXPECT_FLOAT_EQ(d.Diffuse.a, 1.0f);
  EXPECT_FLOAT_EQ(d.Specular.a, 0.0f);
  EXPECT_NEAR(d.Ambient.a, 128.0f / 255.0f, 1e-6);
  // The emissive colour is read but stays black.
  EXPECT_FLOAT_EQ(d.Emissive.r, 0.0f);
  EXPECT_FLOAT_EQ(d.Emissive.a, 0.0f);
  EXPECT_FLOAT_EQ(d.Power, 2.5f);
  EXPECT_EQ(m->GetTechnique(), 10);  // 300 behaves as 10
  d.Emissive = {1, 0, 0, 1};
  m->SetD3DMaterial(d);
  EXPECT_FLOAT_EQ(m->GetD3DMaterialAddress()->Emissive.r, 1.0f);
  EXPECT_TRUE(sink.boxes.empty());
}

TEST_F(MaterialsTest, MissingKeysAndMaterialsComeFromTheFallback) {
  MaterialClass* onlyId = Read("only_id");
  MaterialClass* checker = Read("checker");
  EXPECT_EQ(onlyId->GetTechnique(), checker->GetTechnique());
  D3DMATERIAL9 a{}, b{};
  onlyId->GetD3DMaterial(a);
  checker->GetD3DMaterial(b);
  EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
  // Named-map choice from the checker; the texture name only from the material itself,
  // so an absent name asks for the empty name, which is the checker texture.
  EXPECT_NE(onlyId->GetStageTexture(0), Default());
  EXPECT_EQ(onlyId->GetStageTexture(0)->GetDesc()->Width, 64u);
  EXPECT_TRUE(sink.boxes.empty());

  bool notFound = false;
  MaterialClass* missing = Read("no such material", &notFound);
  EXPECT_TRUE(notFound);
  EXPECT_EQ(missing->GetName(), "no such material");
  EXPECT_EQ(missing->GetTechnique(), checker->GetTechnique());
  EXPECT_TRUE(LogHas("MaterialClass.SetMaterialFromLua: MATERIAL NOT FOUND: no such material, use checker"));

  // A name is a table key, never Lua text.
  MaterialClass* weird = Read("we\"ird]..name", &notFound);
  EXPECT_FALSE(notFound);
  EXPECT_EQ(weird->GetTechnique(), 20);
  EXPECT_TRUE(sink.boxes.empty());
}

TEST_F(MaterialsTest, ALuaErrorWhileReadingIsLoggedAndTheFallbackUsed) {
  lua_State* L = LuaMachine->State();
  const int top = lua_gettop(L);
  bool notFound = true;
  MaterialClass* m = Read("trap", &notFound);
  EXPECT_FALSE(notFound);
  EXPECT_EQ(m->GetTechnique(), 30);  // the checker's
  EXPECT_EQ(lua_gettop(L), top);
  auto lines = log.Lines();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
    return l.rfind("MaterialClass: Lua error reading materials[\"trap\"].texture_technique: ", 0) == 0;
  }));
  EXPECT_TRUE(sink.boxes.empty());
}

TEST_F(MaterialsTest, AFallbackThatIsMissingOrEmptyIsFatal) {
  MaterialClass* m = Make();
  m->SetMaterialFromLua("red", "");
  ASSERT_EQ(sink.boxes.size(), 1u);
  EXPECT_EQ(sink.boxes[0].text, "MaterialClass.SetMaterialFromLua: _alternateMaterialName=\"\" - you must pass valid name");
  sink.boxes.clear();
  m->SetMaterialFromLua("nothing", "also nothing");
  ASSERT_EQ(sink.boxes.size(), 1u);
  EXPECT_EQ(sink.boxes[0].text,
            "MaterialClass.SetMaterialFromLua: IsLuaStringNotEmpty(_alternateMaterialName,_alternateMaterialName): "
            "<>also nothing");
  // A key neither has stops the program through the conversion, naming both.
  sink.boxes.clear();
  m->ReadFloatFromLUA("shine", "red", "checker");
  ASSERT_EQ(sink.boxes.size(), 1u);
  EXPECT_EQ(sink.boxes[0].text,
            "tesks2f: _str=MaterialClass.ReadFloatFromLUA: script_GetVar(material[\"checker\"].shine), _PropertyName: "
            "shine, _MaterialName: red, _AlternateMaterialName: checker");
}

TEST_F(MaterialsTest, GenericMapsDriveStagesFromOneAndNamedMapsFollow) {
  MaterialClass* m = Read("two_maps");
  ASSERT_EQ(m->StageCount(), 2u);
  TexturePropertiesClass* p0 = m->GetTextureProp(0);
  TexturePropertiesClass* p1 = m->GetTextureProp(1);
  EXPECT_EQ(p0->Stage(), 1);
  EXPECT_EQ(p1->Stage(), 2);
  EXPECT_TRUE(p0->StageStates().empty());  // the technique's records went with its stages
  EXPECT_TRUE(p0->RenderStates().empty());
  EXPECT_EQ(TextureName(p1->GetTexture()), "picture");
  EXPECT_EQ(p1->GetTexture()->GetDesc()->Format, D3DFMT_A8R8G8B8);
  EXPECT_FLOAT_EQ(p1->MipBias(), -2.0f);
  EXPECT_EQ(p1->MinFilter(), 2u);
  // Then the named-map step: position 0 gets diffuse_map (here none: the checker's name
  // decides there is one, the empty texture name gives the checker texture) with the
  // checker's filters.
  EXPECT_EQ(TextureName(p0->GetTexture()), "");
  EXPECT_EQ(p0->GetTexture()->GetDesc()->Width, 64u);
  EXPECT_FLOAT_EQ(p0->MipBias(), -1.0f);

  MaterialClass* d = Read("two_maps_diffuse");
  EXPECT_EQ(TextureName(d->GetStageTexture(0)), "odd");
  EXPECT_EQ(TextureName(d->GetStageTexture(1)), "picture");
  EXPECT_TRUE(sink.boxes.empty());

  Read("one_map_light");
  ASSERT_EQ(sink.boxes.size(), 1u);
  EXPECT_EQ(sink.boxes[0].text, "MaterialClass.GetTextureProp: Texture.Count<=_stage");
}

TEST_F(MaterialsTest, NamedMapCombinations) {
  MaterialClass* lum = Read("lum");
  EXPECT_EQ(TextureName(lum->GetStageTexture(0)), "quad");
  EXPECT_EQ(TextureName(lum->GetStageTexture(1)), "picture");
  EXPECT_FLOAT_EQ(lum->GetTextureProp(1)->MipBias(), 1.0f);
  MaterialClass* opacity = Read("opacity");
  EXPECT_EQ(TextureName(opacity->GetStageTexture(0)), "quad");
  EXPECT_EQ(opacity->GetStageTexture(1), opacity->GetStageTexture(0));
  EXPECT_TRUE(sink.boxes.empty());

  Read("lum_and_light");
  ASSERT_EQ(sink.boxes.size(), 1u);
  EXPECT_EQ(sink.boxes[0].text, "MaterialClass.SetMaterialFromLua: lum_and_light maps error");
}

TEST_F(MaterialsTest, MaxDividerAndMapFormats) {
  // 0: the loader's size, and a format inside diffuse_map is not read (the plain bitmap
  // keeps its own format).
  ITeskTexture* t0 = Read("div0")->GetStageTexture(0);
  EXPECT_EQ(t0->GetDesc()->Width, 8u);
  EXPECT_NE(t0->GetDesc()->Format, D3DFMT_A8R8G8B8);
  // The texture is cached under its name: the next material shares the node, so ask
  // the cache afresh for the second case.
  TextureManager->Free();
  CreateTextureManager();
  ITeskTexture* t1 = Read("div1")->GetStageTexture(0);
  EXPECT_EQ(t1->GetDesc()->Width, 7u);
  EXPECT_EQ(t1->GetDesc()->Format, D3DFMT_A8R8G8B8);  // from diffuse_map_map
  EXPECT_TRUE(sink.boxes.empty());
}

TEST_F(MaterialsTest, DemoMaterialsReadWithoutReports) {
  for (const char* name : {"checker", "flat", "hull", "glow", "glass"}) {
    SCOPED_TRACE(name);
    bool notFound = true;
    Read(name, &notFound);
    EXPECT_FALSE(notFound);
  }
  EXPECT_TRUE(sink.boxes.empty());
}

TEST_F(MaterialsTest, CopiesCarryEverythingAndOwnTheirStages) {
  MaterialClass* m = Read("lum");
  m->SetTwoSided();
  m->SetPrimitiveCount(12);
  IEngineObject* copy = nullptr;
  m->CreateCopy(nullptr, copy);
  auto* c = static_cast<MaterialClass*>(copy->GetSelf());
  made.push_back(c);
  EXPECT_EQ(c->GetName(), "lum");
  EXPECT_TRUE(c->TwoSided());
  EXPECT_EQ(c->GetPrimitiveCount(), 12);
  EXPECT_EQ(c->GetTechnique(), m->GetTechnique());
  // Three default stages, then copies of the copied material's.
  ASSERT_EQ(c->StageCount(), 3 + m->StageCount());
  EXPECT_EQ(c->GetStageTexture(3), m->GetStageTexture(0));
  EXPECT_NE(c->GetTextureProp(3), m->GetTextureProp(0));
  EXPECT_EQ(c->GetTextureProp(3)->StageStates(), m->GetTextureProp(0)->StageStates());
}

// ---- drawing ------------------------------------------------------------------------

IDirect3DTexture9* SolidTexture(D3DCOLOR argb) {
  IDirect3DTexture9* t = nullptr;
  d3dd->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr);
  D3DLOCKED_RECT lr{};
  t->LockRect(0, &lr, nullptr, 0);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) reinterpret_cast<D3DCOLOR*>(static_cast<uint8_t*>(lr.pBits) + y * lr.Pitch)[x] = argb;
  t->UnlockRect(0);
  return t;
}

TEST_F(MaterialsTest, EachTechniqueFamilyDrawsAsItSays) {
  ITeskTexture* a = nullptr;
  ITeskTexture* b = nullptr;
  IDirect3DTexture9* ta = SolidTexture(0x80804020);
  IDirect3DTexture9* tb = SolidTexture(0xFF102030);
  TextureManager->AddTexture("solid a", ta, a);
  TextureManager->AddTexture("solid b", tb, b);
  ta->Release();
  tb->Release();
  struct Case {
    int technique;
    D3DCOLOR diffuse, clear, expected;
  };
  const Case cases[] = {
      {10, 0xFF808080, 0xFF000000, 0x808080},  // the diffuse colour alone
      {20, 0xFF808080, 0xFF000000, 0x804020},  // the texture alone
      {30, 0xFF808080, 0xFF000000, 0x402010},  // texture x diffuse
      {31, 0xFF808080, 0xFF000000, 0x804020},  // doubled
      {42, 0xFF404040, 0xFF000000, 0x906050},  // x4, then the second texture added
      {50, 0xFF000000, 0xFF202020, 0xA06040},  // added to what is there
      {80, 0xFFFFFFFF, 0xFF000000, 0x402010},  // blended by the texture's alpha (0x80)
      {90, 0x80FFFFFF, 0xFF000000, 0x808080},  // the diffuse colour blended by its alpha
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.technique);
    MaterialClass* m = Make();
    m->SetTechnique(c.technique);
    m->SetStageTexture(0, a);
    m->SetStageTexture(1, b);
    for (size_t s = 0; s < 3; ++s) m->GetTextureProp(s)->SetFilters(D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_NONE);
    m->SetTwoSided();
    m->Apply();
    DrawFullQuad(c.diffuse, c.clear);
    m->Unapply();
    EXPECT_TRUE(NearRgb(PixelAt(ReadPixels(), 32, 24), c.expected, 8));
  }
  RE_SetTexture(0, nullptr);
  RE_SetTexture(1, nullptr);
  RE_SetTexture(2, nullptr);
  EXPECT_TRUE(sink.boxes.empty());
}


// ---- sending states once per run of draws --------------------------------------------

// What the device holds of each state the material sets, read back from the device itself.
// Filters matter only where a texture is bound: those of a stage without one are not asked.
::testing::AssertionResult DeviceHolds(IDirect3DDevice9* real, MaterialClass* m) {
  D3DMATERIAL9 colours{}, want{};
  real->GetMaterial(&colours);
  m->GetD3DMaterial(want);
  if (std::memcmp(&colours, &want, sizeof colours) != 0) return ::testing::AssertionFailure() << "colours";
  DWORD v = 0;
  for (size_t i = 0; i < m->StageCount(); ++i) {
    TexturePropertiesClass* s = m->GetTextureProp(i);
    IDirect3DTexture9* texture = nullptr;
    if (s->GetTexture()) s->GetTexture()->GetTexture(texture);
    const std::pair<D3DSAMPLERSTATETYPE, DWORD> samplers[] = {{D3DSAMP_MIPMAPLODBIAS, FloatBits(s->MipBias())},
                                                              {D3DSAMP_MINFILTER, s->MinFilter()},
                                                              {D3DSAMP_MAGFILTER, s->MagFilter()},
                                                              {D3DSAMP_MIPFILTER, s->MipFilter()}};
    for (auto [type, value] : samplers)
      if (texture && (real->GetSamplerState(s->Stage(), type, &v), v != value))
        return ::testing::AssertionFailure() << "stage " << s->Stage() << " sampler state " << type << " is " << v;
    // Of records of one state, the last is what the device keeps.
    const auto& render = s->RenderStates();
    for (size_t k = 0; k < render.size(); ++k) {
      const RenderStateRecord& r = render[k];
      if (std::any_of(render.begin() + k + 1, render.end(), [&](const auto& later) { return later.state == r.state; }))
        continue;
      if (real->GetRenderState(r.state, &v), v != r.value)
        return ::testing::AssertionFailure() << "render state " << r.state << " is " << v;
    }
    const auto& stage = s->StageStates();
    for (size_t k = 0; k < stage.size(); ++k) {
      const StageStateRecord& r = stage[k];
      if (std::any_of(stage.begin() + k + 1, stage.end(),
                      [&](const auto& later) { return later.stage == r.stage && later.type == r.type; }))
        continue;
      if (real->GetTextureStageState(r.stage, r.type, &v), v != r.value)
        return ::testing::AssertionFailure() << "stage " << r.stage << " state " << r.type << " is " << v;
    }
    IDirect3DBaseTexture9* bound = nullptr;
    real->GetTexture(s->Stage(), &bound);
    if (bound) bound->Release();
    if (bound != texture) return ::testing::AssertionFailure() << "texture of stage " << s->Stage();
  }
  if (real->GetRenderState(D3DRS_CULLMODE, &v), v != (m->TwoSided() ? D3DCULL_NONE : D3DCULL_CW))
    return ::testing::AssertionFailure() << "cull mode";
  return ::testing::AssertionSuccess();
}

class AppliedMaterialTest : public MaterialsTest {
 protected:
  void SetUp() override {
    MaterialsTest::SetUp();
    ta = SolidTexture(0xFF804020);
    tb = SolidTexture(0xFF102030);
    TextureManager->AddTexture("solid a", ta, a);
    TextureManager->AddTexture("solid b", tb, b);
  }
  void TearDown() override {
    for (DWORD s = 0; s < 3; ++s) RE_SetTexture(s, nullptr);
    ta->Release();
    tb->Release();
    MaterialsTest::TearDown();
  }
  MaterialClass* Textured(int technique, ITeskTexture* texture) {
    MaterialClass* m = Make();
    m->SetTechnique(technique);
    m->SetStageTexture(0, texture);
    m->SetColors(0xFF808080, 0xFFFFFFFF, 0xFF404040, 0, 1.0f);
    return m;
  }
  IDirect3DTexture9* ta = nullptr;
  IDirect3DTexture9* tb = nullptr;
  ITeskTexture* a = nullptr;
  ITeskTexture* b = nullptr;
};

TEST_F(AppliedMaterialTest, ARepeatedMaterialSendsNothingAndASwitchOnlyWhatDiffers) {
  MaterialClass* modulate = Textured(30, a);
  MaterialClass* doubled = Textured(31, a);
  modulate->Apply();
  ASSERT_TRUE(DeviceHolds(dev->Real(), modulate));

  dev->Reset();
  modulate->Apply();
  modulate->Unapply();
  modulate->Apply();
  EXPECT_TRUE(dev->sequence.empty()) << dev->sequence.size() << " calls, the first " << dev->sequence[0];

  // The two differ in stage 0's colour operation alone. Colours, render states and the
  // kinds the cache does not hold go to the device as a switch sends them (the sampler's
  // only where a texture is bound); of the cached kinds and the textures only that one
  // operation.
  dev->Reset();
  doubled->Apply();
  EXPECT_TRUE(DeviceHolds(dev->Real(), doubled));
  EXPECT_EQ(dev->stageStates, (std::vector<StateCall>{{0, CO, MOD2}}));
  EXPECT_EQ(dev->samplerStates, (std::vector<StateCall>{{0, D3DSAMP_MIPMAPLODBIAS, FloatBits(-1.0f)}}));
  EXPECT_EQ(dev->renderStates, (std::vector<StateCall>{{D3DRS_ALPHABLENDENABLE, 0, 0}, {D3DRS_CULLMODE, D3DCULL_CW, 0}}));
  EXPECT_EQ(dev->Count("SetTexture"), 0);
  EXPECT_EQ(dev->Count("SetMaterial"), 1);

  // Back to the first, now with the other texture: the operation and the texture.
  modulate->SetStageTexture(0, b);
  dev->Reset();
  modulate->Apply();
  EXPECT_TRUE(DeviceHolds(dev->Real(), modulate));
  EXPECT_EQ(dev->stageStates, (std::vector<StateCall>{{0, CO, MOD}}));
  EXPECT_EQ(dev->Count("SetTexture"), 1);
  dev->Reset();
  modulate->Apply();
  EXPECT_TRUE(dev->sequence.empty());
  // Colours that can be written through their address are compared, not taken as sent.
  modulate->GetD3DMaterialAddress();
  modulate->Apply();
  EXPECT_TRUE(dev->sequence.empty());
}

// Between two draws with one material something else changes state, or the material, its
// texture or the cache changes: the next Apply sends again, and the device holds the
// material's states. A change that touches nothing (the same value again) sends nothing.
TEST_F(AppliedMaterialTest, AChangeBetweenTwoDrawsIsSentAgain) {
  struct Case {
    const char* name;
    std::function<void(MaterialClass*)> change;
    bool sendsAgain;
  };
  MaterialClass* other = nullptr;
  const Case cases[] = {
      {"another object's blending", [](MaterialClass*) { RE_SetRenderState(D3DRS_ALPHABLENDENABLE, 1); }, true},
      {"another object's culling", [](MaterialClass*) { RE_SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE); }, true},
      {"a stage operation", [](MaterialClass*) { RE_SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_DISABLE); }, true},
      {"an argument the cache does not hold",
       [](MaterialClass*) { RE_SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE); }, true},
      {"a filter", [](MaterialClass*) { RE_SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT); }, true},
      {"a texture", [this](MaterialClass*) { RE_SetTexture(0, tb); }, true},
      {"another material", [&](MaterialClass*) { other->Apply(); }, true},
      {"a reset of the cache", [](MaterialClass*) { RE_ResetDeviceStates(); }, true},
      {"a clear of the texture cache", [](MaterialClass*) { RE_ClearTextureCache(); }, true},
      {"the material's filters", [](MaterialClass* m) { m->GetTextureProp(0)->SetFilters(1, 1, 0); }, true},
      {"the material's mip bias", [](MaterialClass* m) { m->GetTextureProp(1)->SetMipBias(0.5f); }, true},
      {"the material's stage states", [](MaterialClass* m) { m->GetTextureProp(0)->SetColorOp(MOD4, TEX, DIFF); },
       true},
      {"the material's culling", [](MaterialClass* m) { m->SetTwoSided(); }, true},
      {"colours written through their address", [](MaterialClass* m) { m->GetD3DMaterialAddress()->Power = 7; }, true},
      {"the material's colours", [](MaterialClass* m) { m->SetColors(0xFF102030, 0, 0, 0, 3.0f); }, true},
      {"the texture of the stage's node", [this](MaterialClass*) { a->SetTexture(tb); }, true},
      {"the same states again", [](MaterialClass*) {
         RE_SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
         RE_SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
         RE_SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
       }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    a->SetTexture(ta);
    RE_SetRenderState(D3DRS_ZENABLE, 1);
    MaterialClass* m = Textured(30, a);
    other = Textured(61, b);
    m->Apply();
    c.change(m);
    dev->Reset();
    m->Apply();
    EXPECT_TRUE(DeviceHolds(dev->Real(), m));
    EXPECT_EQ(!dev->sequence.empty(), c.sendsAgain);
  }
}

// Restore states put back after the draw are themselves a change: the material's own
// stage states go out again at its next draw.
TEST_F(AppliedMaterialTest, RestoredStatesAreSentAgainAtTheNextDraw) {
  MaterialClass* m = Textured(114, a);
  m->SetStageTexture(1, b);
  m->Apply();
  m->Unapply();
  DWORD v = 0;
  dev->Real()->GetTextureStageState(0, D3DTSS_TEXCOORDINDEX, &v);
  EXPECT_EQ(v, 0u);
  dev->Reset();
  m->Apply();
  EXPECT_TRUE(DeviceHolds(dev->Real(), m));
  EXPECT_EQ(dev->Count("SetTextureStageState"), 2);  // the two coordinate indices
  m->Unapply();
}

// Unapply skips the walk over the stages while the material is the applied one: a restore
// state given to a stage after that must still be put back, with or without an Apply in
// between.
TEST_F(AppliedMaterialTest, UnapplyPutsBackRestoreStatesGivenAfterTheApply) {
  MaterialClass* m = Textured(30, a);
  m->Apply();
  dev->Reset();
  m->Unapply();
  EXPECT_TRUE(dev->sequence.empty());

  m->GetTextureProp(0)->AddRestoreStageState(D3DTSS_TEXCOORDINDEX, 1);
  dev->Reset();
  m->Unapply();
  EXPECT_EQ(dev->stageStates, (std::vector<StateCall>{{0, D3DTSS_TEXCOORDINDEX, 1}}));

  RE_SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
  m->Apply();
  dev->Reset();
  m->Unapply();
  EXPECT_EQ(dev->stageStates, (std::vector<StateCall>{{0, D3DTSS_TEXCOORDINDEX, 1}}));
  RE_SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
}

// A material freed and a new one made right after (the allocator tends to hand out the
// same address again) is a new material: it sends its states.
TEST_F(AppliedMaterialTest, AMaterialMadeAfterAFreedAppliedOneSendsItsStates) {
  auto* first = new MaterialClass;
  first->SetTechnique(30);
  first->SetStageTexture(0, a);
  first->Apply();
  first->Free();
  MaterialClass* m = Make();  // nothing set: only its construction tells it apart
  dev->Reset();
  m->Apply();
  EXPECT_TRUE(DeviceHolds(dev->Real(), m));
  EXPECT_EQ(dev->Count("SetMaterial"), 1);
}

// A material without a texture sends no filters: there is nothing to filter. A textured
// material drawn after it still finds its own filters on the device, whatever the one
// without a texture would have asked for.
TEST_F(AppliedMaterialTest, FiltersGoOnlyWithATextureAndATexturedStageKeepsItsOwn) {
  MaterialClass* point = Textured(30, a);
  point->GetTextureProp(0)->SetFilters(D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_NONE);
  point->GetTextureProp(0)->SetMipBias(0.25f);
  MaterialClass* linear = Textured(30, b);
  MaterialClass* bare = Make();
  bare->SetTechnique(10);
  bare->SetColors(0xFF808080, 0xFFFFFFFF, 0xFF404040, 0, 1.0f);
  for (size_t i = 0; i < bare->StageCount(); ++i) {
    bare->GetTextureProp(i)->SetFilters(D3DTEXF_ANISOTROPIC, D3DTEXF_POINT, D3DTEXF_POINT);
    bare->GetTextureProp(i)->SetMipBias(2.0f);
  }
  struct Case {
    const char* name;
    MaterialClass* before;
    MaterialClass* after;
  };
  const Case cases[] = {{"point, none, point", point, point},
                        {"point, none, linear", point, linear},
                        {"linear, none, point", linear, point},
                        {"linear, none, linear", linear, linear}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.before->Apply();
    ASSERT_TRUE(DeviceHolds(dev->Real(), c.before));
    dev->Reset();
    bare->Apply();
    EXPECT_TRUE(DeviceHolds(dev->Real(), bare));
    EXPECT_TRUE(dev->samplerStates.empty()) << dev->samplerStates.size() << " sampler states sent";
    c.after->Apply();
    EXPECT_TRUE(DeviceHolds(dev->Real(), c.after));
  }
}

}  // namespace
