// Polygon and image nodes drawn through the real render objects and graphics layer: the
// vertices the builders write, read back from the objects, and pixels of whole screens
// of 1024 x 768 and 1280 x 960 read back from a render target.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>

#include "core/Core.h"
#include "core/Paths.h"
#include "interface/IE_ImageNode.h"
#include "platform/d3d/d3d9.h"
#include "platform/win/window.h"
#include "render/RE_BufferParams.h"
#include "render/RE_Buffers.h"
#include "render/RE_D3DRoutine.h"
#include "render/RE_DeviceStates.h"
#include "render/RE_Materials.h"
#include "render/RE_RenderObject.h"
#include "render/RE_TextureManager.h"
#include "InterfaceFixture.h"
#include "../support/TestDevice.h"

namespace {

IDirect3DDevice9* Device() {
  // The device is opened by the first test that asks and then shared by the rest, so state left
  // bound on it would reach the next test.
  static IDirect3DDevice9* device = OpenTestDevice("interface draw test", 64, 48);
  return device;
}

// A 24-bit picture: the left half red, the right half blue.
void WriteHalvesBmp(const std::string& path, int w, int h) {
  // A BMP row is padded to a multiple of 4 bytes: 5 pixels take 15 bytes and are stored as 16,
  // while the 64-pixel picture needs exactly 192.
  const int row = (w * 3 + 3) & ~3;
  std::string bytes = "BM";
  auto put32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes += char((v >> (8 * i)) & 0xFF);
  };
  auto put16 = [&](uint16_t v) {
    bytes += char(v & 0xFF);
    bytes += char(v >> 8);
  };
  // 54 is the 14-byte file header plus the 40-byte info header: it is the offset of the pixels,
  // and added to the pixel bytes it gives the file size.
  put32(uint32_t(54 + row * h));
  put32(0);
  put32(54);
  put32(40);
  put32(uint32_t(w));
  put32(uint32_t(h));
  put16(1);
  put16(24);
  put32(0);
  put32(uint32_t(row * h));
  put32(2835);
  put32(2835);
  put32(0);
  put32(0);
  for (int y = 0; y < h; ++y) {
    std::string line;
    for (int x = 0; x < w; ++x) {
      const bool left = x < w / 2;
      // The explicit length of 3 keeps the zero bytes, at which a plain C string would end. The
      // rows are alike, so the format's bottom-up row order does not show.
      line += left ? std::string("\x00\x00\xFF", 3) : std::string("\xFF\x00\x00", 3);  // B, G, R
    }
    line.resize(size_t(row), '\0');
    bytes += line;
  }
  std::ofstream(path, std::ios::binary) << bytes;
}

class DrawNodes : public InterfaceTest {
 protected:
  // The device goes into d3dd before the managers are made. BuffersManager and the two scale
  // factors are globals that the test replaces, so their old values are kept for TearDown.
  void SetUp() override {
    InterfaceTest::SetUp();
    std::filesystem::create_directories(dir_.str() + "/Textures/t");
    WriteHalvesBmp(dir_.str() + "/Textures/t/halves.bmp", 64, 32);
    device_ = Device();
    ASSERT_NE(device_, nullptr);
    d3dd = device_;
    RE_ForgetDeviceObjects();
    savedBuffers_ = BuffersManager;
    BuffersManager = new BuffersManagerClass(2000, 1000);
    CreateTextureManager();
    savedScale_[0] = ScreenScaleX;
    savedScale_[1] = ScreenScaleY;
    Screen(1024, 768);
  }
  // The order matters: the nodes go first, then the textures they use, then the buffers.
  // Destruction is left to the destroy manager, so Process runs after each of the first two steps,
  // while the buffers manager still exists.
  void TearDown() override {
    if (DeskTop) DeskTop->Release();
    EODestroyManager().Process();
    DeskTop = nullptr;
    if (TextureManager) TextureManager->Free();
    EODestroyManager().Process();
    ReleaseTarget();
    delete BuffersManager;
    BuffersManager = savedBuffers_;
    // Direct3D holds a reference to a bound texture or stream, and this device outlives the test:
    // unbinding lets the objects go.
    for (UINT s = 0; s < 8; ++s) device_->SetTexture(s, nullptr);
    device_->SetStreamSource(0, nullptr, 0, 0);
    RE_ForgetDeviceObjects();
    d3dd = nullptr;
    ScreenScaleX = savedScale_[0];
    ScreenScaleY = savedScale_[1];
    InterfaceTest::TearDown();
  }

  void ReleaseTarget() {
    if (surface_) surface_->Release();
    if (target_) target_->Release();
    surface_ = nullptr;
    target_ = nullptr;
    if (device_) {
      // GetBackBuffer adds a reference, which is given back once the surface is bound. Setting the
      // back buffer also ends the device's hold on the old target.
      IDirect3DSurface9* back = nullptr;
      device_->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
      device_->SetRenderTarget(0, back);
      if (back) back->Release();
    }
  }
  // A render target of the screen size and the interface scale factors of that screen.
  void Screen(UINT w, UINT h) {
    ReleaseTarget();
    width_ = w;
    height_ = h;
    ScreenScaleX = float(w) / 1024.0f;
    ScreenScaleY = float(h) / 768.0f;
    ASSERT_EQ(device_->CreateTexture(w, h, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &target_,
                                     nullptr),
              D3D_OK);
    target_->GetSurfaceLevel(0, &surface_);
    device_->SetRenderTarget(0, surface_);
    D3DVIEWPORT9 vp{0, 0, w, h, 0.0f, 1.0f};
    device_->SetViewport(&vp);
  }
  // Clears to the colour and draws the interface as a frame would.
  void Frame(D3DCOLOR background) {
    device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, background, 1.0f, 0);
    DeskTop->UpdateVisibleGeometry();
    device_->BeginScene();
    DeskTop->DrawTree();
    device_->EndScene();
    pixels_ = Read();
  }
  std::vector<D3DCOLOR> Read() {
    // A render target texture in the default pool cannot be locked, so its pixels are first copied
    // to a surface in system memory.
    IDirect3DSurface9* mem = nullptr;
    device_->CreateOffscreenPlainSurface(width_, height_, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &mem, nullptr);
    device_->GetRenderTargetData(surface_, mem);
    D3DLOCKED_RECT lr{};
    mem->LockRect(&lr, nullptr, D3DLOCK_READONLY);
    std::vector<D3DCOLOR> out(size_t(width_) * height_);
    // Pitch may be larger than width * 4, so the rows are copied one at a time into the gapless
    // vector.
    for (UINT y = 0; y < height_; ++y)
      std::memcpy(&out[size_t(y) * width_], static_cast<uint8_t*>(lr.pBits) + size_t(y) * UINT(lr.Pitch), width_ * 4);
    mem->UnlockRect();
    mem->Release();
    return out;
  }
  // The top byte is masked off, because an X8R8G8B8 target gives it no defined value.
  D3DCOLOR Px(int x, int y) const { return pixels_[size_t(y) * width_ + size_t(x)] & 0xFFFFFF; }
  // The bounding box of the pixels that differ from the background.
  struct Box {
    int x0, y0, x1, y1;
    bool operator==(const Box&) const = default;
  };
  Box Lit(D3DCOLOR background) const {
    // The start values are inside out, so the first lit pixel replaces them; a blank screen
    // returns them unchanged, with x1 and y1 at -1.
    Box b{std::numeric_limits<int>::max(), std::numeric_limits<int>::max(), -1, -1};
    for (UINT y = 0; y < height_; ++y)
      for (UINT x = 0; x < width_; ++x)
        if (Px(int(x), int(y)) != (background & 0xFFFFFF)) {
          b.x0 = std::min(b.x0, int(x));
          b.y0 = std::min(b.y0, int(y));
          b.x1 = std::max(b.x1, int(x));
          b.y1 = std::max(b.y1, int(y));
        }
    return b;
  }
  static ::testing::AssertionResult Near(D3DCOLOR actual, D3DCOLOR expected, int tolerance = 4) {
    for (int shift : {16, 8, 0}) {
      const int a = int((actual >> shift) & 0xFF), e = int((expected >> shift) & 0xFF);
      if (std::abs(a - e) > tolerance)
        return ::testing::AssertionFailure() << std::hex << "0x" << actual << " is not near 0x" << expected;
    }
    return ::testing::AssertionSuccess();
  }

  // The pairs are alternating keywords and values, sent in one update in the given order. That
  // matters for images, whose size must be known before a clip. The tree keeps the node; the
  // caller just borrows the pointer.
  TImageNode* Make(const std::string& name, const std::vector<std::string>& pairs, const std::string& parent = "desktop") {
    Run({"insert", name, parent, "", "TImageNode"});
    std::vector<std::string> words{"update", name};
    words.insert(words.end(), pairs.begin(), pairs.end());
    Run(words);
    return static_cast<TImageNode*>(Node(name));
  }
  static int Primitives(TRenderObject* ro) { return ro->GetMaterial(0)->GetPrimitiveCount(); }

  IDirect3DDevice9* device_ = nullptr;
  IDirect3DTexture9* target_ = nullptr;
  IDirect3DSurface9* surface_ = nullptr;
  UINT width_ = 0, height_ = 0;
  std::vector<D3DCOLOR> pixels_;
  BuffersManagerClass* savedBuffers_ = nullptr;
  float savedScale_[2]{};
};

// The vertex layout of the interface objects, read field by field.
std::vector<VertexScreenSpec> Spec(TRenderObject* ro, int count) {
  std::vector<VertexScreenSpec> out(static_cast<size_t>(count));
  void* data = nullptr;
  EXPECT_EQ(ro->LockVB(data, 0, 0, 0), D3D_OK);
  std::memcpy(out.data(), data, sizeof(VertexScreenSpec) * size_t(count));
  ro->UnlockVB();
  return out;
}

// ---------------------------------------------------------------- vertices

TEST_F(DrawNodes, TheRectangleFollowsTheScreenScaleAndClosesItsOutline) {
  Screen(1280, 960);
  TImageNode* n = Make("R", {"LEFT", "100", "TOP", "100", "WIDTH", "200", "HEIGHT", "100", "COLOR", "FF0000",
                             "FRAMECOLOR", "FFFFFF"});
  DeskTop->UpdateAllGeometry();
  ASSERT_NE(n->FillObject(), nullptr);
  ASSERT_NE(n->FrameObject(), nullptr);
  EXPECT_EQ(n->PointCount(), 5);
  EXPECT_EQ(Primitives(n->FillObject()), 3);
  EXPECT_EQ(Primitives(n->FrameObject()), 5);
  // The sixth frame vertex is the closing slot, untouched by the shape: (0, 0), on the
  // left edge the strip has already drawn.
  const float expected[6][2] = {{125, 250}, {375, 250}, {375, 125}, {125, 125}, {125, 250}, {125, 125}};
  // The expected values are scaled by 1.25: the left edge 100 gives 125, the bottom 200 gives 250
  // and the right 300 gives 375. The points start at the bottom left corner.
  auto fill = Spec(n->FillObject(), 5);
  auto frame = Spec(n->FrameObject(), 6);
  for (int i = 0; i < 5; ++i) {
    EXPECT_NEAR(fill[size_t(i)].x, expected[i][0], 1e-3) << i;
    EXPECT_NEAR(fill[size_t(i)].y, expected[i][1], 1e-3) << i;
    EXPECT_FLOAT_EQ(fill[size_t(i)].z, 0.9f);
    EXPECT_FLOAT_EQ(fill[size_t(i)].rhw, 1.0f);
    EXPECT_EQ(fill[size_t(i)].diffuse, 0xFFFF0000u);
  }
  for (int i = 0; i < 6; ++i) {
    EXPECT_NEAR(frame[size_t(i)].x, expected[i][0], 1e-3) << i;
    EXPECT_NEAR(frame[size_t(i)].y, expected[i][1], 1e-3) << i;
    EXPECT_EQ(frame[size_t(i)].diffuse, 0xFFFFFFFFu);
  }
  // Turned a quarter about its centre (250, 187.5 on this screen).
  Run({"update", "R", "ANGLE", "4.71238898"});
  // An angle of pi is the unturned picture, so 1.5 pi turns by a quarter. Point (0, H) lies at
  // (-100, 50) from the unscaled centre (200, 150) and moves to (-50, -100), which is (150, 50)
  // before the factor 1.25.
  DeskTop->UpdateAllGeometry();
  fill = Spec(n->FillObject(), 4);
  EXPECT_NEAR(fill[0].x, 150 * 1.25, 1e-3);  // (0, H): left of the centre, above it
  EXPECT_NEAR(fill[0].y, 50 * 1.25, 1e-3);
}

TEST_F(DrawNodes, PointsClosingSlotAndPrimitiveCounts) {
  TImageNode* n = Make("P", {"POINTCOUNT", "3", "X0", "0", "Y0", "0", "X1", "100", "Y1", "0", "X2", "50", "Y2", "80",
                             "COLOR", "FF0000", "FRAMECOLOR", "FFFFFF", "WIDTH", "100", "HEIGHT", "80"});
  DeskTop->UpdateAllGeometry();
  EXPECT_EQ(Primitives(n->FillObject()), 1);
  EXPECT_EQ(Primitives(n->FrameObject()), 3);
  // X3/Y3 not set: the strip ends at the slot, still at 0, 0 of the screen.
  auto frame = Spec(n->FrameObject(), 4);
  EXPECT_NEAR(frame[3].x, 0, 1e-3);
  EXPECT_NEAR(frame[3].y, 0, 1e-3);
  EXPECT_NEAR(frame[2].x, 50, 1e-3);
  // The keywords do not close the outline; SetPoint(0) does.
  Run({"update", "P", "LEFT", "10", "X0", "5", "Y0", "6"});
  DeskTop->UpdateAllGeometry();
  frame = Spec(n->FrameObject(), 4);
  // LEFT moves both vertices by 10, while X0 adds 5 to the first alone: 15 against 10 for the
  // slot.
  EXPECT_NEAR(frame[0].x, 15, 1e-3);
  EXPECT_NEAR(frame[3].x, 10, 1e-3);
  // SetPoint(0) writes the slot as well, so vertex 3 becomes 10 + 5 = 15 and 0 + 6 = 6, and the
  // outline closes.
  n->SetPoint(0, {5, 6});
  n->Invalidate(false);
  DeskTop->UpdateAllGeometry();
  frame = Spec(n->FrameObject(), 4);
  EXPECT_NEAR(frame[3].x, 15, 1e-3);
  EXPECT_NEAR(frame[3].y, 6, 1e-3);
  // One point makes no triangle, and never a negative count.
  Run({"update", "P", "POINTCOUNT", "1"});
  DeskTop->UpdateAllGeometry();
  // A fill has two triangles fewer than points, which would be -1 here; the count stops at 0.
  EXPECT_EQ(Primitives(n->FillObject()), 0);
  Run({"update", "P", "POINTCOUNT", "0"});
  DeskTop->UpdateAllGeometry();
  EXPECT_EQ(Primitives(n->FillObject()), 0);
  EXPECT_EQ(Primitives(n->FrameObject()), 0);
  // Five points are the rectangle.
  Run({"update", "P", "POINTCOUNT", "5", "X1", "999"});
  DeskTop->UpdateAllGeometry();
  // The rectangle's corners are worked out from WIDTH and HEIGHT, which overwrites the X1 of 999
  // with 100.
  EXPECT_EQ(n->GetPoint(1).x, 100);
  EXPECT_TRUE(BoxTexts().empty());
}

TEST_F(DrawNodes, OpacityAndAlphaAreBakedInAtTheBuild) {
  TImageNode* n = Make("O", {"WIDTH", "10", "HEIGHT", "10", "COLOR", "FFFFFF", "OPACITYTYPE", "SELF", "OPACITY", "50"});
  DeskTop->UpdateAllGeometry();
  EXPECT_EQ(Spec(n->FillObject(), 1)[0].diffuse, 0x80FFFFFFu);  // 127.5 rounds to even 128
  Run({"update", "O", "COLOR", "FF0000", "ALPHA", "50"});
  // ALPHA is a percentage: 50 of 100 makes 127.5, which again becomes 0x80.
  EXPECT_EQ(n->FillColor(), 0x80FF0000u);
  n->StartFlash();
  n->SetFlash(false);  // the flash ends on the normal colour, which kept its alpha
  EXPECT_EQ(n->FillColor(), 0xFFFF0000u);
  // A transparent fill is not built and stays dirty.
  Run({"update", "O", "COLOR", "00FF0000"});
  DeskTop->UpdateAllGeometry();
  // Kept dirty, the fill can still be built once its colour gains some alpha.
  EXPECT_TRUE(n->FillDirty());
  EXPECT_FALSE(n->FrameDirty());
  sink_.boxes.clear();
  Run({"update", "O", "ALPHA", "101"});
  EXPECT_EQ(LastBox(), "TPolygonNode.SetAlpha fault: alpha=101");
}

TEST_F(DrawNodes, ColourTextsAndPointFaults) {
  // Six digits get an opaque alpha; "ff" and the eight-digit texts are taken as the whole value,
  // so "ff" is a fully transparent blue. Empty text, more than eight digits and a character that
  // is not hexadecimal give white.
  struct Colour {
    const char* text;
    uint32_t value;
  } colours[] = {{"FF0000", 0xFFFF0000u}, {"00FF0000", 0x00FF0000u}, {"80000000", 0x80000000u},
                 {"ff", 0x000000FFu},     {"0000FF", 0xFF0000FFu},   {"GG0000", 0xFFFFFFFFu},
                 {"", 0xFFFFFFFFu},       {"123456789", 0xFFFFFFFFu}, {"$FF", 0xFFFFFFFFu}};
  for (const Colour& c : colours) EXPECT_EQ(TPolygonNode::ReadColor(c.text), c.value) << c.text;

  Make("F", {});
  // Refused are a count of 20 or -2, a point index of 20 or -1, an index that is no number, and an
  // X with no index at all. The box names the keyword and value as given.
  struct Fault {
    const char* keyword;
    const char* value;
  } faults[] = {{"POINTCOUNT", "20"}, {"POINTCOUNT", "-2"}, {"X20", "1"}, {"Y-1", "1"}, {"XA", "1"}, {"X", "1"}};
  for (const Fault& f : faults) {
    sink_.boxes.clear();
    Run({"update", "F", f.keyword, f.value});
    EXPECT_EQ(LastBox(), std::string("TPolygonNode.SetProperty fault: control - F, property - ") + f.keyword +
                             ", value - " + f.value);
  }
}

TEST_F(DrawNodes, ImageClipsTechniqueAndPatternCopies) {
  TImageNode* n = Make("I", {"WIDTH", "64", "HEIGHT", "32"});
  sink_.boxes.clear();
  // No image size is set yet, so the clip has nothing to be a fraction of. In the next update the
  // size keywords come before the clip, and 32 of 64 becomes 0.5.
  Run({"update", "I", "IMAGECLIPTOP", "4"});
  EXPECT_EQ(LastBox(), "TImageNode.SetProperty fault: control - I, property - IMAGECLIPTOP, value - 4");
  Run({"update", "I", "IMAGE", "t/halves.bmp", "IMAGEWIDTH", "64", "IMAGEHEIGHT", "32", "IMAGECOLOR", "FFFFFF",
       "IMAGECLIPRIGHT", "32"});
  EXPECT_FLOAT_EQ(n->ClipRight(), 0.5f);
  DeskTop->UpdateAllGeometry();
  ASSERT_NE(n->ImageObject(), nullptr);
  EXPECT_EQ(Primitives(n->ImageObject()), 2);
  EXPECT_EQ(n->ImageObject()->GetMaterial(0)->GetTechnique(), 80);
  EXPECT_EQ(n->ImageObject()->GetName(), "I");
  auto v = Spec(n->ImageObject(), 4);
  // Image vertices are shifted by half a pixel. With the clip at 0.5 the right edge (64 * 0.5 +
  // 0.5 = 32.5) and u both end at half, so the picture is cut and not squeezed. The two left
  // corners come before the two right ones.
  const float expected[4][4] = {{0.5f, 0.5f, 0, 0}, {0.5f, 32.5f, 0, 1}, {32.5f, 0.5f, 0.5f, 0}, {32.5f, 32.5f, 0.5f, 1}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_FLOAT_EQ(v[size_t(i)].x, expected[i][0]) << i;
    EXPECT_FLOAT_EQ(v[size_t(i)].y, expected[i][1]) << i;
    EXPECT_FLOAT_EQ(v[size_t(i)].u, expected[i][2]) << i;
    EXPECT_FLOAT_EQ(v[size_t(i)].v, expected[i][3]) << i;
    EXPECT_EQ(v[size_t(i)].diffuse, 0xFFFFFFFFu);
  }
  Run({"update", "I", "IMAGECLIPRIGHT", "100"});
  EXPECT_FLOAT_EQ(n->ClipRight(), 1.0f);  // limited to the width

  sink_.boxes.clear();
  Run({"update", "I", "TEXTECH", "alpha"});
  EXPECT_EQ(LastBox(), "TImageNode.SetProperty fault: control - I, property - TEXTECH, value - alpha");
  // BLEND changes the technique from 80 to 60. The left clip is there for the copy below, which
  // must come out with 0 instead.
  Run({"update", "I", "TEXTECH", "BLEND", "IMAGECLIPLEFT", "16"});
  DeskTop->UpdateAllGeometry();
  EXPECT_EQ(n->ImageObject()->GetMaterial(0)->GetTechnique(), 60);
  EXPECT_NE(n->ImageObject()->GetMaterial(0)->GetStageTexture(0), nullptr);
  // A bias this far below zero keeps the sampler on the most detailed mip level.
  EXPECT_FLOAT_EQ(n->ImageObject()->GetMaterial(0)->GetTextureProp(0)->MipBias(), -20.0f);

  // A copy shares the texture but keeps its own full image and technique.
  Run({"insert", "J", "desktop", "I", "TImageNode"});
  auto* j = static_cast<TImageNode*>(Node("J"));
  EXPECT_EQ(j->Texture(), n->Texture());
  EXPECT_FLOAT_EQ(j->ClipLeft(), 0.0f);
  EXPECT_FALSE(j->Blend());
  DeskTop->UpdateAllGeometry();
  EXPECT_EQ(j->ImageObject()->GetMaterial(0)->GetTechnique(), 80);
  EXPECT_FLOAT_EQ(Spec(j->ImageObject(), 4)[2].u, 1.0f);

  // No texture: nothing to draw.
  Run({"update", "J", "IMAGE", ""});
  DeskTop->UpdateAllGeometry();
  EXPECT_EQ(Primitives(j->ImageObject()), 0);
}

TEST_F(DrawNodes, AngleOfPiIsTheUnrotatedImage) {
  TImageNode* a = Make("A", {"LEFT", "37", "TOP", "21", "WIDTH", "70", "HEIGHT", "33", "IMAGE", "t/halves.bmp",
                             "IMAGELEFT", "3", "IMAGETOP", "2", "IMAGEWIDTH", "64", "IMAGEHEIGHT", "31",
                             "IMAGECOLOR", "FFFFFF"});
  TImageNode* b = Make("B", {"LEFT", "37", "TOP", "21", "WIDTH", "70", "HEIGHT", "33", "IMAGE", "t/halves.bmp",
                             "IMAGELEFT", "3", "IMAGETOP", "2", "IMAGEWIDTH", "64", "IMAGEHEIGHT", "31",
                             "IMAGECOLOR", "FFFFFF", "ANGLE", "3.1415927"});
  // h * 4 / 3 is worked from the left: 960 * 4 = 3840, then 1280. At that size the odd positions
  // land on fractions, such as 37 * 1.25 = 46.25.
  for (UINT h : {768u, 960u}) {
    Screen(h * 4 / 3, h);
    // The vertices are stored in screen pixels, so after a change of scale both nodes need a
    // rebuild.
    a->Invalidate(false);
    b->Invalidate(false);
    DeskTop->UpdateAllGeometry();
    auto va = Spec(a->ImageObject(), 4), vb = Spec(b->ImageObject(), 4);
    for (int i = 0; i < 4; ++i) {
      // The comparison is exact: the float nearest pi has to count as no turn at all, since even a
      // tiny rotation could change the last bits of a corner.
      EXPECT_EQ(va[size_t(i)].x, vb[size_t(i)].x) << h << " " << i;
      EXPECT_EQ(va[size_t(i)].y, vb[size_t(i)].y) << h << " " << i;
    }
  }
}

// ---------------------------------------------------------------- pixels

TEST_F(DrawNodes, HalfTransparentBlackWithAWhiteOutline) {
  for (UINT h : {768u, 960u}) {
    SCOPED_TRACE(h);
    Screen(h * 4 / 3, h);
    const float s = float(h) / 768.0f;
    Make("R", {"LEFT", "100", "TOP", "100", "WIDTH", "100", "HEIGHT", "50", "COLOR", "80000000", "FRAMECOLOR",
               "FFFFFF"});
    static_cast<TImageNode*>(Node("R"))->Invalidate(false);
    Frame(0xFF608040);
    EXPECT_TRUE(Near(Px(int(150 * s), int(125 * s)), 0x304020));  // the background halved
    EXPECT_TRUE(Near(Px(int(300 * s), int(300 * s)), 0x608040));
    // The outline: the top edge's row is white somewhere within a pixel of it.
    bool white = false;
    for (int dy = -1; dy <= 1; ++dy) white |= Near(Px(int(150 * s), int(100 * s) + dy), 0xFFFFFF, 8);
    EXPECT_TRUE(white);
  }
}

TEST_F(DrawNodes, ARotatedTriangle) {
  Make("T", {"LEFT", "200", "TOP", "200", "WIDTH", "100", "HEIGHT", "80", "POINTCOUNT", "3", "X0", "0", "Y0", "0",
             "X1", "100", "Y1", "0", "X2", "50", "Y2", "80", "X3", "0", "Y3", "0", "COLOR", "FF0000", "ANGLE",
             "4.71238898"});
  Frame(0xFF000000);
  // Turned a quarter clockwise about (250, 240): corners (290, 190), (290, 290), (210, 240).
  EXPECT_TRUE(Near(Px(285, 280), 0xFF0000));
  EXPECT_TRUE(Near(Px(263, 240), 0xFF0000));
  EXPECT_TRUE(Near(Px(220, 205), 0x000000));  // inside the unturned triangle only
  EXPECT_TRUE(Near(Px(295, 240), 0x000000));
}

TEST_F(DrawNodes, ImagesCoverTheHalfPixelShiftedCellsFillsTheirOwn) {
  Make("I", {"WIDTH", "64", "HEIGHT", "32", "IMAGE", "t/halves.bmp", "IMAGEWIDTH", "64", "IMAGEHEIGHT", "32",
             "IMAGECOLOR", "FFFFFF"});
  Frame(0xFF000000);
  // Direct3D 9 puts pixel centres at whole numbers, so a quad from 0.5 to 64.5 covers the centres
  // 1 to 64. The fill below runs from 0 to 64 and, as pixels on the right and bottom edges are
  // left out, covers 0 to 63.
  EXPECT_EQ(Lit(0xFF000000), (Box{1, 1, 64, 32}));
  EXPECT_TRUE(Near(Px(10, 10), 0xFF0000));
  EXPECT_TRUE(Near(Px(60, 20), 0x0000FF));
  Run({"delete", "I"});
  EODestroyManager().Process();
  Make("F", {"WIDTH", "64", "HEIGHT", "32", "COLOR", "FFFFFF"});
  Frame(0xFF000000);
  EXPECT_EQ(Lit(0xFF000000), (Box{0, 0, 63, 31}));
}

TEST_F(DrawNodes, AHalfClippedBarShowsTheLeftHalf) {
  Make("Bar", {"WIDTH", "64", "HEIGHT", "32", "IMAGE", "t/halves.bmp", "IMAGEWIDTH", "64", "IMAGEHEIGHT", "32",
               "IMAGECOLOR", "FFFFFF", "IMAGECLIPRIGHT", "32"});
  Frame(0xFF000000);
  EXPECT_EQ(Lit(0xFF000000), (Box{1, 1, 32, 32}));
  // Columns 31 and 32 are left out, being next to the blue half, where sampling may mix the two
  // colours.
  for (int x = 1; x <= 30; ++x) EXPECT_TRUE(Near(Px(x, 16), 0xFF0000, 8)) << x;
}

TEST_F(DrawNodes, BlendAddsAlphaMixes) {
  Make("I", {"WIDTH", "64", "HEIGHT", "32", "IMAGE", "t/halves.bmp", "IMAGEWIDTH", "64", "IMAGEHEIGHT", "32",
             "IMAGECOLOR", "80FFFFFF"});
  Frame(0xFF404040);
  // Red is 255 / 2 + 64 / 2, about 160 or 0xA0; green and blue are 64 / 2 = 32 or 0x20.
  EXPECT_TRUE(Near(Px(10, 10), 0xA02020, 6));  // half red over half grey
  Run({"update", "I", "TEXTECH", "BLEND"});
  Frame(0xFF404040);
  // The sum 255 + 64 is limited to 255. The image colour's alpha of 0x80 does not weaken the red,
  // which would otherwise end near 0xC0.
  EXPECT_TRUE(Near(Px(10, 10), 0xFF4040, 6));  // red added to the grey
}

TEST_F(DrawNodes, HalfOpacityHalvesTheBlendFromTheNextRebuild) {
  TImageNode* n = Make("O", {"WIDTH", "64", "HEIGHT", "32", "COLOR", "FFFFFF"});
  Frame(0xFF000000);
  EXPECT_TRUE(Near(Px(10, 10), 0xFFFFFF));
  // Setting the opacity does not mark the fill for rebuilding, so the next frame draws the old
  // vertices; Invalidate below brings in the half.
  Run({"update", "O", "OPACITYTYPE", "SELF", "OPACITY", "50"});
  Frame(0xFF000000);
  EXPECT_TRUE(Near(Px(10, 10), 0xFFFFFF));  // nothing rebuilt yet
  n->Invalidate(false);
  Frame(0xFF000000);
  EXPECT_TRUE(Near(Px(10, 10), 0x808080));
}

}  // namespace

TEST_F(DrawNodes, ATextureSharedByTwoImagesIsCountedOnce) {
  WriteHalvesBmp(dir_.str() + "/Textures/t/small.bmp", 16, 8);
  Make("A", {"WIDTH", "64", "HEIGHT", "32", "IMAGE", "t/halves.bmp"});
  Make("Panel", {"WIDTH", "100", "HEIGHT", "100"});
  Make("B", {"WIDTH", "64", "HEIGHT", "32", "IMAGE", "t/halves.bmp"}, "Panel");  // deeper in the tree
  Make("C", {"WIDTH", "16", "HEIGHT", "8", "IMAGE", "t/small.bmp"});
  ASSERT_NE(static_cast<TImageNode*>(Node("A"))->Texture(), nullptr);
  EXPECT_EQ(static_cast<TImageNode*>(Node("A"))->Texture(), static_cast<TImageNode*>(Node("B"))->Texture());
  // A texel counts as 4 bytes although the files store 3: 8192 + 512 = 8704. The halves picture is
  // added once, though A and B both use it and B sits one level deeper; B's use shows up as the
  // repeat.
  EXPECT_EQ(iTools->CountTextureMemory(), int64_t(64 * 32 * 4 + 16 * 8 * 4));
  EXPECT_EQ(iTools->textureCount, 2);
  EXPECT_EQ(iTools->textureRepeats, 1);
  // Gone with its last image: counted no more.
  Run({"delete", "C"});
  EODestroyManager().Process();
  // The totals start anew at each call: 8192 bytes and one texture, not added to the first result.
  EXPECT_EQ(iTools->CountTextureMemory(), int64_t(64 * 32 * 4));
  EXPECT_EQ(iTools->textureCount, 1);
}
