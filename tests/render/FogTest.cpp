// Fog of a drawable: the entries it writes into its owner's render-state lists after each
// operation, the reading of fog sections of the Lua "mesh" table, and its end with the
// lists it writes into.
#include <gtest/gtest.h>

#include <cstring>

#include "../support/RecordingSink.h"
#include "core/Conversions.h"
#include "lua/LuaFixture.h"
#include "render/RE_DeviceStates.h"
#include "render/RE_Fog.h"

// Entries compared whole (the list type has no comparison of its own).
inline bool operator==(const RenderStateEntry& a, const RenderStateEntry& b) {
  return a.state == b.state && a.value == b.value && a.tag == b.tag;
}

namespace {

DWORD Bits(float f) {
  DWORD d;
  std::memcpy(&d, &f, 4);
  return d;
}

class NamedOwner : public TEngineObject, public INameInterface {
 public:
  std::string GetName() override { return name; }
  void SetName(const std::string& n) override { name = n; }
  std::string name = "skybox";
};

using Entries = std::vector<RenderStateEntry>;

Entries FogBegin(const std::string& tag, DWORD mode, D3DCOLOR colour, float end, float density) {
  return {{D3DRS_FOGENABLE, 0xFFFFFFFFu, tag},   {D3DRS_FOGCOLOR, colour, tag},      {D3DRS_FOGVERTEXMODE, mode, tag},
          {D3DRS_FOGTABLEMODE, 0, tag},          {D3DRS_FOGSTART, Bits(0.0f), tag}, {D3DRS_FOGEND, Bits(end), tag},
          {D3DRS_FOGDENSITY, Bits(density), tag}};
}
const Entries kFogOff = {{D3DRS_FOGENABLE, 0, "fog"}};

struct FogParts {
  FogParts() {
    owner = new NamedOwner;
    states = new RenderStateManagerClass(owner);
    fog = new FogClass(states, owner);
  }
  ~FogParts() {
    // The lists end with their owner; the fog follows them into the destroy queue.
    owner->Free();
    EODestroyManager().Process();
  }
  NamedOwner* owner;
  RenderStateManagerClass* states;
  FogClass* fog;
};

TEST(Fog, OperationsRewriteItsOwnEntries) {
  FogParts p;
  FogClass& fog = *p.fog;
  EXPECT_EQ(fog.Tag(), "fog" + ObjToHex(&fog));
  EXPECT_TRUE(p.states->BeginStates().empty());  // a new fog is off
  EXPECT_TRUE(p.states->EndStates().empty());

  p.states->AddBeginState(D3DRS_LIGHTING, 0);  // the owner's own entry is left alone
  fog.Enable();
  Entries begin = {{D3DRS_LIGHTING, 0, ""}};
  for (const auto& e : FogBegin(fog.Tag(), kFogExp, 0, 4050.0f, 0.00006f)) begin.push_back(e);
  EXPECT_EQ(p.states->BeginStates(), begin);
  EXPECT_EQ(p.states->EndStates(), kFogOff);

  fog.AddDensity(0.5f);
  EXPECT_EQ(p.states->BeginStates().back(), (RenderStateEntry{D3DRS_FOGDENSITY, Bits(0.00006f + 0.5f), fog.Tag()}));
  fog.AddDistance(-50.0f);
  EXPECT_EQ(p.states->BeginStates()[6], (RenderStateEntry{D3DRS_FOGEND, Bits(4000.0f), fog.Tag()}));
  EXPECT_EQ(p.states->BeginStates().size(), 8u);

  // none -> linear -> exp -> exp2 -> none; four steps come back.
  const DWORD modes[] = {kFogExp2, kFogNone, kFogLinear, kFogExp};
  for (DWORD m : modes) {
    fog.CycleMode();
    EXPECT_EQ(fog.Mode(), m);
    EXPECT_EQ(p.states->BeginStates()[3], (RenderStateEntry{D3DRS_FOGVERTEXMODE, m, fog.Tag()}));
  }

  fog.Disable();
  EXPECT_EQ(p.states->BeginStates(), (Entries{{D3DRS_LIGHTING, 0, ""}}));
  EXPECT_EQ(p.states->EndStates(), kFogOff);  // fog stays switched off after draws
}

TEST(Fog, TwoFogsOnOneListKeepTheirOwnEntries) {
  FogParts p;
  auto* second = new FogClass(p.states, p.owner);
  p.fog->Enable();
  second->AddDensity(1.0f);
  EXPECT_EQ(p.states->BeginStates().size(), 14u);
  p.fog->Disable();
  EXPECT_EQ(p.states->BeginStates(), FogBegin(second->Tag(), kFogExp, 0, 4050.0f, 0.00006f + 1.0f));
  EXPECT_EQ(p.states->EndStates(), kFogOff);
}

TEST(Fog, EndsWithItsListsAndForgetsAnEndedOwner) {
  auto* owner = new NamedOwner;
  auto* lists = new RenderStateManagerClass(nullptr);
  auto* fog = new FogClass(lists, owner);
  owner->Free();
  EXPECT_EQ(fog->DumpText().substr(fog->DumpText().size() - 5), "obj: ");
  EXPECT_FALSE(fog->IsReleased());
  lists->Free();
  EXPECT_TRUE(fog->IsReleased());
  fog->Enable();  // nothing to write into any more
  EODestroyManager().Process();
}

TEST(Fog, DumpTextNamesEveryField) {
  FogParts p;
  p.fog->AddDistance(-49.5f);
  EXPECT_EQ(p.fog->DumpText(), "FogType: 1, Color: 00000000, DistStart: 0, DistEnd: 4000.5, Density: 6E-5, obj: skybox");
}

TEST(Fog, MissingRenderStatesIsFatal) {
  RecordingSink sink;
  auto* fog = new FogClass(nullptr, nullptr);
  ASSERT_EQ(sink.boxes.size(), 1u);
  EXPECT_EQ(sink.boxes[0].text, "FogClass.Init: _fRSManager = nil");
  fog->Enable();
  fog->Free();
}

class FogLua : public LuaTest {
 protected:
  void SetUp() override {
    LuaTest::SetUp();
    // A length that counts every entry, named keys included.
    Run("function length(t) if type(t) ~= 'table' then return nil end "
        "local n = 0 for _ in pairs(t) do n = n + 1 end return n end");
  }
  void Run(const std::string& text) { LuaMachine->RunCommand(text); }
  void Section(const std::string& body) { Run("mesh = { sky = { LocalSkyFog = {" + body + "} } }"); }
  void Load() { p.fog->FogLoadFromLua("sky", "LocalSkyFog"); }

  FogParts p;
};

TEST_F(FogLua, ReadsEveryKeyOfTheSection) {
  Section("fogEnable = 1, fogDist = 900, fogMode = 'linear', fogDensity = 0.25, fogColor = '8040C0'");
  Load();
  EXPECT_EQ(p.fog->Mode(), kFogLinear);
  EXPECT_EQ(p.fog->End(), 900.0f);
  EXPECT_EQ(p.fog->Density(), 0.25f);
  EXPECT_EQ(p.fog->Colour(), 0x8040C0u);
  EXPECT_EQ(p.states->BeginStates(), FogBegin(p.fog->Tag(), kFogLinear, 0x8040C0, 900.0f, 0.25f));

  // Sections are found by name; the other one is not read.
  Run("mesh.sky.GlobalSkyFog = { fogMode = 'exp2', fogColor = 'FF000000' }");
  p.fog->FogLoadFromLua("sky", "GlobalSkyFog");
  EXPECT_EQ(p.fog->Mode(), kFogExp2);
  EXPECT_EQ(p.fog->Colour(), 0xFF000000u);
  EXPECT_EQ(p.fog->End(), 900.0f);  // absent keys leave their fields
}

TEST_F(FogLua, ModeWordsAndAbsentEnable) {
  struct Row {
    const char* word;
    DWORD mode;
  };
  for (Row r : {Row{"exp", kFogExp}, Row{"exp2", kFogExp2}, Row{"linear", kFogLinear}, Row{"none", kFogNone}}) {
    SCOPED_TRACE(r.word);
    Section(std::string("fogMode = '") + r.word + "'");  // no fogEnable: enabled
    Load();
    EXPECT_EQ(p.fog->Mode(), r.mode);
    EXPECT_EQ(p.states->BeginStates(), FogBegin(p.fog->Tag(), r.mode, 0, 4050.0f, 0.00006f));
  }
}

TEST_F(FogLua, EnableZeroRemovesTheFog) {
  Section("fogDensity = 0.5");
  Load();
  ASSERT_EQ(p.states->BeginStates().size(), 7u);
  Section("fogEnable = '0', fogDensity = 0.9");
  Load();
  EXPECT_TRUE(p.states->BeginStates().empty());
  EXPECT_EQ(p.states->EndStates(), kFogOff);
  EXPECT_EQ(p.fog->Density(), 0.5f);  // nothing else is read
}

TEST_F(FogLua, TinyDensityLeavesTheFogAsItWas) {
  Section("fogDensity = 0.000005, fogDist = 100");
  Load();  // read, but not enabled
  EXPECT_EQ(p.fog->End(), 100.0f);
  EXPECT_TRUE(p.states->BeginStates().empty());

  Section("fogDensity = 0.5");
  Load();
  const Entries on = p.states->BeginStates();
  Section("fogDensity = 0.000005, fogDist = 200, fogMode = 'exp2'");
  Load();  // an enabled fog stays enabled with its old states
  EXPECT_EQ(p.states->BeginStates(), on);
  EXPECT_EQ(p.fog->Mode(), kFogExp2);
}

TEST_F(FogLua, LengthZeroOrNoSectionLeavesTheFogUntouched) {
  Run("function length(t) return 0 end");
  Section("fogDensity = 0.5");
  Load();
  EXPECT_TRUE(p.states->BeginStates().empty());
  EXPECT_EQ(p.fog->Density(), 0.00006f);
}

TEST_F(FogLua, BadTextIsFatalAndChangesNothing) {
  struct Row {
    const char* body;
    const char* message;
  };
  const Row rows[] = {
      {"fogMode = 'EXP'", "FogClass.FogLoadFromLua: skybox, FogType"},
      {"fogMode = 'fog'", "FogClass.FogLoadFromLua: skybox, FogType"},
      {"fogDist = 'far'", "FogClass.FogLoadFromLua: skybox, DistEnd"},
      {"fogDensity = '0,5'", "FogClass.FogLoadFromLua: skybox, fogDensity"},
      {"fogColor = 'GG0000'", "FogClass.FogLoadFromLua: skybox, fogColor"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.body);
    RecordingSink sink;
    Section(std::string("fogDensity = 0.5, fogDist = 10, ") + r.body);
    Load();
    ASSERT_EQ(sink.boxes.size(), 1u);
    EXPECT_NE(sink.boxes[0].text.find(r.message), std::string::npos) << sink.boxes[0].text;
    EXPECT_EQ(sink.events.back(), "shutdown");
    EXPECT_EQ(p.fog->Density(), 0.00006f);
    EXPECT_EQ(p.fog->End(), 4050.0f);
    EXPECT_TRUE(p.states->BeginStates().empty());
  }
}

TEST_F(FogLua, NamesAreNeverReadAsLua) {
  // Names with quotes and brackets are table keys, not source text.
  Run("mesh = { ['a\"]..x'] = { [\"F'og\"] = { fogDensity = 0.5 } } }");
  RecordingSink sink;
  p.fog->FogLoadFromLua("a\"]..x", "F'og");
  EXPECT_TRUE(sink.boxes.empty());
  EXPECT_EQ(p.fog->Density(), 0.5f);
}

}  // namespace
