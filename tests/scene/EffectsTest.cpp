// Effect templates from the "fx" table, particles, their pool and colour controller, and
// dynamic positions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/CoreHelpers.h"
#include "core/LuaAdapter.h"
#include "core/LuaMachine.h"
#include "core/ObjectIds.h"
#include "core/Paths.h"
#include "physics/BaseAIUnit.h"
#include "physics/PhVector.h"
#include "platform/d3dx/d3dxmath.h"
#include "scene/BRUMan.h"
#include "scene/DynamicPosition.h"
#include "scene/FXBase.h"
#include "scene/FXParticle.h"
#include "scene/RenderOps.h"
#include "scene/SpritesRendererDR.h"
#include "SceneTestSupport.h"
#include "support/TempDir.h"

namespace {

using scenetest::SceneTest;

void PlaceAndDrawAt(TBaseRenderUnit* u, const D3DVECTOR& at) { scenetest::PlaceAndDraw(u, at); }

using scenetest::kScriptHelpers;

// Gives each test its own Lua state and an empty ini table on top of the shared scene. Tests fill
// the Lua table fx, call Load, then look at FXTemplates, at the hex fields written back into fx
// and at the message boxes caught in sink.
class EffectsTest : public SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    LuaMachine = new TLuaMachine();
    LuaMachine->Init();
    LuaMachine->RunCommand(kScriptHelpers);
    LuaMachine->RunCommand("ini = {}");
  }
  void TearDown() override {
    // The order matters: templates and scene units are let go first, then the unit manager with
    // its particle pool, and only then does Process run the destructions that are still queued.
    // The Lua machine goes last, so it exists while everything above is torn down.
    scenetest::FreeEffectTemplates();
    SceneTest::TearDown();
    FreeBRUMan();
    EODestroyManager().Process();
    delete LuaMachine;
    LuaMachine = nullptr;
  }
  // Every entry lists its sounds, as the effect files do.
  static void Load() {
    // Lua raises an error when a field is set on a number or a string, so this helper needs every
    // entry of fx to be a table. The test with malformed entries calls LoadFXTemplates directly
    // for that reason.
    LuaMachine->RunCommand("for _, e in pairs(fx) do e.sounds = e.sounds or {} end");
    LoadFXTemplates();
  }
  std::vector<std::string> TemplateNames() const {
    std::vector<std::string> names;
    if (FXTemplates)
      for (TBaseRenderUnit* t : *FXTemplates) names.push_back(t->GetName());
    return names;
  }
  // The template fx[id].hex names, or nullptr.
  static TBaseRenderUnit* ByHex(const std::string& id) {
    // The loader writes the identifier of the template it made into the entry, and this reads it
    // back through Lua. An entry that was skipped has no hex field, the text does not parse, and
    // the caller gets nullptr. LuaQuote lets ids with quotes or dashes work as keys.
    uint32_t n = 0;
    if (!ObjectIds::ParseId(script_GetVar("fx[" + LuaQuote(id) + "].hex"), n)) return nullptr;
    return FindById<TBaseRenderUnit>(n);
  }
  static std::vector<std::string> SoundNames(TBaseRenderUnit* t) {
    std::vector<std::string> names;
    // The cast gives null both for a null unit and for one that is no effect, so either yields an
    // empty list just as an effect without sounds does.
    if (auto* fx = dynamic_cast<FXBaseClass*>(t))
      if (fx->Sounds())
        for (const FXSoundEntry& e : *fx->Sounds()) names.push_back(e.name);
    return names;
  }
  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const auto& box : sink.boxes) texts.push_back(box.text);
    return texts;
  }
};

// ---------------------------------------------------------------- loader

TEST_F(EffectsTest, LoaderMakesParticlesFirstSkipsUnknownTypesAndWritesIdentifiers) {
  LuaMachine->RunCommand(R"(
    fx = {}
    fx.a_first = { type = "no_such_kind", id = "a_first" }
    fx.b_alpha = { type = "particle_alpha", id = "b_alpha" }
    fx.c_plain = { type = "particle", id = "c_plain" }
  )");
  Load();
  // By key, b_alpha comes before c_plain, but the plain particle type is loaded first. The unknown
  // kind leaves no template and no hex field, and the empty sink further down shows that it is
  // passed over without a message.
  EXPECT_EQ(TemplateNames(), (std::vector<std::string>{"c_plain", "b_alpha"}));
  EXPECT_EQ(script_GetVar("fx.a_first.hex"), "");
  TBaseRenderUnit* plain = ByHex("c_plain");
  TBaseRenderUnit* alpha = ByHex("b_alpha");
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain, (*FXTemplates)[0]);
  EXPECT_EQ(alpha, (*FXTemplates)[1]);
  EXPECT_EQ(static_cast<FXParticleClass*>(plain)->GetMaterialType(), 1);
  EXPECT_EQ(static_cast<FXParticleClass*>(alpha)->GetMaterialType(), 4);
  EXPECT_TRUE(sink.boxes.empty());

  // A second load appends: lookups keep the first, the identifier names the second.
  Load();
  EXPECT_EQ(TemplateNames(), (std::vector<std::string>{"c_plain", "b_alpha", "c_plain", "b_alpha"}));
  EXPECT_EQ(TBaseRenderUnit::FindFXTemplate("c_plain", nullptr), plain);
  // After two loads the table holds c_plain at indexes 0 and 2. The hex field was overwritten by
  // the later load, so a lookup by name and a lookup by hex now give different units.
  EXPECT_EQ(ByHex("c_plain"), (*FXTemplates)[2]);
}

TEST_F(EffectsTest, TheDemoEffectsLoadWithTheirFramesAndController) {
  // DataPath is a global that other tests read too. It is put back right after loading, before the
  // first assertion, so a failed ASSERT that leaves the test early cannot leave the demo path
  // behind.
  const std::string savedData = DataPath;
  DataPath = std::string(VANTREL_DEMO_DATA) + "/";
  LuaMachine->RunCommand("dofile(" + LuaQuote(std::string(VANTREL_SOURCE_DIR) + "/data/fx/fx.lua") + ")");
  LoadFXTemplates();
  DataPath = savedData;
  EXPECT_TRUE(sink.boxes.empty()) << (sink.boxes.empty() ? "" : sink.boxes[0].text);
  for (const char* id : {"fx_simple_lamp", "fx_flare", "particle_alpha", "fx_testsphere"})
    EXPECT_NE(ByHex(id), nullptr) << id;
  auto* flare = static_cast<FXParticleClass*>(ByHex("fx_flare"));
  ASSERT_NE(flare, nullptr);
  ASSERT_NE(flare->Frames(), nullptr) << "the generated frames are found";
  EXPECT_EQ(flare->Frames()->size(), 8u);
  auto* puff = static_cast<FXParticleClass*>(ByHex("particle_alpha"));
  ASSERT_NE(puff, nullptr);
  EXPECT_EQ(puff->GetMaterialType(), 4);
  EXPECT_NE(puff->ColorController(), nullptr);
}

TEST_F(EffectsTest, IdsWithDashesAndQuotesNameTheirOwnEntryAndRunNoCode) {
  // The second key is built to close the string in fx["..."] and go on with assignments. Pasted
  // into Lua text without quoting it would set pwned to 1, so an empty pwned at the end shows that
  // the key stayed plain data.
  LuaMachine->RunCommand(R"(
    fx = {}
    fx["with-dash"] = { type = "particle", id = "with-dash" }
    fx['q"]=1 pwned=1 x=["'] = { type = "particle", id = 'q"]=1 pwned=1 x=["' }
  )");
  Load();
  // GoogleTest evaluates the streamed text only when the check fails, and then there is at least
  // one box, so index 0 exists.
  EXPECT_TRUE(sink.boxes.empty()) << sink.boxes[0].text;
  EXPECT_EQ(FXTemplates->size(), 2u);
  EXPECT_NE(ByHex("with-dash"), nullptr);
  EXPECT_NE(ByHex("q\"]=1 pwned=1 x=[\""), nullptr);
  EXPECT_EQ(script_GetVar("pwned"), "");
}

TEST_F(EffectsTest, AnEntryWhoseIdDiffersIsReported) {
  LuaMachine->RunCommand(R"(fx = { key = { type = "particle", id = "other" } })");
  Load();
  EXPECT_EQ(Texts(), std::vector<std::string>{"FXE int err: fx[\"key\"].id <> key (it is \"other\")"});
}

TEST_F(EffectsTest, SoundsMarkedForThePlayerWinAndAnEmptyIdEndsTheList) {
  LuaMachine->RunCommand(R"(
    fx = {}
    fx.s1 = { type = "particle", id = "s1" }
    fx.s2 = { type = "particle", id = "s2", player = "1" }
    fx.s3 = { type = "particle", id = "s3" }
    fx.marked = { type = "particle", id = "marked", sounds = { { id = "s1" }, { id = "s2" } } }
    fx.unmarked = { type = "particle", id = "unmarked", sounds = { { id = "s1" }, { id = "s3" } } }
    fx.gap = { type = "particle", id = "gap", sounds = { { id = "s1" }, {}, { id = "s3" } } }
  )");
  Load();
  // One listed sound with the player mark pushes out the unmarked ones: s1 and s2 give just s2.
  // With no mark in the list, s1 and s3 both stay. In gap the second item has no id, so reading
  // stops there and s3 is never reached.
  EXPECT_EQ(SoundNames(ByHex("marked")), std::vector<std::string>{"s2"});
  EXPECT_EQ(SoundNames(ByHex("unmarked")), (std::vector<std::string>{"s1", "s3"}));
  EXPECT_EQ(SoundNames(ByHex("gap")), std::vector<std::string>{"s1"});

  // The sounds are copies of their templates under the parent, linked with it.
  TBaseRenderUnit* parent = Make(nullptr, "parent");
  auto* marked = static_cast<FXBaseClass*>(ByHex("marked"));
  FXDescrStruct record;
  // The record must not be null: the later call with nullptr ends in a message box. With a record,
  // the one sound left in marked becomes one child of parent.
  marked->SpawnSounds(parent, &record);
  ASSERT_EQ(parent->ChildCount(), 1);
  TBaseRenderUnit* sound = (*parent->Children())[0];
  EXPECT_EQ(sound->GetTemplate(), ByHex("s2"));
  // Both directions are checked, because the parent has to hear of the sound's end as well as the
  // sound of the parent's.
  EXPECT_TRUE(parent->IsSubscriber(sound) && sound->IsSubscriber(parent));
  marked->SpawnSounds(parent, nullptr);
  EXPECT_EQ(Texts(), std::vector<std::string>{"FXBaseClass.SpawnSounds: _pdesc=nil"});
}

TEST_F(EffectsTest, PoorEffectsLoadWithoutSounds) {
  // The switch is an entry of the game's ini table, not a Lua table: loading asks the
  // table, and the scripts see no error.
  MeshEntryAccess access;
  // Answers "1" for poorfx and an empty string for any other name, so just this switch is on.
  access.iniParam = [](const std::string& name) { return name == "poorfx" ? std::string("1") : std::string(); };
  SetMeshEntryAccess(access);
  LuaMachine->RunCommand(R"(
    ini = nil
    fx = { s1 = { type = "particle", id = "s1" },
           p = { type = "particle", id = "p", sounds = { { id = "s1" } } } }
  )");
  testing::internal::CaptureStderr();
  Load();
  const std::string said = testing::internal::GetCapturedStderr();
  // The access functions are global, so the default set is restored before the checks and later
  // tests do not load under the poor setting.
  SetMeshEntryAccess(MeshEntryAccess());
  EXPECT_TRUE(SoundNames(ByHex("p")).empty());
  EXPECT_EQ(said.find("ini"), std::string::npos) << said;
}

TEST_F(EffectsTest, CopiesShareSoundsAndTextureOfTheirTemplate) {
  LuaMachine->RunCommand(R"(
    fx = { s1 = { type = "particle", id = "s1" },
           p = { type = "particle", id = "p", sounds = { { id = "s1" } } } }
  )");
  Load();
  auto* templ = static_cast<FXBaseClass*>(ByHex("p"));
  // A made-up address that this test compares but does not dereference. It stands for a texture
  // without needing a device.
  auto* texture = reinterpret_cast<ITeskTexture*>(0x10);
  templ->SetTextureObject(texture);
  TBaseRenderUnit* parent = Make(nullptr, "parent");
  auto* copy = static_cast<FXBaseClass*>(parent->SpawnCopy(templ, nullptr));
  // Pointer equality, not equal contents: the copy uses the very list of its template, so a change
  // to that list would show in both.
  EXPECT_EQ(copy->Sounds(), templ->Sounds());
  EXPECT_EQ(copy->GetTexture(), texture);
  // Clearing the texture on the copy must leave the template's pointer alone. The two share the
  // texture object, but each holds its own reference to it.
  copy->SetTextureObject(nullptr);
  EXPECT_EQ(templ->GetTexture(), texture);
  // With a life of 4 and a second argument of 1 the fraction is 1 / 4 = 0.25.
  EXPECT_FLOAT_EQ(FXBaseClass::LifeFraction(4, 1), 0.25f);
}

// ---------------------------------------------------------------- particles

FXParticleClass* Particle(TBaseRenderUnit* parent) {
  // Particles come from the manager's shared pool. A test that passes no parent has to end the
  // particle itself with DiscardBRU, since no child list will clean it up.
  return static_cast<FXParticleClass*>(BRUMan().CreateParticle(parent));
}

TEST_F(EffectsTest, ParticleColoursSizesMotionAndLife) {
  FXParticleClass* p = Particle(nullptr);
  // Equal colours fade R, G and B, scaled by the end alpha: half brightness at birth.
  p->SetColor(0x80FFFFFF);
  p->SetEndColor(0x80FFFFFF);
  p->SetLife(2);
  // Life is in seconds and Update takes milliseconds. At age 0 the channels are 255 scaled by 0x80
  // / 255, which is 0x80. After 1000 ms, half of the 2 seconds is left and they fall to 0x40. The
  // resulting alpha is full in both cases.
  p->Update(0);
  EXPECT_EQ(p->GetColor(), 0xFF808080u);
  p->Update(1000);
  EXPECT_EQ(p->GetColor(), 0xFF404040u);

  // Different colours interpolate from start to end.
  p->SetColor(0xFF000000);
  p->SetEndColor(0xFFFF0000);
  p->SetLife(1);
  // SetLife starts the life over, so 500 ms of a 1 second life is exactly the midpoint, whatever
  // updates went before.
  p->Update(500);
  EXPECT_EQ(p->GetColor(), LerpColor(0xFF000000, 0xFFFF0000, 0.5f));

  // Sizes: equal factors keep the spawn size; 1 to 3 grows from 1x to 3x.
  p->SetSize(2);
  p->SetSizes(2, 2);
  p->SetLife(1);
  p->Update(500);
  EXPECT_FLOAT_EQ(p->GetSize(), 2);
  // The factors multiply the spawn size, which stays 2. At half life the factor between 1 and 3 is
  // 2, so the size is 2 * 2 = 4.
  p->SetSizes(1, 3);
  p->SetLife(1);
  p->Update(500);
  EXPECT_FLOAT_EQ(p->GetSize(), 4);

  // Drag 50 halves the speed in about 1.4 s of 20 ms steps.
  p->SetLife(100);
  p->SetVelocity({10, 0, 0});
  p->SetDrag(50);
  for (int i = 0; i < 70; ++i) p->Update(20);
  // For scale, losing one percent in each 20 ms step leaves 10 * 0.99^70, about 4.95, which lies
  // inside the tolerance.
  EXPECT_NEAR(p->Velocity().x, 5.0f, 0.1f);
  EXPECT_GT(p->Position().x, 0);

  // A life reaching exactly 0 ends in that update.
  p->SetLife(0.5f);
  p->Update(500);
  EXPECT_TRUE(p->_Is(BRU_KILLED));
  // The final update also clears the colour to 0, so a particle that has just died has nothing
  // left to show.
  EXPECT_EQ(p->GetColor(), 0u);
  p->DiscardBRU();
}

TEST_F(EffectsTest, FramesCountUpFromTheFirstFileAndDriveTheColour) {
  TempDir dir;
  const std::string savedData = DataPath;
  DataPath = dir.str() + "/";
  std::filesystem::create_directories(dir.str() + "/textures/fx");
  // Twelve files, numbered 0000 to 0011. Their content is a single letter, which is enough because
  // loading frames only has to find the files by name here.
  for (int i = 0; i < 12; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "smoke%04d.dds", i);
    std::ofstream(dir.str() + "/textures/fx/" + name) << "x";
  }
  FXParticleClass* p = Particle(nullptr);
  // The name has backslashes while the directory was made with forward slashes; both have to lead
  // to the same files.
  p->LoadFrames("textures\\fx\\smoke0000.dds");
  ASSERT_NE(p->Frames(), nullptr);
  EXPECT_EQ(p->Frames()->size(), 12u);
  // From the first frame, black, at birth to the last, full colour, at death.
  p->SetColor(0xFFFFFFFF);
  p->SetLife(1);
  p->Update(0);
  EXPECT_EQ(p->FrameIndex(), 0);
  EXPECT_EQ(p->GetColor(), 0xFF000000u);
  // One millisecond short of the end, because a life that reaches 0 kills the particle and clears
  // its colour. The index runs from 0, so 11 is the last of the 12 frames.
  p->Update(999);
  EXPECT_EQ(p->FrameIndex(), 11);

  FXParticleClass* none = Particle(nullptr);
  none->LoadFrames("textures/fx/other0000.dds");
  EXPECT_EQ(none->Frames(), nullptr);
  // The fourth character from the end must be the dot before a three-letter extension. In nodot
  // that place holds an o, so the name is reported. The missing file above it is not an error: it
  // leaves the frames null without a message.
  none->LoadFrames("nodot");
  EXPECT_EQ(Texts(), std::vector<std::string>{"length(str)-3]<>\".\": nodot"});
  DataPath = savedData;
  p->DiscardBRU();
  none->DiscardBRU();
}

// A particle drawn whatever the environment says, so that its own rules show.
class AlwaysDrawnParticle : public FXParticleClass {
 public:
  // Replaces the usual visibility test: the particle is hidden only in the opaque pass or once
  // killed. Whatever else keeps it from the renderer in these tests must then come from the rules
  // applied while rendering.
  bool IsHiddenInPass(int32_t pass) override { return pass == BRU_PASS_OPAQUE || _Is(BRU_KILLED); }

 protected:
  // CreateUnit is a member of TBaseRenderUnit and calls the protected constructor, so the base
  // must be a friend.
  friend class TBaseRenderUnit;
  AlwaysDrawnParticle() = default;
};

TEST_F(EffectsTest, InvisibleParticlesAreNotHandedToTheRenderer) {
  struct Case {
    int32_t type;
    D3DCOLOR color;
    bool drawn;
  };
  // Type 4 is judged by alpha and type 1 by its colour channels. White with alpha 0 is dropped for
  // type 4, and black with full alpha is dropped for type 1. A single step above zero in the
  // channel that counts is enough to be drawn.
  const Case cases[] = {{4, 0x00FFFFFF, false}, {1, 0xFF000000, false}, {4, 0x01000000, true}, {1, 0x00000001, true}};
  for (const Case& c : cases) {
    auto* p = TBaseRenderUnit::CreateUnit<AlwaysDrawnParticle>(TEngine);
    TEngine->AddChild(p);
    p->SetMaterialType(c.type);
    p->SetColor(c.color);
    p->SetPosition({0, 0, 10});  // in front of the camera
    p->RenderInList(0, BRU_PASS_BLENDED);
    auto* ops = static_cast<RenderOpsClass*>(TEngine->GetRenderOps()->GetSelf());
    // The depth-sorted renderer may not exist while no sprite has been handed over, so a null
    // pointer counts as zero clients.
    const int32_t count =
        ops->DepthSorted() ? static_cast<SpritesRendererDRClass*>(ops->DepthSorted()->GetSelf())->ClientCount() : 0;
    EXPECT_EQ(count, c.drawn ? 1 : 0) << c.type << " " << std::hex << c.color;
    // Emptied after each case, so that the count in the next one starts from zero again.
    ops->ClearAll();
    p->Kill();
  }
  // The particles and the renderers go with the frame-end cleanup.
  for (TBaseRenderUnit* child : *TEngine->Children()) child->Kill();
  TEngine->CleanAndRemoveZeroElementsFromChildsBRUList();
  EODestroyManager().Process();
}

TEST_F(EffectsTest, OnlyParticlesInTheViewReachTheRendererAndTheFrameForgetsThem) {
  // The camera sits at the origin with a 60 degree view, looking along +z, then along -z.
  struct Case {
    D3DVECTOR at;
    bool ahead, behind;
  };
  // A half angle of 30 degrees reaches about 5.8 units at depth 10, so (3, 2) is inside while 20
  // and 100 are well outside. The case at 5000 shows that distance alone does not drop a particle.
  const Case cases[] = {{{0, 0, 10}, true, false},    {{0, 0, 5000}, true, false}, {{0, 0, -10}, false, true},
                        {{100, 0, 10}, false, false}, {{0, -20, 10}, false, false}, {{3, 2, 10}, true, false}};
  auto* ops = static_cast<RenderOpsClass*>(TEngine->GetRenderOps()->GetSelf());
  // Looks the renderer up on each call, since it can appear between two counts.
  auto count = [&] {
    return ops->DepthSorted() ? static_cast<SpritesRendererDRClass*>(ops->DepthSorted()->GetSelf())->ClientCount() : 0;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.at.x << " " << c.at.y << " " << c.at.z);
    auto* p = TBaseRenderUnit::CreateUnit<AlwaysDrawnParticle>(TEngine);
    TEngine->AddChild(p);
    p->SetViewportID(viewport);
    p->SetColor(0xFFFFFFFF);
    p->SetPosition(c.at);
    p->RenderInList(0, BRU_PASS_BLENDED);
    EXPECT_EQ(count(), c.ahead ? 1 : 0);
    // The particle stays put and is not cleared between the two passes, so the second count is the
    // sum of both views. A result kept from the first camera would give the wrong sum for the
    // particle behind it.
    Look({0, 0, 0}, {0, 0, -1});
    p->RenderInList(0, BRU_PASS_BLENDED);
    EXPECT_EQ(count(), (c.ahead ? 1 : 0) + (c.behind ? 1 : 0)) << "the moved camera's view decides";
    // The camera is turned back before the frame is rendered, so the next case again starts with
    // the view along +z.
    Look({0, 0, 0}, {0, 0, 1});
    // The frame hands the sprites to their renderers and forgets them, drawn or not.
    TEngine->Render();
    EXPECT_EQ(count(), 0);
    p->Kill();
  }
  for (TBaseRenderUnit* child : *TEngine->Children()) child->Kill();
  TEngine->CleanAndRemoveZeroElementsFromChildsBRUList();
  EODestroyManager().Process();
  EXPECT_TRUE(sink.boxes.empty());
}

TEST_F(EffectsTest, AParticleFacesTheCameraAsAnyUnitWould) {
  // Under turned and unevenly scaled parents, seen by a turned camera, the particle's
  // camera-facing matrix is the general rule's; so is it under a flat parent.
  Look({3, 4, -5}, {1, 0, 8});
  struct Case {
    D3DVECTOR axis;
    float angle;
    D3DVECTOR scale;
  };
  // The first case is the identity, the next two turn the parent and stretch it unevenly. The last
  // has a y scale of 0, so its matrix has determinant 0 and no inverse, and the facing rule must
  // cope with that. The axis (1, 2, 3) need not be unit length, because D3DX normalises it.
  const Case cases[] = {{{0, 1, 0}, 0.0f, {1, 1, 1}},
                        {{0, 1, 0}, 0.7f, {2, 0.5f, 3}},
                        {{1, 2, 3}, -1.9f, {0.1f, 4, 1}},
                        {{0, 0, 1}, 0.3f, {1, 0, 1}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.angle);
    TBaseRenderUnit* parent = Make(nullptr, "emitter");
    D3DMATRIX scale, turn, local;
    D3DXMatrixScaling(&scale, c.scale.x, c.scale.y, c.scale.z);
    D3DXMatrixRotationAxis(&turn, &c.axis, c.angle);
    // D3DX uses row vectors, so the left matrix acts first: the unit is scaled along its own axes
    // and then turned. The translation sits in the fourth row and is filled in afterwards.
    D3DXMatrixMultiply(&local, &scale, &turn);
    local._41 = 7;
    local._42 = -2;
    local._43 = 30;
    parent->SetLocalMatrix(local);
    // Brings the parent's world matrix up to date before the particle under it is rendered.
    parent->SmartTransform(nullptr);
    auto* p = TBaseRenderUnit::CreateUnit<AlwaysDrawnParticle>(parent);
    parent->AddChild(p);
    p->SetViewportID(viewport);
    // The particle's own matrix may scale it too (a mesh particle's, say).
    p->SetLocalMatrix(local);
    p->SetPosition({1, 2, 3});
    p->SetColor(0xFFFFFFFF);
    p->RenderInList(0, BRU_PASS_BLENDED);
    // Taken by value, so the next call cannot change it through a shared matrix before the two are
    // compared.
    const D3DMATRIX fast = p->CalcBillboardMatrix();
    // The qualified name skips the virtual override and runs the base rule on the same particle
    // with the same parents and camera.
    const D3DMATRIX general = p->TBaseRenderUnit::CalcBillboardMatrix();
    for (int r = 0; r < 4; ++r)
      for (int k = 0; k < 4; ++k) EXPECT_NEAR(fast.m[r][k], general.m[r][k], 1e-4f) << r << " " << k;
    // Addresses are compared: both calls must return the same stored matrix, not two equal ones.
    EXPECT_EQ(&p->GetMatrix(), &p->CalcBillboardMatrix()) << "the sprite's matrix";
  }
  // The sprites queued in the loop belong to these particles, so the queues are emptied before the
  // fixture takes the units down.
  TEngine->GetRenderOps()->ClearAll();
}

TEST_F(EffectsTest, CameraDistanceFadesAParticleNearTheCamera) {
  FXParticleClass* p = Particle(nullptr);
  p->SetViewportID(viewport);
  p->SetSize(10);
  p->SetColor(0xFFFFFFFF);
  IEngineObject* copy = nullptr;
  auto* controller = new FXCameraDistColorController(static_cast<TBaseRenderUnit*>(p), 2);
  struct Case {
    float distance;
    D3DCOLOR color;
  };
  // Size 10 and factor 2 put the start of the fade at distance 20, and full colour is reached at
  // 30. Distance 25 is therefore (25 - 20) / 10 = 0.5. The black cases come first: the colour has
  // to return from 0, so an update must work from the colour that was set and not from its own
  // last result.
  for (const Case& c : {Case{20, 0}, Case{15, 0}, Case{25, LerpColor(0, 0xFFFFFFFF, 0.5f)}, Case{30, 0xFFFFFFFF},
                        Case{50, 0xFFFFFFFF}}) {
    p->SetPosition({0, 0, c.distance});
    // Carries the new position into the world matrix before the controller measures the distance.
    // The qualified call uses the base rule for it.
    p->TBaseRenderUnit::SmartTransform(nullptr);
    controller->Update();
    EXPECT_EQ(p->GetColor(), c.color) << c.distance;
  }
  // The new controller comes back through the second argument, which starts as null so that the
  // next check can tell whether it was filled.
  controller->CreateCopy(static_cast<TBaseRenderUnit*>(p), copy);
  ASSERT_NE(copy, nullptr);
  EXPECT_FLOAT_EQ(static_cast<FXCameraDistColorController*>(copy->GetSelf())->Factor(), 2);
  // Both end with their particle's life.
  p->DiscardBRU();
  EODestroyManager().Process();
}

// ---------------------------------------------------------------- pool

TEST_F(EffectsTest, PoolGrowsByItsStepAndARecycledUnitStartsFresh) {
  LuaMachine->RunCommand(R"(fx = { p = { type = "particle", id = "p", ColorController = "CameraDist",
                                          CameraDistFactor = "2", StartSize = "1", EndSize = "3" } })");
  Load();
  auto* templ = static_cast<FXParticleClass*>(ByHex("p"));
  ASSERT_NE(templ, nullptr);
  ASSERT_NE(templ->ColorController(), nullptr);
  ObjManagerClass* pool = BRUMan().Particles()->Manager();
  EXPECT_EQ(pool->GetName(), "BRUMan.particles");
  EXPECT_EQ(pool->GetLimit(), 2000);
  TBaseRenderUnit* parent = Make(nullptr, "parent");
  std::vector<TBaseRenderUnit*> copies;
  for (int i = 0; i < 2000; ++i) copies.push_back(parent->SpawnCopy(templ, nullptr));
  // The template and 2000 copies need 2001 slots, one more than the first 2000, so the pool grows
  // once by 500.
  EXPECT_EQ(pool->GetLimit(), 2500);
  EXPECT_EQ(pool->GetCount(), 2001);  // the template holds one slot too

  // A copy's controller is its own, on the copy.
  auto* first = static_cast<FXParticleClass*>(copies[0]);
  ASSERT_NE(first->ColorController(), nullptr);
  EXPECT_NE(first->ColorController(), templ->ColorController());
  // Compared through GetSelf, because an interface pointer to an object need not have the same
  // address as the object itself.
  EXPECT_EQ(static_cast<ClamClass*>(first->ColorController()->GetSelf())->Carrier()->GetSelf(), first);

  // A listener of the old life hears its end; the next life starts from nothing.
  TBaseRenderUnit* listener = Make(nullptr, "listener");
  // Leaves the old life with a listener and a child, two things that would show up in the next one
  // if recycling did not drop them.
  first->Link(listener);
  Make(first, "child");
  for (TBaseRenderUnit* c : copies) c->Kill();
  // Kill only marks the copies. This call takes them out of the parent's list, and Process then
  // completes their destruction and returns the slots. The template keeps its own, hence the count
  // of 1.
  parent->CleanAndRemoveZeroElementsFromChildsBRUList();
  EODestroyManager().Process();
  EXPECT_EQ(pool->GetCount(), 1);
  EXPECT_FALSE(listener->IsSubscriber(first));
  // The second round takes a particle that ended through DiscardBRU instead of the queue, so both
  // ways of returning a slot are covered.
  for (int life = 0; life < 2; ++life) {
    auto* again = Particle(nullptr);
    EXPECT_EQ(again->ChildCount(), 0);
    EXPECT_TRUE(again->Subscribers().empty());
    EXPECT_EQ(again->GetTemplate(), nullptr);
    EXPECT_EQ(again->ColorController(), nullptr);
    EXPECT_EQ(again->Frames(), nullptr);
    EXPECT_EQ(again->Flags(), BRU_VISIBLE | BRU_FX | BRU_BLENDED | BRU_PARTICLE);
    EXPECT_FLOAT_EQ(again->LifeLeft(), 9999999.0f);
    again->DiscardBRU();
  }
  // No Process call was needed here: DiscardBRU gives the slot back at once.
  EXPECT_EQ(pool->GetCount(), 1);
  EXPECT_TRUE(sink.boxes.empty()) << sink.boxes[0].text;
}

// ---------------------------------------------------------------- dynamic positions

// An owner that counts the messages it gets.
class Listener : public TEngineObject {
 public:
  // Counts just the lost-target message and passes every message on, so the base class still does
  // its own handling.
  void Message(IEngineObject* sender, int32_t code, intptr_t param) override {
    if (code == EM_DYNAMIC_TARGET_LOST) ++lost;
    TEngineObject::Message(sender, code, param);
  }
  int lost = 0;
};

TEST_F(EffectsTest, PositionsFollowAHelperAndRememberTheLastPlace) {
  TBaseRenderUnit* ship = Make(nullptr, "ship");
  ship->AddHelper("gun", {1, 2, 3});
  TBaseRenderUnit* helper = nullptr;
  ASSERT_TRUE(ship->GetHelper("gun", helper));
  auto* owner = new Listener();
  auto* position = DynamicPositionClass::Create(owner, "gun", ship);
  D3DVECTOR v{};
  // With a helper name the place is that of the helper, not of the ship.
  EXPECT_TRUE(position->GetPosition(v));
  EXPECT_EQ(v.x, helper->GetPosition().x);
  EXPECT_EQ(v.z, helper->GetPosition().z);

  // No physics unit: zero velocity and direction (1, 0, 0), both false.
  EXPECT_FALSE(position->GetVelocity(v));
  IPhVector* vector = nullptr;
  EXPECT_FALSE(position->GetVelocityVector(vector)) << "a unit without a physics unit has no velocity vector";
  EXPECT_EQ(vector, nullptr);
  EXPECT_EQ(v.x + v.y + v.z, 0);
  EXPECT_FALSE(position->GetDirection(v));
  EXPECT_EQ(v.x, 1);

  // A copy follows the same helper and ends with its own owner.
  auto* owner2 = new Listener();
  IEngineObject* copy = nullptr;
  position->CreateCopy(owner2, copy);
  owner2->Free();
  // Free marks the copy as released straight away, but the object can still be asked until Process
  // runs. That is why this check stands before it and nothing touches the copy afterwards.
  EXPECT_TRUE(copy->GetSelf()->IsReleased());
  EODestroyManager().Process();
  EXPECT_FALSE(position->IsReleased());

  owner->Free();
  EXPECT_TRUE(position->IsReleased());
  EODestroyManager().Process();

  // The followed unit goes: code 6 once, then the last place with false.
  TBaseRenderUnit* target = TBaseRenderUnit::CreateUnit<TBaseRenderUnit>(nullptr);
  PlaceAndDrawAt(target, {4, 5, 6});
  auto* follower = new Listener();
  // An empty helper name follows the unit itself.
  auto* trailing = DynamicPositionClass::Create(follower, "", target);
  target->Free();
  EXPECT_EQ(follower->lost, 1);
  // The return value says whether the place is current, and v is filled either way. Its y was 0
  // from the direction above, so 5 shows that the remembered place was written.
  EXPECT_FALSE(trailing->GetPosition(v));
  EXPECT_EQ(v.y, 5);
  EXPECT_FALSE(trailing->GetPosition(v));
  // Asking for the place again does not repeat the message: the owner hears of the loss once, when
  // the target is freed.
  EXPECT_EQ(follower->lost, 1);
  follower->Free();
  EODestroyManager().Process();

  // A helper name without a unit, or an unknown helper, is reported.
  auto* owner3 = new Listener();
  DynamicPositionClass::Create(owner3, "gun", nullptr);
  DynamicPositionClass::Create(owner3, "nope", ship);
  EXPECT_EQ(Texts().size(), 2u);
  EXPECT_EQ(Texts()[0], "DynamicPositionClass.Init: bru=nil)");
  owner3->Free();
  EODestroyManager().Process();
}

// An owner that cannot take a subscriber, and a unit whose place cannot be read: a fault
// in the set-up of a position.
class RefusingOwner : public TEngineObject {
 public:
  // Throws while the position is being linked to its owner, which is an early step of Init.
  void AddSubscriber(IEngineObject*) override { throw std::runtime_error("refused"); }
};

class UnplacedUnit : public TBaseRenderUnit {
 public:
  // Lets linking succeed and throws later, when Init reads the unit's place.
  D3DVECTOR GetPosition() const override { throw std::runtime_error("no place"); }

 protected:
  friend class TBaseRenderUnit;
  UnplacedUnit() = default;
};

TEST_F(EffectsTest, AFaultInSettingUpAPositionIsReportedWithItsStep) {
  struct Case {
    bool refusingOwner;
    bool targetPoint;
    const char* message;
  };
  // The plain position names the step that failed: LINK for the owner, STAGE3 for the unit. The
  // target variant has one message for both faults.
  const Case cases[] = {{true, false, "DynamicPositionClass.Init: LINK av"},
                        {false, false, "DynamicPositionClass.Init: STAGE3 av"},
                        {true, true, "DynamicTargetPositionClass.Init: av"},
                        {false, true, "DynamicTargetPositionClass.Init: av"}};
  for (const Case& c : cases) {
    sink.boxes.clear();
    // The casts give both branches of the conditional the same type, which C++ requires here.
    IEngineObject* owner = c.refusingOwner ? static_cast<TEngineObject*>(new RefusingOwner())
                                           : static_cast<TEngineObject*>(new Listener());
    TBaseRenderUnit* unit = c.refusingOwner ? Make(nullptr, "plain") : TBaseRenderUnit::CreateUnit<UnplacedUnit>(nullptr);
    DynamicPositionClass* position = c.targetPoint ? DynamicTargetPositionClass::Create(owner, "", unit)
                                                   : DynamicPositionClass::Create(owner, "", unit);
    ASSERT_FALSE(Texts().empty()) << c.message;
    EXPECT_EQ(Texts()[0], c.message);
    // Create returns an object even after a reported fault, and a refusing owner never took it as
    // a subscriber, so it is freed by hand. It goes before the owner, since freeing an owner also
    // ends the positions linked to it.
    position->Free();
    owner->GetSelf()->Free();
    if (!c.refusingOwner) unit->Free();
    EODestroyManager().Process();
  }
}

TEST_F(EffectsTest, PhysicsVelocityAndDirectionAreRead) {
  TBaseRenderUnit* ship = Make(nullptr, "ship");
  auto* physics = new BaseAIUnitClass();
  physics->SetVelocity({0, 0, 7});
  D3DMATRIX m{};
  m._11 = m._22 = m._33 = m._44 = 1;
  m._31 = 0;
  physics->SetOrientation(m);
  // The link is set in both directions: the ship leads to its physics unit, and the physics unit
  // knows the ship as its owner.
  ship->SetBPU(physics);
  physics->SetOwnerBRU(ship);
  auto* owner = new Listener();
  auto* position = DynamicPositionClass::Create(owner, "", ship);
  D3DVECTOR v{};
  EXPECT_TRUE(position->GetVelocity(v));
  EXPECT_EQ(v.z, 7);
  IPhVector* vector = nullptr;
  EXPECT_TRUE(position->GetVelocityVector(vector));
  // The vector handed out is the physics unit's own interface, not a copy of its values.
  EXPECT_EQ(vector, physics->GetVelocityIntf());
  EXPECT_TRUE(position->GetDirection(v));
  // With the identity as orientation the direction is its third row, (0, 0, 1). The fallback for a
  // unit without physics is (1, 0, 0), so z = 1 shows that the orientation was read.
  EXPECT_EQ(v.z, 1);
  owner->Free();
  EODestroyManager().Process();
}

TEST_F(EffectsTest, TargetWrapperKeepsItsFirstPositionAndFreesIt) {
  TBaseRenderUnit* a = Make(nullptr, "a");
  TBaseRenderUnit* b = Make(nullptr, "b");
  auto* point = new Listener();
  auto* wrapper = new DynamicTargetBRUClass(point);
  IDynamicTargetPosition* first = nullptr;
  IDynamicTargetPosition* second = nullptr;
  EXPECT_TRUE(wrapper->GetIDynamicTargetPositionInterface(first, point, "", a));
  // The wrapper already holds a position, so it returns that one and ignores the unit b passed
  // here. The target read below is still a.
  EXPECT_TRUE(wrapper->GetIDynamicTargetPositionInterface(second, point, "", b));
  EXPECT_EQ(first, second);
  TBaseRenderUnit* target = nullptr;
  EXPECT_TRUE(first->GetTarget(target));
  EXPECT_EQ(target, a);
  // A retarget frees the wrapper: its position leaves the unit's listeners.
  auto listeners = [](TBaseRenderUnit* u) {
    // Skips null entries, which a subscriber list may hold, so the raw size would not do as a
    // count.
    return std::count_if(u->Subscribers().begin(), u->Subscribers().end(), [](IEngineObject* s) { return s; });
  };
  EXPECT_EQ(listeners(a), 1);
  wrapper->Free();
  // The position has left the list as soon as the wrapper is freed, before Process runs.
  EXPECT_EQ(listeners(a), 0);
  point->Free();
  EODestroyManager().Process();
}

}  // namespace

namespace {

// ---------------------------------------------------------------- loader gaps and pool reuse

TEST_F(EffectsTest, EntriesWithoutTheirOwnIdOrNotTablesAreReportedByTheirKey) {
  LuaMachine->RunCommand(R"(
    fx = {}
    fx.a_no_id = { type = "particle", sounds = {} }
    fx.b_other = { type = "particle", id = "c_good", sounds = {} }
    fx.c_good = { type = "particle", id = "c_good", sounds = {} }
    fx.d_number = 5
    fx.e_text = "particle"
    fx.f_jet = { type = "nozzlejet", id = "F_JET", sounds = {} }
  )");
  LoadFXTemplates();
  // The reports come in key order. Lua's pairs promises no order, so this list holds only if the
  // loader orders the keys itself. The comparison of id and key is case-sensitive, as f_jet shows,
  // and an id that names another existing entry, as in b_other, is still an error.
  EXPECT_EQ(Texts(), (std::vector<std::string>{
                         "FXE int err: fx[\"a_no_id\"].id <> a_no_id (it has none)",
                         "FXE int err: fx[\"b_other\"].id <> b_other (it is \"c_good\")",
                         "FXE int err: fx[\"d_number\"] is not a table (it is number)",
                         "FXE int err: fx[\"e_text\"] is not a table (it is string)",
                         "FXE int err: fx[\"f_jet\"].id <> f_jet (it is \"F_JET\")",
                     }));
  // Only the well-formed entry makes a template, once.
  EXPECT_EQ(TemplateNames(), std::vector<std::string>{"c_good"});
}

TEST_F(EffectsTest, ARecycledParticleEqualsANewOneFieldByField) {
  LuaMachine->RunCommand(R"(fx = { p = { type = "particle", id = "p", texture = "fx/glow",
                                          textures = "fx/flare0000.bmp", StartSize = "2", EndSize = "3",
                                          ColorController = "CameraDist", CameraDistFactor = "2" } })");
  Load();
  auto* templ = static_cast<FXParticleClass*>(ByHex("p"));
  ASSERT_NE(templ, nullptr);
  // A template that sets what Init once left alone: end colour, size and depth.
  templ->SetEndColor(0xFF102030);
  templ->SetSize(7);
  templ->SetDepth(123);
  templ->SetMaterialType(4);
  TBaseRenderUnit* parent = Make(nullptr, "parent");
  // The slots the pool made ahead are taken until it grows, so the next one is new.
  ObjManagerClass* pool = BRUMan().Particles()->Manager();
  // The limit changes in the very request that finds no slot left. The loop stops after that one,
  // and the particle taken next comes from the slots just added.
  const int32_t ahead = pool->GetLimit();
  std::vector<FXParticleClass*> taken;
  while (pool->GetLimit() == ahead) taken.push_back(Particle(nullptr));
  FXParticleClass* fresh = Particle(nullptr);
  // The text is taken while the particle is untouched. It is the reference for the recycled one
  // below.
  const auto freshFields = fresh->FieldsAsText();
  for (FXParticleClass* p : taken) p->DiscardBRU();
  fresh->DiscardBRU();

  auto* used = static_cast<FXParticleClass*>(parent->SpawnCopy(templ, nullptr));
  ASSERT_NE(used, nullptr);
  // Changes further fields on top of those copied from the template, and the update and the matrix
  // call alter what is computed in use. Any of it that Init did not reset would show as a
  // difference.
  used->SetDepth(55);
  used->SetVelocity({1, 2, 3});
  used->SetDrag(10);
  used->Update(20);
  used->GetMatrix();
  used->Kill();
  parent->CleanAndRemoveZeroElementsFromChildsBRUList();
  EODestroyManager().Process();
  FXParticleClass* again = Particle(nullptr);
  // The comparison means something only if this is the same slot that was just used, so the
  // pointer is checked first.
  ASSERT_EQ(again, used) << "the pool gives the slot back";
  const auto againFields = again->FieldsAsText();
  // The lists are compared by index below, so unequal lengths have to stop the test here.
  ASSERT_EQ(againFields.size(), freshFields.size());
  for (size_t i = 0; i < freshFields.size(); ++i)
    EXPECT_EQ(againFields[i], freshFields[i]) << freshFields[i].first;
  again->DiscardBRU();
  EXPECT_TRUE(sink.boxes.empty()) << sink.boxes[0].text;
}

}  // namespace
