// Render objects: what each geometry preset builds, the exact device calls of Draw on
// both paths (and what a vertex-shader draw leaves for the next fixed-function one), and
// pixels of the presets, a fogged quad and a vertex-shader draw.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>

#include "../support/RecordingSink.h"
#include "core/Paths.h"
#include "render/RE_Buffers.h"
#include "render/RE_D3DRoutine.h"
#include "render/RE_Materials.h"
#include "render/RE_RenderObject.h"
#include "render/RE_TextureManager.h"
#include "render/RenderTestSupport.h"
#include "render/ResourceTestSupport.h"

namespace {

using rendertest::NearRgb;
using rendertest::PixelAt;
using rendertest::ReadPixels;
using Calls = std::vector<std::string>;

// Everything off the diagonal is zeroed by m{} and _44 is 1, so w stays 1 and there is no
// perspective divide. Diagonal(1, 1, 0.1f) takes z = 5 to depth 0.5 and leaves x and y as they
// were.
D3DMATRIX Diagonal(float x, float y, float z) {
  D3DMATRIX m{};
  m._11 = x;
  m._22 = y;
  m._33 = z;
  m._44 = 1.0f;
  return m;
}

// Gives each test its own buffer pool and a plain view, in which x and y from -1 to 1 fill the
// target. Objects come from Make and are freed by TearDown, so a test that frees one itself has to
// take it out of made_ too, or it would be freed twice.
class RenderObjectTest : public rendertest::DeviceStateTest {
 protected:
  void SetUp() override {
    // The base class has to come first: it puts the counting device into d3dd, which the calls
    // below use.
    DeviceStateTest::SetUp();
    savedBuffers_ = BuffersManager;  // the program's own pool stays for other tests
    BuffersManager = new BuffersManagerClass(2000, 1000);
    // Clip space is eye space, squeezed in depth so quads up to z = 10 are seen.
    d3dd->SetTransform(D3DTS_WORLD, &identity_);
    d3dd->SetTransform(D3DTS_VIEW, &identity_);
    const D3DMATRIX projection = Diagonal(1, 1, 0.1f);
    d3dd->SetTransform(D3DTS_PROJECTION, &projection);
  }
  void TearDown() override {
    // The order matters. Objects are freed while the pool and the device still exist, because Free
    // gives their chunks back; Process then destroys what Free only queued.
    for (TRenderObject* o : made_) o->Free();
    EODestroyManager().Process();
    // A device holds on to whatever is bound on it, so streams, indices, shader and declaration
    // are cleared before the pool is deleted and d3dd is reset by the base class.
    for (UINT s = 0; s < 4; ++s) d3dd->SetStreamSource(s, nullptr, 0, 0);
    d3dd->SetIndices(nullptr);
    d3dd->SetVertexShader(nullptr);
    d3dd->SetVertexDeclaration(nullptr);
    delete BuffersManager;
    BuffersManager = savedBuffers_;
    DeviceStateTest::TearDown();
  }
  // The caller borrows the result; made_ keeps it for TearDown. By default lighting and the depth
  // test are switched off before the draw, so vertex colours reach the target unlit and draw order
  // alone decides what is seen. The end flags fill the list applied after the draw.
  TRenderObject* Make(uint64_t flags, int32_t elements, uint64_t begin = RS_LIGHTING_OFF | RS_ZENABLE_OFF,
                      uint64_t end = 0) {
    auto* o = new TRenderObject;
    o->CreateWithGeometry(D3DPOOL_MANAGED, begin, end, flags, 0, elements, 0);
    made_.push_back(o);
    return o;
  }
  // Copies from the start of the object's vertices without checking the size, so V must have the
  // preset's stride and the vector may hold no more than vertexCount entries. A failed lock ends
  // only Fill, not the calling test.
  template <class V>
  void Fill(TRenderObject* o, const std::vector<V>& vertices) {
    void* p = nullptr;
    ASSERT_EQ(o->LockVB(p, 0, 0, 0), D3D_OK);
    std::memcpy(p, vertices.data(), vertices.size() * sizeof(V));
    o->UnlockVB();
  }
  // The device calls of drawing, in order, without the material's sampler and stage
  // states (their own tests cover them).
  Calls DrawCalls() {
    // Only names are compared, not arguments, so two SetRenderState entries in a row may be
    // different states. A device call that is missing from this set is dropped silently; add it
    // here if Draw starts to make it.
    static const std::set<std::string> drawing = {
        "SetRenderState", "SetVertexShader", "SetFVF", "SetStreamSource", "SetIndices", "SetMaterial",
        "DrawPrimitive", "DrawIndexedPrimitive", "SetVertexDeclaration", "CreateVertexDeclaration",
        "CreateVertexShader", "SetVertexShaderConstantF", "SetVertexShaderConstantI", "SetVertexShaderConstantB"};
    Calls out;
    for (const auto& c : dev->sequence)
      if (drawing.count(c)) out.push_back(c);
    return out;
  }
  void Clear(D3DCOLOR c) { d3dd->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, c, 1.0f, 0); }
  // Direct3D accepts draw calls only between BeginScene and EndScene, so tests that read pixels
  // draw through here. Tests that only compare the recorded calls may use Draw directly.
  void DrawScene(TRenderObject* o) {
    d3dd->BeginScene();
    o->Draw();
    d3dd->EndScene();
  }

  D3DMATRIX identity_ = Diagonal(1, 1, 1);
  BuffersManagerClass* savedBuffers_ = nullptr;
  std::vector<TRenderObject*> made_;
  // Collects the message boxes that the render code raises; an empty list at the end of a test
  // means that no error was reported.
  RecordingSink sink_;
};

TEST_F(RenderObjectTest, EachPresetBuildsItsGeometry) {
  // Two primitive counts are kept apart: groupPrimitives is what the material group draws,
  // primitiveTotal belongs to the object. They can differ: bit 23 has 10 in the object and 0 in
  // its group, bit 25 has 0 and 5.
  struct Row {
    int bit;
    D3DPRIMITIVETYPE type;
    UINT vertices;
    DWORD fvf;
    int32_t groupPrimitives;
    UINT primitiveTotal;
    UINT dataSize;
    int32_t elements;
  };
  // Any count above 1 shows which presets ignore it: bits 22 and 24 still build a single quad and
  // report one element.
  const int32_t n = 5;
  // Worked for bit 21: 5 quads of 6 vertices make 30 vertices and 10 triangles, and at 32 bytes
  // each that is 960 bytes. Bit 37 shares corners: 4 vertices a quad make 20, at 24 bytes each
  // 480.
  const Row rows[] = {
      {21, D3DPT_TRIANGLELIST, 30, 0x242, 10, 10, 960, 5}, {22, D3DPT_TRIANGLELIST, 6, 0x242, 2, 2, 192, 1},
      {23, D3DPT_TRIANGLELIST, 30, 0x1C4, 0, 10, 960, 5},  {24, D3DPT_TRIANGLESTRIP, 4, 0x1C4, 2, 2, 128, 1},
      {25, D3DPT_POINTLIST, 5, 0x242, 5, 0, 160, 5},       {34, D3DPT_POINTLIST, 5, 0x144, 5, 0, 160, 5},
      {26, D3DPT_LINELIST, 10, 0x242, 5, 0, 320, 5},       {27, D3DPT_LINELIST, 10, 0x1C4, 5, 0, 320, 5},
      {30, D3DPT_TRIANGLESTRIP, 5, 0x1C4, 5, 5, 160, 5},   {31, D3DPT_TRIANGLEFAN, 5, 0x1C4, 5, 5, 160, 5},
      {32, D3DPT_LINESTRIP, 10, 0x1C4, 5, 0, 320, 5},      {33, D3DPT_LINESTRIP, 10, 0x242, 5, 0, 320, 5},
      {37, D3DPT_TRIANGLELIST, 20, 0x142, 10, 10, 480, 5}, {36, D3DPT_POINTLIST, 5, 0x62, 5, 0, 160, 5},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.bit);
    TRenderObject* o = Make(1ull << r.bit, n);
    o->modelName = "kept?";
    EXPECT_EQ(o->primitiveType, r.type);
    EXPECT_EQ(o->vertexCount, r.vertices);
    EXPECT_EQ(o->vertexTotal, r.vertices);
    EXPECT_EQ(o->primitiveTotal, r.primitiveTotal);
    EXPECT_EQ(o->vertexDataSize, r.dataSize);
    EXPECT_EQ(o->elementCount, r.elements);
    ASSERT_NE(o->GetVB(), nullptr);
    EXPECT_EQ(o->GetVB()->GetFVF(), r.fvf);
    EXPECT_EQ(o->GetVB()->GetCount(), r.vertices);
    ASSERT_EQ(o->MaterialCount(), 1u);
    EXPECT_EQ(o->GetMaterial(0)->GetPrimitiveCount(), r.groupPrimitives);
    EXPECT_EQ(o->GetMaterial(1), nullptr);
    // Of these presets only the indexed quad list has an index buffer, with 6 indices a quad, so
    // 30 for 5 quads. GetSelf leads from the interface to the concrete class that has Count.
    IIndexBuffer* ib = o->GetMaterial(0)->GetIB();
    EXPECT_EQ(ib != nullptr, r.bit == 37);
    if (ib) {
      EXPECT_EQ(static_cast<IndexBufferClass*>(ib->GetSelf())->Count(), 30u);
    }
  }
  // Bit 21 is tested before bit 25.
  EXPECT_EQ(Make(RO_QUADLIST | RO_POINTLIST, 2)->GetVB()->GetCount(), 12u);
  // No flags: no group; flags that name no preset: one empty group.
  EXPECT_EQ(Make(0, 3)->MaterialCount(), 0u);
  // A morph result object is drawn from a stream of its morpher, so it gets a group but no vertex
  // buffer of its own.
  TRenderObject* plain = Make(RO_MORPHRESULT, 3);
  EXPECT_EQ(plain->MaterialCount(), 1u);
  EXPECT_EQ(plain->GetVB(), nullptr);
  EXPECT_EQ(plain->GetMaterial(0)->GetPrimitiveCount(), 0);
  EXPECT_TRUE(sink_.boxes.empty());
}

// The lists are compared as whole vectors, so order counts: the states from the flags come first,
// then those the preset adds. The end list switches sprites and scaling off but leaves the three
// scale factors as they are.
TEST_F(RenderObjectTest, PointSpritesAndStateFlagsFillTheLists) {
  TRenderObject* o = Make(RO_POINTSPRITES, 4, RS_LIGHTING_OFF, RS_LIGHTING_ON);
  auto* lists = static_cast<RenderStateManagerClass*>(o->GetRenderStates()->GetSelf());
  std::vector<std::pair<DWORD, DWORD>> begin, end;
  for (const auto& e : lists->BeginStates()) begin.push_back({e.state, e.value});
  for (const auto& e : lists->EndStates()) end.push_back({e.state, e.value});
  // Direct3D divides the point size by the square root of A + B d + C d², so 0, 0, 1 makes it
  // shrink as 1 / distance. The factors are floats passed as their bits, since a render state is a
  // DWORD.
  EXPECT_EQ(begin, (std::vector<std::pair<DWORD, DWORD>>{{D3DRS_LIGHTING, 0},
                                                          {D3DRS_POINTSPRITEENABLE, 0xFFFFFFFFu},
                                                          {D3DRS_POINTSCALEENABLE, 0xFFFFFFFFu},
                                                          {D3DRS_POINTSCALE_A, FloatBits(0.0f)},
                                                          {D3DRS_POINTSCALE_B, FloatBits(0.0f)},
                                                          {D3DRS_POINTSCALE_C, FloatBits(1.0f)}}));
  EXPECT_EQ(end, (std::vector<std::pair<DWORD, DWORD>>{
                     {D3DRS_LIGHTING, 0xFFFFFFFFu}, {D3DRS_POINTSPRITEENABLE, 0}, {D3DRS_POINTSCALEENABLE, 0}}));
  // Point sprites come from a buffer made for points.
  IDirect3DVertexBuffer9* b = nullptr;
  // GetBuffer hands out a reference, which is released below once the description has been read.
  o->GetVB()->GetBuffer(b);
  D3DVERTEXBUFFER_DESC d{};
  b->GetDesc(&d);
  b->Release();
  EXPECT_EQ(d.Usage & D3DUSAGE_POINTS, D3DUSAGE_POINTS);
}

TEST_F(RenderObjectTest, DrawCallsOfIndexedPlainHiddenAndEmptyGroups) {
  TRenderObject* plain = Make(RO_SINGLEQUAD, 1, RS_LIGHTING_OFF, RS_LIGHTING_ON);
  // Drops what building the object recorded, so that the list below holds the calls of Draw alone.
  dev->Reset();
  plain->Draw();
  // The first SetRenderState is the begin list's lighting off and the last is the end list's
  // lighting on; the one just before DrawPrimitive comes with the group.
  const Calls plainCalls = {"SetRenderState", "SetVertexShader", "SetFVF",         "SetStreamSource",
                            "SetMaterial",    "SetRenderState",  "DrawPrimitive",  "SetRenderState"};
  EXPECT_EQ(DrawCalls(), plainCalls);
  dev->Reset();
  plain->Draw();  // the same source again: the caches keep it from the device
  EXPECT_EQ(DrawCalls(), (Calls{"SetRenderState", "SetVertexShader", "SetMaterial", "SetRenderState",
                                "DrawPrimitive", "SetRenderState"}));

  TRenderObject* indexed = Make(RO_INDEXEDQUADLIST, 2, RS_LIGHTING_OFF, RS_LIGHTING_ON);
  dev->Reset();
  indexed->Draw();
  EXPECT_EQ(DrawCalls(), (Calls{"SetRenderState", "SetVertexShader", "SetFVF", "SetStreamSource", "SetMaterial",
                                "SetRenderState", "SetIndices", "DrawIndexedPrimitive", "SetRenderState"}));

  // Hidden: nothing at all, the state lists included.
  indexed->SetFlags(RO_HIDDEN);
  dev->Reset();
  indexed->Draw();
  EXPECT_TRUE(dev->sequence.empty());

  // Groups with no primitives are skipped; the others draw in list order.
  TRenderObject* groups = Make(RO_QUADLIST, 3, RS_LIGHTING_OFF, RS_LIGHTING_ON);
  // The vertex format and the stream are set once for the object, material and state once for each
  // drawn group, and the end list once after the last. The empty group in the middle leaves no
  // call behind.
  groups->GetMaterial(0)->SetPrimitiveCount(2);
  groups->AddMaterial();  // 0 primitives
  groups->AddMaterial()->SetPrimitiveCount(4);
  dev->Reset();
  groups->Draw();
  EXPECT_EQ(DrawCalls(),
            (Calls{"SetRenderState", "SetVertexShader", "SetFVF", "SetStreamSource", "SetMaterial", "SetRenderState",
                   "DrawPrimitive", "SetMaterial", "SetRenderState", "DrawPrimitive", "SetRenderState"}));
  // The screen quad list leaves its group at 0 until the owner sets it.
  TRenderObject* screen = Make(RO_SCREENQUADLIST, 2, 0, 0);
  dev->Reset();
  screen->Draw();
  EXPECT_EQ(dev->Count("DrawPrimitive"), 0);
  EXPECT_TRUE(sink_.boxes.empty());
}

// A vertex-shader draw through a morpher of three streams, then fixed-function draws:
// each of those unbinds streams 1 and 2, until another vertex-shader draw.
class VertexShaderDraw : public RenderObjectTest {
 protected:
  // The layout has to agree with the declaration elements used below: position at offset 0, colour
  // at offset 12, 16 bytes in all.
  struct VsVertex {
    float x, y, z;
    D3DCOLOR colour;
  };
  void SetUp() override {
    RenderObjectTest::SetUp();
    savedData_ = DataPath;
    // Shader files are looked up in the shaders folder under DataPath. That is a global, so it is
    // pointed at the source tree here and put back in TearDown.
    DataPath = std::string(VANTREL_SOURCE_DIR) + "/data/";
  }
  void TearDown() override {
    for (auto* b : buffers_) b->Release();
    DataPath = savedData_;
    RenderObjectTest::TearDown();
  }
  // The buffer is made with no FVF, since its layout comes from the vertex declaration. buffers_
  // owns the reference and the caller borrows the pointer; the order of creation matters, because
  // a test finds a stream's buffer by its index.
  IDirect3DVertexBuffer9* Buffer(const std::vector<VsVertex>& v) {
    IDirect3DVertexBuffer9* b = nullptr;
    EXPECT_EQ(d3dd->CreateVertexBuffer(UINT(v.size() * sizeof(VsVertex)), 0, 0, D3DPOOL_MANAGED, &b, nullptr), D3D_OK);
    void* p = nullptr;
    b->Lock(0, 0, &p, 0);
    std::memcpy(p, v.data(), v.size() * sizeof(VsVertex));
    b->Unlock();
    buffers_.push_back(b);
    return b;
  }
  // RO_VERTEXSHADER builds no geometry, so primitive type, count and declaration are set by hand.
  // The 2 primitives match the 6 vertices of the quad, which covers the whole target.
  TRenderObject* ShaderObject() {
    TRenderObject* o = Make(RO_VERTEXSHADER, 0);
    o->primitiveType = D3DPT_TRIANGLELIST;
    o->GetMaterial(0)->SetTechnique(10);  // the (shaded) diffuse colour
    o->GetMaterial(0)->SetTwoSided();
    o->GetMaterial(0)->SetPrimitiveCount(2);
    const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                          {0, 12, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0}, D3DDECL_END()};
    o->SetVertexDeclaration(elements);
    o->SetVertexShaderFile("vs_tint.txt");
    const D3DCOLOR w = 0xFFFFFFFF;
    std::vector<VsVertex> quad = {{-1, -1, 0.5f, w}, {-1, 1, 0.5f, w}, {1, -1, 0.5f, w},
                                  {1, -1, 0.5f, w},  {-1, 1, 0.5f, w}, {1, 1, 0.5f, w}};
    MorpherClass* m = o->GetMorpher();
    // Each stream gets a buffer of its own with the same contents, so the pointer tells which one
    // is bound. They land in buffers_ as 0 for the result (-1), 1 for stream 0 and 2 for stream 1.
    m->AddStream(-1, 6, "Result", nullptr, Buffer(quad), sizeof(VsVertex));
    m->AddStream(0, 6, "base", nullptr, Buffer(quad), sizeof(VsVertex));
    m->AddStream(1, 6, "other", nullptr, Buffer(quad), sizeof(VsVertex));
    return o;
  }
  // The matrix takes registers 0 to 3 and the tint register 4. Kept apart from ShaderObject
  // because the constants last for one draw and have to be added again for another. With the third
  // entry skipped, two SetVertexShaderConstantF calls are expected.
  void AddConstants(TRenderObject* o) {
    o->AddShaderConstant(kShaderConstF, 0, matrix_, 4);
    o->AddShaderConstant(kShaderConstF, 4, tint_, 1);
    o->AddShaderConstant(7, 0, tint_, 1);  // not a kind: skipped
  }
  // GetStreamSource adds a reference, which is given back at once. The result is good for
  // comparing pointers, not for keeping.
  IDirect3DVertexBuffer9* Bound(UINT stream) {
    IDirect3DVertexBuffer9* b = nullptr;
    UINT offset = 0, stride = 0;
    d3dd->GetStreamSource(stream, &b, &offset, &stride);
    if (b) b->Release();
    return b;
  }

  float matrix_[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  float tint_[4] = {1, 0, 0, 1};
  std::vector<IDirect3DVertexBuffer9*> buffers_;
  std::string savedData_;
};

TEST_F(VertexShaderDraw, StreamsLeftByAShaderDrawAreUnboundByEveryFixedDraw) {
  TRenderObject* shaded = ShaderObject();
  EXPECT_NE(shaded->GetDeclaration(), nullptr);  // made when the elements were set
  IDirect3DVertexDeclaration9* first = shaded->GetDeclaration();
  const D3DVERTEXELEMENT9 other[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0}, D3DDECL_END()};
  shaded->SetVertexDeclaration(other);
  EXPECT_EQ(shaded->GetDeclaration(), first);  // the first one is kept
  // The element list is replaced although the declaration object is not: one element and the end
  // marker make 2. The full list is set again below, before anything is drawn.
  EXPECT_EQ(shaded->DeclarationElements().size(), 2u);
  const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                        {0, 12, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0}, D3DDECL_END()};
  shaded->SetVertexDeclaration(elements);

  AddConstants(shaded);
  TRenderObject* fixed = Make(RO_SCREENQUADSTRIP, 1);
  Clear(0xFF000000);
  dev->Reset();
  DrawScene(shaded);
  // The shader is created at its first draw, while the declaration already exists, so no
  // CreateVertexDeclaration appears. The three SetStreamSource calls are the streams that later
  // fixed-function draws have to unbind.
  EXPECT_EQ(DrawCalls(),
            (Calls{"SetRenderState", "SetRenderState", "CreateVertexShader", "SetVertexShaderConstantF",
                   "SetVertexShaderConstantF", "SetVertexDeclaration", "SetVertexShader", "SetStreamSource",
                   "SetStreamSource", "SetStreamSource", "SetMaterial", "SetRenderState", "SetRenderState",
                   "DrawPrimitive"}));  // the technique's state, then culling
  EXPECT_EQ(RE_StreamsInUse(), 3);
  EXPECT_TRUE(NearRgb(PixelAt(ReadPixels(), 32, 24), 0xFF0000));  // white tinted red
  EXPECT_EQ(Bound(1), buffers_[2]);

  // Both passes unbind streams 1 and 2, which are the last two SetStreamSource calls. In the
  // second pass the format and stream 0 are cached and drop out, but the unbinding is repeated, as
  // the count of used streams is not lowered by a fixed-function draw.
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    dev->Reset();
    fixed->Draw();
    const Calls firstPass = {"SetRenderState", "SetRenderState", "SetVertexShader", "SetFVF", "SetStreamSource",
                             "SetStreamSource", "SetStreamSource", "SetMaterial", "SetRenderState",
                             "DrawPrimitive"};
    // Drawn again with nothing changed in between, the material's states are on the device.
    const Calls later = {"SetRenderState", "SetRenderState", "SetVertexShader", "SetStreamSource", "SetStreamSource",
                         "DrawPrimitive"};
    EXPECT_EQ(DrawCalls(), pass == 0 ? firstPass : later);
    EXPECT_EQ(Bound(1), nullptr);
    EXPECT_EQ(Bound(2), nullptr);
  }

  // The constants were for one draw; the shader and declaration are kept.
  dev->Reset();
  // No constants were added since the first shader draw, so none may be sent, and neither the
  // shader nor the declaration may be created a second time.
  DrawScene(shaded);
  EXPECT_EQ(dev->Count("SetVertexShaderConstantF"), 0);
  EXPECT_EQ(dev->Count("CreateVertexShader") + dev->Count("CreateVertexDeclaration"), 0);
  EXPECT_TRUE(sink_.boxes.empty());

  // Streams bound on a device that has ended are not the next device's to unbind.
  RE_ForgetDeviceObjects();
  EXPECT_EQ(RE_StreamsInUse(), 0);
}

TEST_F(VertexShaderDraw, MissingShaderFileIsFatal) {
  TRenderObject* o = ShaderObject();
  o->SetVertexShaderFile("absent.txt");
  o->Draw();
  // Stops the test before boxes[0] is read from an empty list. Only the first message is checked,
  // so Draw may report more after it.
  ASSERT_FALSE(sink_.boxes.empty());
  EXPECT_EQ(sink_.boxes[0].text, DataPath + "shaders/absent.txt not found");
}

// Three cases in turn: no stream at all, a stream that is not the result, and a result stream
// (-1). The first two each add one message, and the last must draw without adding another.
TEST_F(RenderObjectTest, MorphResultStreamIsDrawnFromAndChecked) {
  TRenderObject* o = Make(RO_MORPHRESULT, 0);
  o->Draw();
  ASSERT_EQ(sink_.boxes.size(), 1u);
  EXPECT_EQ(sink_.boxes[0].text, "not morpher.GetVertexData(0,pVertexStreamDataBuffer)");
  IDirect3DVertexBuffer9* b = nullptr;
  // The format and the 36 belong together: position with one blend weight takes 16 bytes, the
  // normal 12 and one pair of texture coordinates 8. The buffer holds 3 such vertices.
  ASSERT_EQ(d3dd->CreateVertexBuffer(36 * 3, 0, 0x116, D3DPOOL_MANAGED, &b, nullptr), D3D_OK);
  o->GetMorpher()->AddStream(0, 3, "base", nullptr, b, 36);
  o->Draw();
  ASSERT_EQ(sink_.boxes.size(), 2u);
  EXPECT_EQ(sink_.boxes[1].text, "RO: pVertexStreamDataBuffer.Stream<>-1");

  TRenderObject* r = Make(RO_MORPHRESULT, 0);
  r->GetMorpher()->AddStream(-1, 3, "Result", nullptr, b, 36);
  dev->Reset();
  r->Draw();
  EXPECT_EQ(dev->Count("SetFVF"), 1);
  IDirect3DVertexBuffer9* bound = nullptr;
  UINT offset = 0, stride = 0;
  d3dd->GetStreamSource(0, &bound, &offset, &stride);
  EXPECT_EQ(bound, b);
  EXPECT_EQ(stride, 36u);
  // This is the reference added by GetStreamSource; the next line gives up the one from
  // CreateVertexBuffer.
  if (bound) bound->Release();
  b->Release();
  EXPECT_EQ(sink_.boxes.size(), 2u);
}

// CreateCopy yields a bare object: buffers, groups, name and flags of the source are not carried
// over. The second half follows what Free gives back to the pool and what it leaves for the
// destroy queue.
TEST_F(RenderObjectTest, CopyIsEmptyAndFreeGivesChunksBack) {
  TRenderObject* o = Make(RO_INDEXEDQUADLIST, 2);
  o->SetName("source");
  IEngineObject* copyObj = nullptr;
  o->CreateCopy(nullptr, copyObj);
  auto* copy = static_cast<TRenderObject*>(copyObj->GetSelf());
  made_.push_back(copy);
  EXPECT_EQ(copy->GetVB(), nullptr);
  EXPECT_EQ(copy->MaterialCount(), 0u);
  EXPECT_EQ(copy->GetName(), "");
  EXPECT_EQ(copy->flags, 0u);

  // Taken before Free, since o cannot be asked afterwards. The chunks belong to the pool and
  // outlive the object, so IsFree can still be read on them.
  auto* vb = static_cast<VertexBufferClass*>(o->GetVB()->GetSelf());
  auto* ib = static_cast<IndexBufferClass*>(o->GetMaterial(0)->GetIB()->GetSelf());
  IFogOperationsInterface* fog = o->GetFogOperations();
  EXPECT_EQ(o->GetFogOperations(), fog);  // made once
  auto* fogObj = static_cast<FogClass*>(fog->GetSelf());
  // Taken out of the list first, so that TearDown does not free the object again.
  made_.erase(std::find(made_.begin(), made_.end(), o));
  o->Free();
  EXPECT_TRUE(ib->IsFree());
  EXPECT_TRUE(vb->IsFree());
  EXPECT_EQ(EODestroyManager().Process(), 2);  // the state lists, then the fog
  (void)fogObj;
}

// Unlike an object's copy, a group's copy is a full one: it has its own index buffer with the same
// 12 bytes and its own material, and equal technique and primitive count.
TEST_F(RenderObjectTest, GroupCopyCopiesIndicesAndMaterial) {
  TRenderObject* o = Make(RO_INDEXEDQUADLIST, 1);
  ROMaterialClass* g = o->GetMaterial(0);
  void* p = nullptr;
  ASSERT_EQ(g->LockIB(p, 0), D3D_OK);
  const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
  std::memcpy(p, indices, sizeof indices);
  g->UnlockIB();
  g->SetTechnique(20);
  IEngineObject* c = nullptr;
  g->CreateCopy(nullptr, c);
  auto* copy = static_cast<ROMaterialClass*>(c->GetSelf());
  ASSERT_NE(copy->GetIB(), nullptr);
  EXPECT_NE(copy->GetIB(), g->GetIB());
  ASSERT_EQ(copy->LockIB(p, 0), D3D_OK);
  EXPECT_EQ(std::memcmp(p, indices, sizeof indices), 0);
  copy->UnlockIB();
  EXPECT_EQ(copy->GetTechnique(), 20);
  EXPECT_EQ(copy->GetPrimitiveCount(), 2);
  EXPECT_NE(copy->Material(), g->Material());
  // The copy never went into made_, so it is freed by hand here.
  copy->Free();
  g->SetIB(nullptr);
  ASSERT_EQ(sink_.boxes.size(), 1u);
  EXPECT_EQ(sink_.boxes[0].text, "ROMaterialClass.SetIB: fib = nil");
}

// ---------------------------------------------------------------- pixels

TEST_F(RenderObjectTest, IndexedQuadListDrawsFromItsChunks) {
  Make(RO_INDEXEDQUADLIST, 3);  // takes the first chunks: the drawn object's start elsewhere
  TRenderObject* o = Make(RO_INDEXEDQUADLIST, 2);
  // With a start of 0 the test would pass even if Draw ignored the chunk's offset, so this is
  // required rather than expected.
  ASSERT_NE(o->GetVB()->GetStart(), 0u);
  o->GetMaterial(0)->SetTechnique(10);
  o->GetMaterial(0)->SetTwoSided();
  const D3DCOLOR red = 0xFFFF0000, green = 0xFF00FF00;
  // Eight vertices for two quads side by side: 0 to 3 are red from x = -1 to 0, 4 to 7 green from
  // 0 to 1.
  const std::vector<VertexPosColorTex> v = {
      {-1, -1, 1, red, 0, 0},  {-1, 1, 1, red, 0, 0},  {0, -1, 1, red, 0, 0},  {0, 1, 1, red, 0, 0},
      {0, -1, 1, green, 0, 0}, {0, 1, 1, green, 0, 0}, {1, -1, 1, green, 0, 0}, {1, 1, 1, green, 0, 0}};
  Fill(o, v);
  void* p = nullptr;
  ROMaterialClass* g = o->GetMaterial(0);
  ASSERT_EQ(g->LockIB(p, 0), D3D_OK);
  // Indices count from the object's own first vertex, not from the start of the shared buffer.
  // Each quad is split along its 1-2 diagonal, and the second one is the first plus 4.
  const uint16_t indices[12] = {0, 1, 2, 2, 1, 3, 4, 5, 6, 6, 5, 7};
  std::memcpy(p, indices, sizeof indices);
  g->UnlockIB();
  // Called once the indices are in place and before the draw; here they run from 0 to 7.
  g->GetIB()->CalcMinMax();
  Clear(0xFF000000);
  DrawScene(o);
  auto px = ReadPixels();
  EXPECT_TRUE(NearRgb(PixelAt(px, 10, 24), 0xFF0000));
  EXPECT_TRUE(NearRgb(PixelAt(px, 54, 24), 0x00FF00));
  EXPECT_TRUE(sink_.boxes.empty());
}

TEST_F(RenderObjectTest, PointSpritesHaveTheirSize) {
  TRenderObject* o = Make(RO_POINTSPRITES, 1);
  o->GetMaterial(0)->SetTechnique(10);
  // size x height / distance: 0.1 x 48 / 0.5 = about 10 pixels across.
  Fill(o, std::vector<VertexPosSizeColor>{{0, 0, 0.5f, 0.1f, 0xFF0000FF}});
  Clear(0xFF000000);
  DrawScene(o);
  auto px = ReadPixels();
  // About 5 pixels each way from the centre (32, 24) gives x 27 to 37 and y 19 to 29. So (28, 21),
  // near a corner, is covered, while (32, 10) and (45, 24) lie outside.
  EXPECT_TRUE(NearRgb(PixelAt(px, 32, 24), 0x0000FF));
  EXPECT_TRUE(NearRgb(PixelAt(px, 28, 21), 0x0000FF));
  EXPECT_TRUE(NearRgb(PixelAt(px, 32, 10), 0x000000));
  EXPECT_TRUE(NearRgb(PixelAt(px, 45, 24), 0x000000));
}

TEST_F(RenderObjectTest, ScreenQuadAndTexturedWorldQuad) {
  rendertest::DataFolder data;
  CreateTextureManager();
  TRenderObject* screen = Make(RO_SCREENQUADSTRIP, 1);
  screen->GetMaterial(0)->SetTechnique(10);
  std::vector<VertexScreenSpec> strip(4);
  // Already in pixels, in strip order: left top, left bottom, right top, right bottom. The quad
  // covers x 16 to 48 and y 12 to 36, so pixel (8, 24) keeps the clear colour.
  const float xs[4] = {16, 16, 48, 48}, ys[4] = {12, 36, 12, 36};
  for (int i = 0; i < 4; ++i) {
    SetVertexScreen(&strip[i], 0xFF20C0E0, xs[i], ys[i], 0.5f, 1.0f, 0, 0);
    strip[i].specular = 0;
  }
  Fill(screen, strip);
  Clear(0xFF000000);
  DrawScene(screen);
  auto px = ReadPixels();
  EXPECT_TRUE(NearRgb(PixelAt(px, 32, 24), 0x20C0E0));
  EXPECT_TRUE(NearRgb(PixelAt(px, 8, 24), 0x000000));

  // A 2 x 2 texture over a world quad: each quarter of the screen one texel.
  IDirect3DTexture9* t = nullptr;
  ASSERT_EQ(d3dd->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
  D3DLOCKED_RECT lr{};
  t->LockRect(0, &lr, nullptr, 0);
  const D3DCOLOR texels[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
  // Copied row by row, since Pitch may be larger than the 8 bytes of two texels.
  for (int y = 0; y < 2; ++y) std::memcpy(static_cast<uint8_t*>(lr.pBits) + y * lr.Pitch, texels + 2 * y, 8);
  t->UnlockRect(0);
  ITeskTexture* node = nullptr;
  TextureManager->AddTexture("quarters", t, node);
  t->Release();
  TRenderObject* quad = Make(RO_SINGLEQUAD, 1);
  ROMaterialClass* g = quad->GetMaterial(0);
  g->SetTechnique(20);  // the texture alone
  g->SetStageTexture(0, node);
  // Point filtering keeps each quarter one pure texel; linear filtering would blend the colours
  // between texel centres.
  g->GetTextureProp(0)->SetFilters(D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_NONE);
  g->SetTwoSided();
  // Corners run top left, top right, bottom left, bottom right. Texture v grows downward while y
  // grows upward, so y = 1 goes with v = 0 and the first texel, red, shows at the top left.
  const D3DVECTOR c[4] = {{-1, 1, 1}, {1, 1, 1}, {-1, -1, 1}, {1, -1, 1}};
  const float uv[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
  const int order[6] = {0, 1, 2, 2, 1, 3};
  std::vector<VertexPosColorTex2> v(6);
  for (int i = 0; i < 6; ++i)
    SetVertexPosColorTex2(c[order[i]], 0xFFFFFFFF, &v[i], uv[order[i]][0], uv[order[i]][1], 0, 0);
  Fill(quad, v);
  Clear(0xFF000000);
  DrawScene(quad);
  px = ReadPixels();
  EXPECT_TRUE(NearRgb(PixelAt(px, 10, 10), 0xFF0000));
  EXPECT_TRUE(NearRgb(PixelAt(px, 54, 10), 0x00FF00));
  EXPECT_TRUE(NearRgb(PixelAt(px, 10, 38), 0x0000FF));
  EXPECT_TRUE(NearRgb(PixelAt(px, 54, 38), 0xFFFFFF));
  // The stages are cleared and both objects freed before the texture manager goes, because the
  // quad's group refers to a texture node. This cannot wait for TearDown, hence the changes to
  // made_; quad was made last, so pop_back removes it.
  for (DWORD s = 0; s < 3; ++s) RE_SetTexture(s, nullptr);
  quad->Free();
  made_.pop_back();
  screen->Free();
  made_.erase(std::find(made_.begin(), made_.end(), screen));
  TextureManager->Free();
  EXPECT_TRUE(sink_.boxes.empty());
}

TEST_F(RenderObjectTest, FoggedQuadDarkensWithDistance) {
  // Two white quads, the left one near (z 2), the right one far (z 8), fogged toward
  // black linearly from 0 to 10.
  TRenderObject* o = Make(RO_QUADLIST, 2);
  o->GetMaterial(0)->SetTechnique(10);
  o->GetMaterial(0)->SetTwoSided();
  IFogOperationsInterface* fog = o->GetFogOperations();
  for (int i = 0; i < 3; ++i) fog->CycleMode();  // exp -> exp2 -> none -> linear
  // AddDistance changes the current distance by an amount. The sum starts from 4050 and brings it
  // to 10, where the fog is complete.
  fog->AddDistance(10.0f - 4050.0f);
  const D3DCOLOR w = 0xFFFFFFFF;
  std::vector<VertexPosColorTex2> v(12);
  // Writes the six vertices of two triangles from index first on, so calls have to be 6 apart: 0
  // and 6 fill the 12 entries of v.
  auto quad = [&](int first, float x0, float x1, float z) {
    const D3DVECTOR c[4] = {{x0, 1, z}, {x1, 1, z}, {x0, -1, z}, {x1, -1, z}};
    const int order[6] = {0, 1, 2, 2, 1, 3};
    for (int i = 0; i < 6; ++i) SetVertexPosColorTex2(c[order[i]], w, &v[size_t(first + i)], 0, 0, 0, 0);
  };
  quad(0, -1, 0, 2.0f);
  quad(6, 0, 1, 8.0f);
  Fill(o, v);
  Clear(0xFF000000);
  DrawScene(o);
  auto px = ReadPixels();
  // The shift picks the green channel; any would do, as white fogged to black stays grey. At z =
  // 2, 0.8 x 255 = 204, and at z = 8, 0.2 x 255 = 51.
  EXPECT_NEAR(int((PixelAt(px, 16, 24) >> 8) & 0xFF), 204, 6);  // 1 - 2 / 10 of white
  EXPECT_NEAR(int((PixelAt(px, 48, 24) >> 8) & 0xFF), 51, 6);   // 1 - 8 / 10
  // After the draw fog is off again: an unfogged object draws white.
  TRenderObject* plain = Make(RO_QUADLIST, 1);
  plain->GetMaterial(0)->SetTechnique(10);
  plain->GetMaterial(0)->SetTwoSided();
  std::vector<VertexPosColorTex2> far(6);
  // Reuses the far quad, vertices 6 to 11, so the same pixel that was about 51 with fog has to be
  // white without it.
  for (int i = 0; i < 6; ++i) far[size_t(i)] = v[size_t(6 + i)];
  Fill(plain, far);
  Clear(0xFF000000);
  DrawScene(plain);
  EXPECT_TRUE(NearRgb(PixelAt(ReadPixels(), 48, 24), 0xFFFFFF));
}

}  // namespace
