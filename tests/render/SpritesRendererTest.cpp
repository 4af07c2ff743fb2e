// Sprite renderers on the device: clients sorted by texture and drawn one batch per
// texture as camera-facing quads, the lists forgotten once drawn; and what the quads look
// like on the screen.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "physics/CameraClass.h"
#include "platform/d3dx/d3dxmath.h"
#include "render/ModelTestSupport.h"
#include "render/RE_D3DRoutine.h"
#include "render/RE_RenderObject.h"
#include "scene/BRUMan.h"
#include "scene/EngineClass.h"
#include "scene/FXParticle.h"
#include "scene/MultiroleBRU.h"
#include "scene/QuadsRenderer.h"
#include "scene/SpritesRenderer.h"
#include "scene/UpdaterManager.h"

namespace {

using rendertest::NearRgb;
using rendertest::PixelAt;
using rendertest::ReadPixels;

// A sprite client standing at a point, facing the camera along -z.
class Sprite : public TEngineObject, public ISpriteRender {
 public:
  Sprite(IDirect3DBaseTexture9* texture, const D3DVECTOR& at, float size, D3DCOLOR colour)
      : texture_(texture), size_(size), colour_(colour) {
    // The position lives in the translation row of this matrix and nowhere else, so GetPosition,
    // which reads _41 to _43 back, cannot disagree with GetMatrix.
    D3DXMatrixTranslation(&matrix_, at.x, at.y, at.z);
  }
  std::string GetSpriteName() override { return "sprite"; }
  float GetSize() override { return size_; }
  void GetTexture(IDirect3DBaseTexture9*& texture) override { texture = texture_; }
  void GetPosition(D3DVECTOR& out) override { out = {matrix_._41, matrix_._42, matrix_._43}; }
  D3DCOLOR GetColor() override { return colour_; }
  const D3DMATRIX& GetMatrix() override { return matrix_; }
  // The depth passed in is dropped and GetDepth answers 0, so sprites tie on depth and the order
  // of the draws cannot come from it.
  void SetDepth(float) override {}
  float GetDepth() override { return 0; }
  int32_t GetMaterialType() override { return 1; }

 private:
  IDirect3DBaseTexture9* texture_;
  float size_;
  D3DCOLOR colour_;
  D3DMATRIX matrix_;
};

// SetUp builds a fresh updater manager, an engine and a sprite renderer created under that engine.
// Tests register sprites through Add, call Render directly and then look at the recorded device
// calls, the current batch or the pixels. The fixture owns the sprites and textures it hands out,
// so tests must not free them.
class SpritesRendererTest : public modeltest::ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    LuaMachine->RunCommand("dofile(" + LuaQuote(std::string(VANTREL_SOURCE_DIR) + "/data/fx/materials.lua") + ")");
    FreeUpdaterManager();
    CreateUpdaterManager();
    TEngine = TBaseRenderUnit::CreateUnit<TEngineClass>(nullptr);
    renderer = SpritesRendererClass::Create(TEngine, "fx_burst");
  }
  void TearDown() override {
    // Sprites and textures go first, while the renderer and the engine still exist. A texture
    // gives back the one reference that CreateTexture returned.
    for (Sprite* s : sprites) s->Free();
    for (IDirect3DTexture9* t : textures) t->Release();
    // The renderer goes with the frame-end cleanup, as the engine's children do.
    renderer->Kill();
    TEngine->CleanAndRemoveZeroElementsFromChildsBRUList();
    // The destroy queue is processed here for the renderer and again after TEngine->Free() for the
    // engine, both before the updater manager goes.
    EODestroyManager().Process();
    TEngine->Free();
    EODestroyManager().Process();
    FreeUpdaterManager();
    ModelTest::TearDown();
  }
  // With the defaults a sprite stands 10 units down +z as a white quad 2 units wide, since the
  // size counts from the centre to an edge. Sprites are kept in order of registration, so a test
  // can compare sprites[i] with a slot of the renderer.
  Sprite* Add(IDirect3DBaseTexture9* texture, const D3DVECTOR& at = {0, 0, 10}, float size = 1,
              D3DCOLOR colour = 0xFFFFFFFF) {
    sprites.push_back(new Sprite(texture, at, size, colour));
    renderer->AddClient(sprites.back());
    return sprites.back();
  }
  // A 4 x 4 texture of one colour.
  IDirect3DTexture9* Solid(D3DCOLOR colour) {
    IDirect3DTexture9* t = nullptr;
    EXPECT_EQ(d3dd->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
    D3DLOCKED_RECT lr{};
    t->LockRect(0, &lr, nullptr, 0);
    // Rows are stepped by the pitch the lock reports, which may be wider than 4 pixels. It is in
    // bytes, hence the division by 4 for a 32-bit pixel.
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) static_cast<D3DCOLOR*>(lr.pBits)[y * (lr.Pitch / 4) + x] = colour;
    t->UnlockRect(0);
    textures.push_back(t);
    return t;
  }
  // The answer -1 means there is no current render object, which keeps it apart from a batch
  // holding 0 triangles.
  int32_t PrimitivesInBatch() const {
    TRenderObject* ro = renderer->Quads()->Current();
    return ro ? ro->GetMaterial(0)->GetPrimitiveCount() : -1;
  }

  RecordingSink sink;
  SpritesRendererClass* renderer = nullptr;
  std::vector<Sprite*> sprites;
  std::vector<IDirect3DTexture9*> textures;
};

TEST_F(SpritesRendererTest, ClientsAreDrawnOncePerTextureAndForgottenAfterTheDraw) {
  IDirect3DTexture9* a = Solid(0xFFFF0000);
  IDirect3DTexture9* b = Solid(0xFF00FF00);
  Add(a);
  Add(b);
  Add(a);
  // Clears the recorded calls, so the count below belongs to this Render alone. Drawing in order
  // of registration would take three draws for A B A.
  dev->Reset();
  renderer->Render();
  EXPECT_EQ(dev->Count("DrawIndexedPrimitive"), 2) << "A B A: one draw for the two A, one for B";
  EXPECT_EQ(renderer->ClientCount(), 3) << "kept until the renderer is restored";

  // The restore entry of the render list forgets the clients: the next frame draws
  // nothing unless they register again.
  renderer->RestoreRenderStates();
  EXPECT_EQ(renderer->ClientCount(), 0);
  dev->Reset();
  renderer->Render();
  EXPECT_EQ(dev->Count("DrawIndexedPrimitive"), 0);
  EXPECT_TRUE(sink.boxes.empty());
}

TEST_F(SpritesRendererTest, ClientsPastTheListReplaceTheLastAndQuadsPastTheBufferAreDropped) {
  IDirect3DTexture9* a = Solid(0xFFFFFFFF);
  // Clients 0 to 1999 keep their own slots, and 2000 to 2004 are written one after another into
  // slot 2000, which ends with client 2004. They share a texture, so the renderer meets 2001 quads
  // in one batch; 2000 fit, giving 4000 triangles.
  for (int i = 0; i < 2005; ++i) Add(a, {0, 0, 10 + float(i)});
  ASSERT_EQ(renderer->ClientCount(), 2001);
  EXPECT_EQ(renderer->Client(1999), sprites[1999]);
  EXPECT_EQ(renderer->Client(2000), sprites[2004]) << "the last slot holds the last client";
  dev->Reset();
  renderer->Render();
  EXPECT_EQ(dev->Count("DrawIndexedPrimitive"), 1);
  EXPECT_EQ(renderer->Quads()->QuadsInBatch(), 2000) << "one quad more than the buffer holds is dropped";
  EXPECT_EQ(PrimitivesInBatch(), 4000);
  EXPECT_TRUE(sink.boxes.empty());
}

TEST_F(SpritesRendererTest, AQuadHasTwiceTheClientSizeAroundItsOriginInItsColour) {
  // The size is half an edge: 10 - 4 = 6 and 10 + 4 = 14 across, 16 to 24 in height, with z
  // staying at 30. A client without a texture still gets its quad.
  Add(nullptr, {10, 20, 30}, 4, 0xFF112233);
  renderer->Render();
  TRenderObject* ro = renderer->Quads()->Current();
  ASSERT_NE(ro, nullptr);
  EXPECT_EQ(PrimitivesInBatch(), 2);
  // 0x142 is D3DFVF_XYZ (0x002), D3DFVF_DIFFUSE (0x040) and D3DFVF_TEX1 (0x100): three floats, a
  // 4-byte colour and two floats. That is six float-sized slots a vertex, hence the stride of 6
  // and the 24 values below.
  EXPECT_EQ(ro->GetVB()->GetFVF(), 0x142u);
  const std::vector<float> v = Vertices(ro);
  ASSERT_GE(v.size(), 24u);
  // Corners as x, y, z, u, v, starting at low x and high y. The v coordinate grows as y falls, so
  // the top row of the texture lies on the upper edge.
  const float corners[4][5] = {{6, 24, 30, 0, 0}, {14, 24, 30, 1, 0}, {14, 16, 30, 1, 1}, {6, 16, 30, 0, 1}};
  for (int c = 0; c < 4; ++c) {
    SCOPED_TRACE(c);
    const float* vertex = &v[size_t(c) * 6];
    EXPECT_FLOAT_EQ(vertex[0], corners[c][0]);
    EXPECT_FLOAT_EQ(vertex[1], corners[c][1]);
    EXPECT_FLOAT_EQ(vertex[2], corners[c][2]);
    D3DCOLOR colour;
    // The colour's bits sit in a float slot, so they are copied out unchanged; a numeric
    // conversion would alter them.
    std::memcpy(&colour, &vertex[3], 4);
    EXPECT_EQ(colour, 0xFF112233u);
    EXPECT_FLOAT_EQ(vertex[4], corners[c][3]);
    EXPECT_FLOAT_EQ(vertex[5], corners[c][4]);
  }
  // The second quad's indices are checked although one quad was added: the index buffer is already
  // filled past the quads in use. 4, 5, 6, 6, 7, 4 is the first quad's 0, 1, 2, 2, 3, 0 moved on
  // by four vertices.
  const std::vector<uint32_t> indices = Indices(ro->GetMaterial(0));
  ASSERT_GE(indices.size(), 12u);
  EXPECT_EQ(std::vector<uint32_t>(indices.begin() + 6, indices.begin() + 12),
            (std::vector<uint32_t>{4, 5, 6, 6, 7, 4}));
}

TEST_F(SpritesRendererTest, TheQuadsRendererRefusesToWorkWithoutBuffers) {
  auto* quads = new QuadsRendererClass(nullptr, 4, "fx_burst");
  D3DMATRIX m;
  D3DXMatrixIdentity(&m);
  // Without a device this reports and leaves no render object, which is why AddQuad then reports
  // as well.
  quads->CreateBuffers(nullptr);
  quads->AddQuad(0xFFFFFFFF, m, 1);
  quads->Render();  // nothing to draw, nothing said
  ASSERT_EQ(sink.boxes.size(), 2u);
  EXPECT_EQ(sink.boxes[0].text, "QuadsRendererClass.CreateBuffers: d3dd = nil");
  EXPECT_EQ(sink.boxes[1].text, "QuadsRendererClass.CheckRO: ro = nil, CreateBufferFirst");
  quads->Free();
}

TEST_F(SpritesRendererTest, TwoKindsOfSpriteShowTheirOwnTexturesWhereTheyStand) {
  CameraClass camera;
  // The angle is vertical: at depth 10 the view is 2 * 10 * tan(30) = 11.5 high, and times 64/48
  // that is 15.4 wide. One unit covers about 4.2 pixels.
  camera.SetFOV(60.0f);
  camera.SetViewportSize(64, 48);
  camera.SetPosAndTarget({0, 0, 0}, {0, 0, 1});
  camera.SetUp({0, 1, 0});
  camera.CalcMatrices(d3dd, false, nullptr, 150000.0f, 3.0f, nullptr);
  const D3DVIEWPORT9 record{0, 0, 64, 48, 0.0f, 1.0f};
  d3dd->SetViewport(&record);
  IDirect3DTexture9* red = Solid(0xFFFF0000);
  IDirect3DTexture9* green = Solid(0xFF00FF00);
  // At depth 10 the view is about 15.4 wide: x = 2 and -2 fall about 8 pixels either side
  // of the centre (+x on the left: the picture is mirrored), each quad about 8 pixels across.
  Add(red, {2, 0, 10});
  Add(green, {-2, 0, 10});
  Add(red, {2, 0, 10});
  d3dd->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
  d3dd->BeginScene();
  renderer->Render();
  d3dd->EndScene();
  const std::vector<D3DCOLOR> pixels = ReadPixels();
  EXPECT_TRUE(NearRgb(PixelAt(pixels, 24, 24), 0xFFFF0000, 8));
  EXPECT_TRUE(NearRgb(PixelAt(pixels, 40, 24), 0xFF00FF00, 8));
  EXPECT_TRUE(NearRgb(PixelAt(pixels, 32, 24), 0xFF000000, 8)) << "nothing between them";
  EXPECT_TRUE(NearRgb(PixelAt(pixels, 24, 8), 0xFF000000, 8)) << "nothing above them";
  EXPECT_TRUE(sink.boxes.empty());
}

// A particle with a mesh: one part of the model chosen at random, drawn as an opaque unit.
using MeshParticleTest = modeltest::ModelTest;

TEST_F(MeshParticleTest, AMeshParticleCarriesOnePartOfItsModelInTheOpaquePass) {
  RecordingSink sink;
  // The lookup takes two steps: the particle's entry names a model, and the entry under that name
  // gives the folder.
  LuaMachine->RunCommand("mesh = {} mesh['spark-mesh'] = { name = 'demo_ship' } mesh['demo_ship'] = { path = " +
                         LuaQuote(std::string(VANTREL_STAGED_DATA) + "/Models") + " }");
  auto* p = static_cast<FXParticleClass*>(BRUMan().CreateParticle(nullptr));
  p->LoadMesh("spark-mesh");
  EXPECT_TRUE(p->_Is(BRU_OPAQUE));
  EXPECT_FALSE(p->_Is(BRU_BLENDED));
  EXPECT_NE(p->Rotator(), nullptr);
  CMTreeClass* tree = CMTreeManager.GetCMTree(std::string(VANTREL_STAGED_DATA) + "/Models/demo_ship.cm");
  ASSERT_NE(tree, nullptr);
  // The part is picked at random, so the test counts the parts and looks the name up in the model
  // instead of expecting a fixed one.
  std::vector<std::string> parts;
  if (p->Children())
    for (TBaseRenderUnit* child : *p->Children())
      if (dynamic_cast<MultiroleBRUClass*>(child)) parts.push_back(child->GetName());
  ASSERT_EQ(parts.size(), 1u);
  const CMObjectRecord* record = nullptr;
  EXPECT_TRUE(tree->GetObjectByName(parts[0], record)) << parts[0] << " is a part of the model";
  EXPECT_TRUE(sink.boxes.empty());
  // The order matters: the particle and its manager let go and the destroy queue runs before the
  // model tree goes, because the tree frees the render objects the particle's part was drawn from.
  p->DiscardBRU();
  FreeBRUMan();
  EODestroyManager().Process();
  CMTreeManager.Clear();  // the tree frees its render objects
}

}  // namespace
