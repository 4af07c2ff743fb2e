// The texture manager finds textures by a key made of the name, probes for the file's
// extension, falls back to the checker texture, converts plain formats to DXT1 outside
// the effects folder, and loads nodes again on request.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/win/text.h"
#include "render/RE_TextureManager.h"
#include "render/ResourceTestSupport.h"
#include "support/RecordingSink.h"

namespace {

using namespace rendertest;

class TextureManagerTest : public DeviceStateTest {
 protected:
  void SetUp() override {
    DeviceStateTest::SetUp();
    manager = new TextureManagerClass;
  }
  void TearDown() override {
    manager->Free();
    DeviceStateTest::TearDown();
  }
  // Fixture folder: Ships/Hull as .dds (A8R8G8B8 16 x 8) and .jpg, quad as .jpg and .bmp,
  // a lone .bmp, the same picture in and out of the effects folder.
  void MakeFolder(DataFolder& data) {
    data.Copy("argb16x8.dds", "Textures/Ships/Hull.dds");
    data.Copy("quad100x60.jpg", "Textures/Ships/Hull.jpg");
    data.Copy("quad100x60.jpg", "Textures/quad.jpg");
    data.Copy("quad100x60.bmp", "Textures/quad.bmp");
    data.Copy("quad100x60.bmp", "Textures/picture.bmp");
    data.Copy("odd7x5.bmp", "Textures/FX/glow.bmp");
    data.Copy("odd7x5.bmp", "Textures/glow.bmp");
  }
  TextureNodeClass* Load(const std::string& name, D3DFORMAT format = 0, bool mipmaps = false) {
    ITeskTexture* t = nullptr;
    manager->LoadTexture(name, format, mipmaps, t);
    return static_cast<TextureNodeClass*>(t);
  }
  bool LogHas(const std::string& text) {
    auto lines = log.Lines();
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l == text; });
  }

  EngineLogScope log;
  RecordingSink sink;
  TextureManagerClass* manager = nullptr;
};

TEST_F(TextureManagerTest, NamesDifferingInCaseSlashesAndLeadingFoldersShareOneNode) {
  DataFolder data;
  MakeFolder(data);
  TextureNodeClass* a = Load("Ships\\hull");
  EXPECT_EQ(a->Key(), plat::Cp1251UpperStr(DataPath) + "TEXTURES/SHIPS/HULL");
  EXPECT_EQ(Load("ships/hull", D3DFMT_X8R8G8B8, true), a);  // the first request's options stay
  EXPECT_EQ(Load("data/textures/SHIPS/HULL"), a);
  EXPECT_EQ(manager->Count(), 2u);  // the default node and this one
  EXPECT_EQ(a->GetMipLevels(), 1u);
  // The name kept is the one first asked for, and only it finds the node by name.
  EXPECT_EQ(a->Name(), "Ships\\hull");
  ITeskTexture* found = nullptr;
  EXPECT_TRUE(manager->RE_FindTextureByFileName("SHIPS\\HULL", found));
  EXPECT_EQ(found, a);
  EXPECT_FALSE(manager->RE_FindTextureByFileName("ships/hull", found));
  EXPECT_EQ(found, nullptr);
  EXPECT_TRUE(sink.boxes.empty());
}

TEST_F(TextureManagerTest, ProbesDdsThenJpgThenBmp) {
  DataFolder data;
  MakeFolder(data);
  struct Case {
    const char* name;
    D3DFORMAT asked;
    const char* extension;
    D3DFORMAT format;
    UINT width;
  };
  const Case cases[] = {
      // .dds beats .jpg and keeps its own format whatever was asked.
      {"ships/hull", D3DFMT_X8R8G8B8, ".DDS", D3DFMT_A8R8G8B8, 16},
      // .jpg beats .bmp; 21 is never converted.
      {"quad", D3DFMT_A8R8G8B8, ".JPG", D3DFMT_A8R8G8B8, 100},
      {"picture", D3DFMT_A8R8G8B8, ".BMP", D3DFMT_A8R8G8B8, 100},
      // A name with its extension is not probed.
      {"quad.bmp", D3DFMT_A8R8G8B8, ".BMP", D3DFMT_A8R8G8B8, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextureNodeClass* node = Load(c.name, c.asked);
    std::string file = node->FileName();
    EXPECT_EQ(file.substr(file.size() - 4), c.extension);
    EXPECT_EQ(node->GetDesc()->Format, c.format);
    EXPECT_EQ(node->GetDesc()->Width, c.width);  // size mode 1: the file's exact size
  }
  EXPECT_TRUE(sink.boxes.empty());
}

TEST_F(TextureManagerTest, PlainFormatsBecomeDxt1OutsideTheEffectsFolder) {
  DataFolder data;
  MakeFolder(data);
  EXPECT_EQ(Load("glow", D3DFMT_X8R8G8B8)->GetDesc()->Format, D3DFMT_DXT1);
  EXPECT_EQ(Load("fx/glow", D3DFMT_X8R8G8B8)->GetDesc()->Format, D3DFMT_X8R8G8B8);
  EXPECT_EQ(Load("picture", D3DFMT_R5G6B5)->GetDesc()->Format, D3DFMT_DXT1);
  // Size mode 0 lets the loader round up to powers of two.
  ITeskTexture* t = nullptr;
  data.Copy("odd7x5.bmp", "Textures/odd.bmp");
  manager->GetTexture("odd", 0, D3DFMT_A8R8G8B8, false, t);
  EXPECT_EQ(t->GetDesc()->Width, 8u);
  EXPECT_EQ(t->GetDesc()->Height, 8u);
}

TEST_F(TextureManagerTest, MissingFilesAndClipsShowTheCheckerAndAreLogged) {
  DataFolder data;
  MakeFolder(data);
  data.Write("Textures/clip.avi", "not a clip");
  TextureNodeClass* missing = Load("ships/missing");
  const std::string key = plat::Cp1251UpperStr(DataPath) + "TEXTURES/SHIPS/MISSING";
  EXPECT_TRUE(LogHas("TEXTURE NOT FOUND: " + key));
  EXPECT_EQ(missing->Key(), key);
  EXPECT_EQ(missing->FileName(), plat::Cp1251UpperStr(DataPath + "Textures/general\\checker.bmp"));
  EXPECT_EQ(missing->GetDesc()->Width, 64u);
  // Asked again: the same checker node, no new probe.
  EXPECT_EQ(Load("SHIPS/MISSING"), missing);

  // The empty name keys the textures folder itself, which is no file.
  EXPECT_EQ(Load("")->GetDesc()->Width, 64u);

  TextureNodeClass* clip = Load("clip");
  EXPECT_TRUE(LogHas("TextureNodeClass.LoadFromFile: the clip cannot be played: " +
                     plat::Cp1251UpperStr(DataPath) + "TEXTURES/CLIP.AVI"));
  EXPECT_EQ(clip->GetDesc()->Width, 64u);
  EXPECT_TRUE(sink.boxes.empty());
}

TEST_F(TextureManagerTest, ADotInTheDataPathLeavesProbingOn) {
  DataFolder data("./");
  MakeFolder(data);
  TextureNodeClass* node = Load("quad");
  EXPECT_EQ(node->FileName().substr(node->FileName().size() - 4), ".JPG");
  EXPECT_EQ(node->GetDesc()->Width, 100u);
}

TEST_F(TextureManagerTest, WithoutTheCheckerFileAMissingTextureIsFatal) {
  DataFolder data;
  std::filesystem::remove(std::filesystem::path(data.Root()) / "data/Textures/general/checker.bmp");
  Load("nothing");
  ASSERT_FALSE(sink.boxes.empty());
  EXPECT_EQ(sink.boxes[0].text.rfind("D3DXGetImageInfoFromFile", 0), 0u);
  EXPECT_NE(std::find(sink.events.begin(), sink.events.end(), "shutdown"), sink.events.end());
}

TEST_F(TextureManagerTest, ReloadReadsTheFileAgainInTheReleasedTexturesFormat) {
  DataFolder data;
  MakeFolder(data);
  TextureNodeClass* hull = Load("ships/hull");
  TextureNodeClass* glow = Load("glow", D3DFMT_X8R8G8B8);
  ASSERT_EQ(hull->GetDesc()->Format, D3DFMT_A8R8G8B8);

  // Another picture under the same file name: the reload takes its size but keeps the
  // format the node had (a DXT5 file turned into A8R8G8B8).
  data.Copy("dxt5_32x32.dds", "Textures/Ships/Hull.dds");
  manager->RE_ReloadTexture("ships/hull");
  EXPECT_EQ(hull->GetDesc()->Width, 32u);
  EXPECT_EQ(hull->GetDesc()->Format, D3DFMT_A8R8G8B8);

  // ReloadAll marks every node but the default one; each reloads on its next use.
  data.Copy("quad100x60.bmp", "Textures/glow.bmp");
  IDirect3DTexture9* none = nullptr;
  manager->Node(0)->GetTexture(none);  // clears the flag every new node starts with
  manager->ReloadAll();
  EXPECT_FALSE(manager->Node(0)->NeedsLoad());
  EXPECT_TRUE(hull->NeedsLoad());
  EXPECT_TRUE(glow->NeedsLoad());
  EXPECT_EQ(glow->GetDesc()->Width, 7u);
  IDirect3DTexture9* tex = nullptr;
  glow->GetTexture(tex);
  EXPECT_NE(tex, nullptr);
  EXPECT_FALSE(glow->NeedsLoad());
  EXPECT_EQ(glow->GetDesc()->Width, 100u);
  EXPECT_EQ(glow->GetDesc()->Format, D3DFMT_DXT1);  // stays DXT1
  EXPECT_TRUE(sink.boxes.empty());

  manager->RE_ReloadTexture("nothing");
  ASSERT_EQ(sink.boxes.size(), 1u);
  EXPECT_EQ(sink.boxes[0].text, "TextureManagerClass.RE_ReloadTexture: tex not found: nothing");
}

TEST_F(TextureManagerTest, WrappedTexturesAndTheDefaultNodeAreNeverLoadedFromFiles) {
  DataFolder data;
  ITeskTexture* def = nullptr;
  manager->GetDefaultTexture(def);
  IDirect3DTexture9* tex = reinterpret_cast<IDirect3DTexture9*>(1);
  def->GetTexture(tex);
  EXPECT_EQ(tex, nullptr);
  EXPECT_TRUE(def->Reload());
  EXPECT_EQ(manager->Node(0)->Texture(), nullptr);

  IDirect3DTexture9* made = nullptr;
  ASSERT_EQ(d3dd->CreateTexture(32, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &made, nullptr), D3D_OK);
  ITeskTexture* a = nullptr;
  ITeskTexture* b = nullptr;
  manager->AddTexture("renderTarget.avi", made, a);
  manager->AddTexture("renderTarget.avi", made, b);
  made->Release();  // the nodes hold their own references
  EXPECT_NE(a, b);
  std::string key;
  a->GetKey(key);
  EXPECT_EQ(key, "renderTarget.avi");
  EXPECT_EQ(a->GetDesc()->Width, 32u);
  manager->ReloadAll();
  a->GetTexture(tex);
  EXPECT_NE(tex, nullptr);
  EXPECT_EQ(a->GetDesc()->Width, 32u);
  EXPECT_TRUE(sink.boxes.empty());
}

TEST_F(TextureManagerTest, LoadedTexturesDrawTheirPictures) {
  DataFolder data;
  MakeFolder(data);
  struct Case {
    const char* name;
    D3DFORMAT format;
  };
  for (const Case& c : {Case{"quad", D3DFMT_A8R8G8B8}, Case{"picture", D3DFMT_X8R8G8B8}}) {
    SCOPED_TRACE(c.name);
    IDirect3DTexture9* tex = nullptr;
    Load(c.name, c.format)->GetTexture(tex);
    ASSERT_NE(tex, nullptr);
    RE_SetTexture(0, tex);
    RE_SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    RE_SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    RE_SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    RE_SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    RE_SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    RE_SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
    DrawFullQuad(0xFFFFFFFF);
    auto px = ReadPixels();
    // Quadrants: red, green / blue, white (DXT1 keeps such flat colours closely).
    EXPECT_TRUE(NearRgb(PixelAt(px, 8, 8), 0xFF0000, 12));
    EXPECT_TRUE(NearRgb(PixelAt(px, 56, 8), 0x00FF00, 12));
    EXPECT_TRUE(NearRgb(PixelAt(px, 8, 40), 0x0000FF, 12));
    EXPECT_TRUE(NearRgb(PixelAt(px, 56, 40), 0xFFFFFF, 12));
    RE_SetTexture(0, nullptr);
  }
}

}  // namespace
