// Shader files are assembled once per name; a file that fails stays cached and says why
// in the engine log.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/d3d/shadercode.h"
#include "render/RE_D3DRoutine.h"
#include "render/RE_Shaders.h"
#include "render/RenderTestSupport.h"

namespace {

using rendertest::EngineLogScope;

// A global because the assembler is installed as a plain function and cannot reach the fixture.
// SetUp zeroes it, and a lookup answered from the cache leaves it unchanged.
int g_assembled = 0;

// Stands in for the assembler: a file holding "ok" gives a working program, "garbage"
// gives code the device refuses, anything else fails with a message.
bool FakeAssembler(const std::string& fileName, std::vector<DWORD>& code, std::string& messages) {
  // Counted before the file is read, so failed runs count as well.
  ++g_assembled;
  // A file that cannot be opened gives empty text and ends in the error branch at the bottom.
  std::ifstream in(fileName);
  std::stringstream text;
  text << in.rdbuf();
  if (text.str() == "ok") {
    code = plat::d3d::MakePixelShaderCode("!!ARBfp1.0\nMOV result.color, fragment.color;\nEND\n");
    return true;
  }
  if (text.str() == "garbage") {
    // Assembly reports success here, so the failure appears later, when the device is asked to
    // create the shader.
    code = {1, 2, 3, 4};
    return true;
  }
  messages = "(1): error: unknown instruction";
  return false;
}

class ShadersTest : public rendertest::DeviceStateTest {
 protected:
  void SetUp() override {
    // The base comes first because the tests hand d3dd to the manager.
    DeviceStateTest::SetUp();
    g_assembled = 0;
    SetShaderAssembler(&FakeAssembler);
    dir_.Write("good.txt", "ok");
    dir_.Write("broken.txt", "ps_1_1\nfoo r0");
    dir_.Write("garbage.txt", "garbage");
  }
  void TearDown() override {
    // Takes the fake out again so that it does not stay installed for later tests.
    SetShaderAssembler(nullptr);
    DeviceStateTest::TearDown();
  }
  std::string Path(const std::string& name) { return (dir_ / name).string(); }

  TempDir dir_;
  EngineLogScope log_;
};

TEST_F(ShadersTest, EachFileIsAssembledOnceAndFailuresAreKept) {
  ShadersManagerClass manager(d3dd, &PixelShaderClass::Make);
  ShaderClass* a = nullptr;
  ShaderClass* b = nullptr;
  // A result of 0 does not mean the shader works: the broken file below answers 0 too, and only
  // the missing device shader tells them apart.
  EXPECT_EQ(manager.GetShader(Path("good.txt"), a), 0);
  EXPECT_EQ(manager.GetShader(Path("good.txt"), b), 0);
  EXPECT_EQ(a, b);
  ASSERT_NE(a, nullptr);
  EXPECT_NE(a->GetPixelShader(), nullptr);
  EXPECT_TRUE(a->ManagerOwned());

  ShaderClass* bad1 = nullptr;
  ShaderClass* bad2 = nullptr;
  EXPECT_EQ(manager.GetShader(Path("broken.txt"), bad1), 0);
  EXPECT_EQ(manager.GetShader(Path("broken.txt"), bad2), 0);
  EXPECT_EQ(bad1, bad2);
  EXPECT_EQ(bad1->GetPixelShader(), nullptr);
  EXPECT_EQ(bad1->Code(), nullptr);
  // One run for good.txt and one for broken.txt; the second lookup of each came from the cache.
  EXPECT_EQ(g_assembled, 2);
  EXPECT_EQ(manager.Count(), 2u);

  // Names differing only in case are different files to the cache.
  ShaderClass* upper = nullptr;
  std::string upperName = Path("good.txt");
  // The last eight characters are "good.txt", so replacing four from there changes the name and
  // leaves the folder alone.
  upperName.replace(upperName.size() - 8, 4, "GOOD");
  // The capital name gets a file of its own, since a case-sensitive file system would not find
  // good.txt under it.
  dir_.Write("GOOD.txt", "ok");
  manager.GetShader(upperName, upper);
  EXPECT_NE(upper, a);
  EXPECT_EQ(g_assembled, 3);

  // Owners release manager-owned shaders without freeing them.
  a->Release();
  // The same pointer with a living device shader shows that the release above did not end the
  // cached object.
  EXPECT_EQ(manager.GetShader(Path("good.txt"), b), 0);
  EXPECT_EQ(b, a);
  EXPECT_NE(b->GetPixelShader(), nullptr);
}

TEST_F(ShadersTest, FailuresReachTheEngineLogWithTheirReason) {
  ShadersManagerClass manager(d3dd, &PixelShaderClass::Make);
  ShaderClass* s = nullptr;
  manager.GetShader(Path("broken.txt"), s);
  manager.GetShader(Path("garbage.txt"), s);
  EXPECT_EQ(s->GetPixelShader(), nullptr);
  // Code tells the two failures apart: it is null when assembly failed and set when only the
  // device refused.
  ASSERT_NE(s->Code(), nullptr);  // assembled, refused by the device
  manager.GetShader(Path("good.txt"), s);
  auto lines = log_.Lines();
  // Three files were asked for, but the good one logs nothing.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "ShaderClass.LoadFromFile: D3DXAssembleShaderFromFile: " + Path("broken.txt") +
                          ": (1): error: unknown instruction");
  // rfind with position 0 tests for a prefix, which leaves the rest of the line open.
  EXPECT_EQ(lines[1].rfind("ShaderClass.LoadFromFile: " + Path("garbage.txt") + ": D3DERR_INVALIDCALL", 0), 0u)
      << lines[1];
}

TEST_F(ShadersTest, CopiesShareTheCodeOfAnUnownedShader) {
  // Made without a manager, so the test owns it and has to release it.
  auto* own = new PixelShaderClass(d3dd);
  own->LoadFromFile(Path("good.txt"));
  ASSERT_NE(own->GetPixelShader(), nullptr);
  IEngineObject* copyObj = nullptr;
  own->CreateCopy(nullptr, copyObj);
  ASSERT_NE(copyObj, nullptr);
  auto* copy = static_cast<PixelShaderClass*>(copyObj->GetSelf());
  EXPECT_NE(copy, own);
  EXPECT_EQ(copy->GetPixelShader(), own->GetPixelShader());
  EXPECT_EQ(copy->Code(), own->Code());
  EXPECT_EQ(copy->FileName(), own->FileName());
  // The copy shares the finished device shader but was given no device.
  EXPECT_EQ(copy->Device(), nullptr);
  own->Release();  // not manager-owned: freed; the copy keeps the device shader
  EXPECT_NE(copy->GetPixelShader(), nullptr);
  copy->Release();

  ShadersManagerClass manager(d3dd, &PixelShaderClass::Make);
  ShaderClass* shared = nullptr;
  manager.GetShader(Path("good.txt"), shared);
  IResourceCopy* rc = nullptr;
  ASSERT_EQ(shared->QueryInterface(IID_IResourceCopy, reinterpret_cast<void**>(&rc)), S_OK);
  rc->CreateCopy(nullptr, copyObj);
  // Copying a manager-owned shader answers the shader itself, so the file keeps its single cached
  // object.
  EXPECT_EQ(copyObj->GetSelf(), shared);
}

}  // namespace
