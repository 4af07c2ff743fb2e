// Render objects built from model trees: the vertex transform of each build flag, the
// shared cache, states and pools from the flags, texture coordinates, materials and
// their index width, cube mode, morph streams and the level-of-detail list.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "render/CM_Builders.h"
#include "render/ModelTestSupport.h"
#include "render/RE_Buffers.h"
#include "render/RE_DeviceStates.h"
#include "render/RE_Materials.h"

namespace {

using modeltest::MaterialSpec;
using modeltest::ObjectSpec;

// Scale 2 and a quarter turn about y, standing at (10, 20, 30); its vertices are stored
// where the object stands in the scene.
ObjectSpec Turned(const std::string& name = "hull") {
  ObjectSpec o;
  o.name = name;
  // With these rows the local point (2, 1, 1) becomes (2, 2, -4), and the translation carries it
  // to (12, 22, 26), the first vertex below. That is why the build into local space expects (2, 1,
  // 1).
  o.rows._13 = -2.0f;
  o.rows._22 = 2.0f;
  o.rows._31 = 2.0f;
  o.translation = {10, 20, 30};
  // Position, normal and texture coordinates. The second vertex stands at the object's origin.
  o.vertices = {{12, 22, 26, 1, 0, 0, 0.5f, 0.25f}, {10, 20, 30, 0, 1, 0, 0.0f, 1.0f}, {8, 20, 30, 0, 0, 1, 1, 0}};
  o.materials = {{"plain_red", true, {0, 1, 2}}};
  // The box encloses exactly the three vertices, so a corner value can be traced back to an axis.
  o.boxMin = {8, 20, 26};
  o.boxMax = {12, 22, 30};
  return o;
}

class BuildersTest : public modeltest::ModelTest {
 protected:
  // As a fixture member it exists before SetUp and catches reports from loading and building
  // alike. Tests that expect none check at the end that it is empty.
  RecordingSink sink;
  rendertest::EngineLogScope log;
};

TEST_F(BuildersTest, EachFlagTransformsTheVerticesInPlace) {
  struct Case {
    uint64_t flags;
    D3DVECTOR position, normal;
  };
  // The first vertex starts at (12, 22, 26). Centring subtracts (10, 20, 30), giving (2, 2, -4);
  // removing the scale halves it to (6, 11, 13); turning back maps x, z to -z, x, giving (-26, 22,
  // 12). All three together halve the turned point to (-13, 11, 6) and then subtract the full
  // translation, which gives (-23, -9, -24).
  const Case cases[] = {
      {0, {12, 22, 26}, {1, 0, 0}},
      {CMB_TO_LOCAL, {2, 1, 1}, {1, 0, 0}},
      // Into local space overrides the other three, normals included.
      {CMB_TO_LOCAL | CMB_CENTER | CMB_UNROTATE | CMB_REMOVE_SCALE, {2, 1, 1}, {1, 0, 0}},
      {CMB_CENTER, {2, 2, -4}, {1, 0, 0}},
      {CMB_REMOVE_SCALE, {6, 11, 13}, {1, 0, 0}},
      {CMB_UNROTATE, {-26, 22, 12}, {0, 0, 1}},
      // Turned back, moved by minus the translation, then the upper-left block unscaled:
      // the translation keeps its length.
      {CMB_UNROTATE | CMB_CENTER | CMB_REMOVE_SCALE, {-23, -9, -24}, {0, 0, 1}},
      // What ships pass: specular, default pool, centred.
      {CMB_SPECULAR | CMB_POOL_DEFAULT | CMB_CENTER, {2, 2, -4}, {1, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    // A build changes the vertices kept in the tree and its result is cached, so each set of flags
    // needs a fresh tree.
    CMTreeClass* tree = Model({Turned()});
    // Object names are found whatever their case.
    TRenderObject* ro = tree->CreateRO("HULL", false, c.flags);
    ASSERT_NE(ro, nullptr);
    // Read from the tree after the build, so this checks that the transform was written back to
    // the record.
    const D3DVERTEX& v = tree->Objects()[0].vertices[0];
    EXPECT_NEAR(v.x, c.position.x, 1e-4);
    EXPECT_NEAR(v.y, c.position.y, 1e-4);
    EXPECT_NEAR(v.z, c.position.z, 1e-4);
    EXPECT_NEAR(v.nx, c.normal.x, 1e-5);
    EXPECT_NEAR(v.ny, c.normal.y, 1e-5);
    EXPECT_NEAR(v.nz, c.normal.z, 1e-5);
    // The vertex buffer holds what the tree now holds.
    const std::vector<float> vb = Vertices(ro);
    // Eight floats a vertex: position, normal and one pair of texture coordinates.
    ASSERT_GE(vb.size(), 8u);
    EXPECT_EQ(vb[0], v.x);
    EXPECT_EQ(vb[1], v.y);
    EXPECT_EQ(vb[2], v.z);
    EXPECT_EQ(vb[3], v.nx);
  }
  EXPECT_TRUE(sink.boxes.empty());
}

// Hears when the objects it watches end.
class EndWatcher : public TEngineObject {
 public:
  // The base class still receives the message after it is counted.
  void Message(IEngineObject* sender, int32_t code, intptr_t param) override {
    if (code == EM_SENDER_IS_NO_LONGER_EXISTS) ++ended;
    TEngineObject::Message(sender, code, param);
  }
  int ended = 0;
};

// Buffer chunks in use, vertex and index ones.
size_t ChunksInUse() {
  // The managers are shared by everything that draws, so the total says little by itself. Callers
  // take it before and after and compare.
  size_t n = 0;
  for (const BufferChunkManagerClass* m : BuffersManager->VertexManagers())
    for (const VertexBufferClass* c : m->Chunks()) n += c->IsFree() ? 0 : 1;
  for (const IndexBufferChunkManagerClass* m : BuffersManager->IndexManagers())
    for (const IndexBufferClass* c : m->Chunks()) n += c->IsFree() ? 0 : 1;
  return n;
}

// A released tree frees what it built: its render objects and their buffer chunks.
TEST_F(BuildersTest, AFreedTreeFreesItsRenderObjectsAndTheirChunks) {
  const size_t before = ChunksInUse();
  CMTreeClass* tree = Model({Turned("a"), Turned("b"), Turned("c")});
  // Taken off the fixture's list so that the Free below is the only one.
  trees.pop_back();  // freed here
  auto* watcher = new EndWatcher;
  for (const char* name : {"a", "b", "c"}) {
    TRenderObject* ro = tree->CreateRO(name, false, 0);
    ASSERT_NE(ro, nullptr);
    watcher->Link(ro);
  }
  // Three objects with one material each: 3 x (1 vertex chunk + 1 index chunk) = 6.
  EXPECT_EQ(ChunksInUse(), before + 6) << "a vertex and an index chunk each";
  tree->Free();
  // The render objects end during the tree's Free, not at some later cleanup. Whoever keeps one
  // beyond its tree holds a dead pointer.
  EXPECT_EQ(watcher->ended, 3);
  EXPECT_EQ(ChunksInUse(), before);
  watcher->Free();
  EXPECT_TRUE(sink.boxes.empty());
}

TEST_F(BuildersTest, TheFirstBuildIsSharedAndTransformsOnce) {
  CMTreeClass* tree = Model({Turned()});
  TRenderObject* first = tree->CreateRO("hull", false, CMB_CENTER);
  TRenderObject* second = tree->CreateRO("Hull", true, CMB_CENTER | CMB_NO_LIGHTING);
  // The cache goes by name alone. The second call's other flags and arguments are ignored once the
  // object exists.
  EXPECT_EQ(first, second);
  EXPECT_EQ(tree->RenderObjects().Count(), 1u);
  const D3DVERTEX& v = tree->Objects()[0].vertices[0];
  // 12 - 10 = 2; a second centring would give -8.
  EXPECT_FLOAT_EQ(v.x, 2.0f);  // centred once, not twice
  EXPECT_FLOAT_EQ(v.z, -4.0f);
  // The first caller's states stand.
  auto* states = dynamic_cast<RenderStateManagerClass*>(first->GetRenderStates()->GetSelf());
  ASSERT_NE(states, nullptr);
  // Starts as false, so a missing lighting entry fails the test just as a disabled one does.
  bool lightingOn = false;
  for (const RenderStateEntry& e : states->BeginStates())
    if (e.state == D3DRS_LIGHTING) lightingOn = e.value != 0;
  EXPECT_TRUE(lightingOn);
}

TEST_F(BuildersTest, FieldsStatesPoolAndUsageFollowTheFlags) {
  const DWORD kOn = 0xFFFFFFFFu;  // what the state sets write for "on" (depth: 1)
  struct Case {
    uint64_t flags;
    DWORD lighting, zwrite;
    bool specular;
    D3DPOOL pool;
    DWORD usage;
  };
  // With both pool flags given, the default pool wins over system memory; without either, the
  // buffer is managed. Usage bits simply add up.
  const Case cases[] = {
      {0, kOn, kOn, false, D3DPOOL_MANAGED, 0},
      {CMB_NO_LIGHTING | CMB_NO_ZWRITE, 0, 0, false, D3DPOOL_MANAGED, 0},
      {CMB_SPECULAR | CMB_POOL_DEFAULT | CMB_POOL_SYSTEMMEM, kOn, kOn, true, D3DPOOL_DEFAULT, 0},
      {CMB_POOL_SYSTEMMEM | CMB_DYNAMIC | CMB_WRITEONLY, kOn, kOn, false, D3DPOOL_SYSTEMMEM,
       D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY},
      {CMB_WRITEONLY, kOn, kOn, false, D3DPOOL_MANAGED, D3DUSAGE_WRITEONLY},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    CMTreeClass* tree = Model({Turned()});
    TRenderObject* ro = tree->CreateRO("hull", false, c.flags);
    ASSERT_NE(ro, nullptr);
    // The render object hands out an interface; GetSelf leads to the object behind it, whose entry
    // lists can be read.
    auto* states = dynamic_cast<RenderStateManagerClass*>(ro->GetRenderStates()->GetSelf());
    // Keyed by state, so the order of the entries does not matter and a repeated state keeps its
    // last value.
    std::map<DWORD, DWORD> begin, end;
    for (const RenderStateEntry& e : states->BeginStates()) begin[e.state] = e.value;
    for (const RenderStateEntry& e : states->EndStates()) end[e.state] = e.value;
    EXPECT_EQ(begin.at(D3DRS_ZENABLE), 1u);
    EXPECT_EQ(begin.at(D3DRS_CLIPPING), kOn);
    EXPECT_EQ(begin[D3DRS_LIGHTING], c.lighting);
    EXPECT_EQ(begin[D3DRS_ZWRITEENABLE], c.zwrite);
    // Counted before the indexing below, because operator[] would insert the missing key.
    EXPECT_EQ(begin.count(D3DRS_SPECULARENABLE), c.specular ? 1u : 0u);
    if (c.specular) {
      EXPECT_EQ(begin[D3DRS_SPECULARENABLE], kOn);
      EXPECT_EQ(end.at(D3DRS_SPECULARENABLE), 0u);
    }
    // Specular is the one state set back after drawing. The others stay as this object left them,
    // so the next one has to set its own.
    EXPECT_EQ(end.size(), c.specular ? 1u : 0u);
    auto* vb = static_cast<VertexBufferClass*>(ro->GetVB()->GetSelf());
    EXPECT_EQ(vb->Manager()->GetPool(), c.pool);
    EXPECT_EQ(vb->Manager()->GetUsage(), c.usage);
    // Position, normal and one texture set, 32 bytes; three vertices give the 96 bytes checked
    // below.
    EXPECT_EQ(vb->Manager()->GetFVF(), 0x112u);
    // Fields of the render object.
    EXPECT_EQ(ro->modelName, tree->GetFileName());
    // The object carries two names: this one, and objectName, under which the tree finds it.
    EXPECT_EQ(ro->GetName(), "max_name");
    EXPECT_EQ(ro->objectName, "hull");
    EXPECT_EQ(ro->primitiveType, D3DPT_TRIANGLELIST);
    EXPECT_EQ(ro->localMatrix._41, 10.0f);
    EXPECT_EQ(ro->localMatrix._13, -2.0f);
    EXPECT_EQ(ro->boxMax.x, 12.0f);
    EXPECT_EQ(ro->primitiveTotal, 0u);  // left at 0 by the builder
    EXPECT_EQ(ro->vertexTotal, 3u);
    EXPECT_EQ(ro->vertexCount, 3u);
    EXPECT_EQ(ro->vertexDataSize, 96u);
  }
  EXPECT_TRUE(sink.boxes.empty());
}

TEST_F(BuildersTest, TextureCoordinatesHaveTheirVNegated) {
  ObjectSpec generic = Turned("generic");
  ObjectSpec lightMap = Turned("lightmap");
  // One pair for each of the three vertices; their presence is what selects the layout with two
  // texture sets.
  lightMap.uv2 = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f};
  CMTreeClass* tree = Model({generic, lightMap});
  const std::vector<float> g = Vertices(tree->CreateRO("generic", false, 0));
  ASSERT_EQ(g.size(), 3u * 8);
  EXPECT_EQ(g[6], 0.5f);
  EXPECT_EQ(g[7], -0.25f);
  // Second vertex: eight floats on, and its v of 1 becomes -1.
  EXPECT_EQ(g[8 + 7], -1.0f);
  TRenderObject* lm = tree->CreateRO("lightmap", false, 0);
  // The second set adds 8 bytes to the 32, so 3 x 40 = 120.
  EXPECT_EQ(static_cast<VertexBufferClass*>(lm->GetVB()->GetSelf())->Manager()->GetFVF(), 0x212u);
  EXPECT_EQ(lm->vertexDataSize, 120u);
  const std::vector<float> l = Vertices(lm);
  ASSERT_EQ(l.size(), 3u * 10);
  // The second set follows the first and has its v negated too: 0.2 becomes -0.2.
  const float firstVertex[10] = {12, 22, 26, 1, 0, 0, 0.5f, -0.25f, 0.1f, -0.2f};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(l[size_t(i)], firstVertex[i]) << i;
  EXPECT_EQ(l[10 + 8], 0.3f);
  EXPECT_EQ(l[10 + 9], -0.4f);
}

TEST_F(BuildersTest, MaterialsByNameWithTheCheckerForAMissingMap) {
  ObjectSpec o = Turned();
  // A fourth vertex, so that the second material can use index 3.
  o.vertices.push_back({0, 0, 0, 0, 1, 0, 0, 0});
  // Both materials have the same name; only the flag for the map differs, so the checker further
  // down can come from nothing else.
  o.materials = {{"plain_red", true, {0, 1, 2}}, {"plain_red", false, {1, 2, 3, 3, 2, 1}}};
  ObjectSpec bare = Turned("bare");
  bare.materials.clear();
  CMTreeClass* tree = Model({o, bare});
  TRenderObject* ro = tree->CreateRO("hull", false, 0);
  ASSERT_EQ(ro->MaterialCount(), 2u);
  EXPECT_EQ(ro->GetMaterial(0)->GetName(), "plain_red");
  D3DMATERIAL9 m{};
  ro->GetMaterial(0)->GetD3DMaterial(m);
  EXPECT_EQ(m.Diffuse.r, 1.0f);
  EXPECT_EQ(m.Diffuse.g, 0.0f);
  EXPECT_EQ(ro->GetMaterial(1)->GetName(), "checker");  // no map 1
  EXPECT_EQ(ro->GetMaterial(0)->GetPrimitiveCount(), 1);
  // Six indices, two triangles.
  EXPECT_EQ(ro->GetMaterial(1)->GetPrimitiveCount(), 2);
  EXPECT_EQ(Indices(ro->GetMaterial(1)), (std::vector<uint32_t>{1, 2, 3, 3, 2, 1}));
  IIndexBuffer* ib = ro->GetMaterial(1)->GetIB();
  // The builder has already worked out the index range; the test does not call CalcMinMax.
  EXPECT_EQ(ib->GetMinIndex(), 1u);
  EXPECT_EQ(ib->GetMaxIndex(), 3u);
  // No material list: nothing to draw.
  EXPECT_EQ(tree->CreateRO("bare", false, 0)->MaterialCount(), 0u);
  EXPECT_TRUE(sink.boxes.empty());
}

TEST_F(BuildersTest, IndicesAreSixteenBitUpTo65535) {
  ObjectSpec big;
  big.name = "big";
  // 65537 vertices make 65536 a valid index, the first that no longer fits into 16 bits.
  big.vertices.assign(65537, D3DVERTEX{0, 0, 0, 0, 1, 0, 0, 0});
  // The width is chosen for each material by its largest index, not by the object's vertex count.
  // Both groups have just three indices, and a buffer request that leaves the format open would go
  // by that count and give 16 bits to both.
  big.materials = {{"plain_red", true, {0, 65535, 1}}, {"plain_red", true, {0, 65536, 1}}};
  CMTreeClass* tree = Model({big});
  TRenderObject* ro = tree->CreateRO("big", false, 0);
  ASSERT_EQ(ro->MaterialCount(), 2u);
  struct Row {
    size_t group;
    DWORD stride;
    uint32_t largest;
  };
  for (const Row& r : {Row{0, 2, 65535}, Row{1, 4, 65536}}) {
    SCOPED_TRACE(r.largest);
    IIndexBuffer* ib = ro->GetMaterial(r.group)->GetIB();
    EXPECT_EQ(ib->GetStride(), r.stride);
    EXPECT_EQ(Indices(ro->GetMaterial(r.group)), (std::vector<uint32_t>{0, r.largest, 1}));
    EXPECT_EQ(ib->GetMaxIndex(), r.largest);
  }
  EXPECT_TRUE(sink.boxes.empty());
}

TEST_F(BuildersTest, CubeModeDrawsTheBoundingBoxInWhite) {
  // Cube mode is taken over while the tree is made: the variable is back at 0 before CreateRO
  // runs, and the box is drawn all the same. Resetting it at once keeps later trees normal.
  VarsSp().Put("vis.cubemode", int32_t(1));
  CMTreeClass* tree = Model({Turned()});
  VarsSp().Put("vis.cubemode", int32_t(0));
  // A copy, not a reference, so that it can show whether the build touched the record.
  const std::vector<D3DVERTEX> before = tree->Objects()[0].vertices;
  TRenderObject* ro = tree->CreateRO("hull", false, 0);
  // Six faces of two triangles, three vertices each, with no corner shared: 6 x 2 x 3 = 36.
  EXPECT_EQ(ro->vertexCount, 36u);
  EXPECT_EQ(ro->vertexTotal, 36u);
  EXPECT_EQ(ro->vertexDataSize, 36u * 32);
  const std::vector<float> vb = Vertices(ro);
  ASSERT_EQ(vb.size(), 36u * 8);
  for (size_t i = 0; i < 36; ++i) {
    const float* v = &vb[i * 8];
    for (int a = 0; a < 3; ++a) {
      // Lowest and highest box value on the axis in question; a corner has one or the other on
      // each.
      const float lo = a == 0 ? 8 : a == 1 ? 20 : 26, hi = a == 0 ? 12 : a == 1 ? 22 : 30;
      EXPECT_TRUE(v[a] == lo || v[a] == hi) << i << " " << a;
    }
    // The normal points from the (still zero) reference point to the corner.
    const float l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    EXPECT_NEAR(v[3], v[0] / l, 1e-5);
    EXPECT_NEAR(v[5], v[2] / l, 1e-5);
    EXPECT_EQ(v[6], 0.0f);
    EXPECT_EQ(v[7], 0.0f);
  }
  ASSERT_EQ(ro->MaterialCount(), 1u);
  ROMaterialClass* group = ro->GetMaterial(0);
  EXPECT_EQ(group->GetPrimitiveCount(), 12);
  EXPECT_EQ(group->GetTechnique(), 10);
  EXPECT_EQ(group->GetIB()->GetStride(), 2u);
  std::vector<uint32_t> expected(36);
  // Vertices are not shared, so the indices simply count up from 0 to 35.
  for (uint32_t i = 0; i < 36; ++i) expected[i] = i;
  EXPECT_EQ(Indices(group), expected);
  EXPECT_EQ(group->GetIB()->GetMaxIndex(), 35u);
  D3DMATERIAL9 m{};
  group->GetD3DMaterial(m);
  EXPECT_EQ(m.Diffuse.r, 1.0f);
  EXPECT_EQ(m.Ambient.b, 1.0f);
  EXPECT_EQ(m.Specular.g, 1.0f);
  EXPECT_EQ(m.Power, 0.0f);
  // The record keeps its own vertices.
  EXPECT_EQ(tree->Objects()[0].vertices[0].x, before[0].x);
  EXPECT_TRUE(sink.boxes.empty());
}

TEST_F(BuildersTest, UnknownObjectsAreFatal) {
  CMTreeClass* tree = Model({Turned()});
  for (int morph = 0; morph < 2; ++morph) {
    // This inner sink takes the reports while it lives, so each round starts with no boxes and the
    // fixture's sink stays empty.
    RecordingSink s;
    TRenderObject* ro = morph ? tree->CreateMorphRO("wing", false, 0) : tree->CreateRO("wing", false, 0);
    EXPECT_EQ(ro, nullptr);
    ASSERT_EQ(s.boxes.size(), 1u);
    // Both builders give the same text, so a failed morph build is reported under CreateRO as
    // well.
    EXPECT_EQ(s.boxes[0].text, "CM.CreateRO: Object not found: wing");
  }
}

TEST_F(BuildersTest, CollisionMeshesForTheDebugDisplay) {
  const D3DVECTOR positions[4] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  const D3DVECTOR normals[4] = {{0, 0, -1}, {0, 0, -1}, {0, 0, -1}, {1, 0, 0}};
  // Two triangles and one index left over.
  const uint32_t indices[7] = {0, 1, 2, 0, 2, 3, 3};
  for (int32_t mode : {0, 1}) {
    SCOPED_TRACE(mode);
    auto* factory = new ROMeshGeometyFactory;
    EXPECT_EQ(factory->ColorMode(), 0);
    factory->SetColorMode(mode);
    auto* ro = new TRenderObject;
    // No tree caches this object, so the fixture has to free it.
    ownedROs.push_back(ro);
    factory->Build(ro, {positions, normals, indices, 7, 4});
    // The factory is only needed during Build; the render object keeps nothing that depends on it.
    factory->Free();
    EXPECT_EQ(ro->primitiveType, D3DPT_TRIANGLELIST);
    EXPECT_EQ(ro->vertexCount, 4u);
    auto* vb = static_cast<VertexBufferClass*>(ro->GetVB()->GetSelf());
    // Position and normal only, 24 bytes or six floats a vertex.
    EXPECT_EQ(vb->Manager()->GetFVF(), 0x12u);
    EXPECT_EQ(vb->Manager()->GetPool(), D3DPOOL_DEFAULT);
    EXPECT_EQ(vb->Manager()->GetUsage(), DWORD(D3DUSAGE_WRITEONLY));
    const std::vector<float> v = Vertices(ro);
    ASSERT_GE(v.size(), 24u);
    // Floats 18 to 23 are the fourth vertex, whose position and normal both differ from the
    // others.
    EXPECT_EQ(std::vector<float>(v.begin() + 18, v.begin() + 24), (std::vector<float>{0, 0, 1, 1, 0, 0}));
    ASSERT_EQ(ro->MaterialCount(), 1u);
    ROMaterialClass* group = ro->GetMaterial(0);
    EXPECT_EQ(group->GetTechnique(), 10);
    EXPECT_EQ(group->GetPrimitiveCount(), 2);  // 7 / 3, whole
    // All seven indices are stored, though the two triangles use just the first six.
    EXPECT_EQ(Indices(group), (std::vector<uint32_t>{0, 1, 2, 0, 2, 3, 3}));
    EXPECT_EQ(group->GetIB()->GetStride(), 2u);
    D3DMATERIAL9 m{};
    group->GetD3DMaterial(m);
    EXPECT_EQ(m.Diffuse.r, 1.0f);
    EXPECT_EQ(m.Diffuse.a, 0.0f);
    // Colour mode 0 leaves specular and ambient half bright; mode 1 makes the material white.
    // Diffuse alpha is 0 in both.
    if (mode == 0) {
      EXPECT_NEAR(m.Specular.r, 128.0f / 255.0f, 1e-6);
      EXPECT_NEAR(m.Ambient.g, 128.0f / 255.0f, 1e-6);
    } else {
      EXPECT_EQ(m.Diffuse.g, 1.0f);
      EXPECT_EQ(m.Specular.b, 1.0f);
      EXPECT_EQ(m.Ambient.r, 1.0f);
    }
  }
  EXPECT_TRUE(sink.boxes.empty());
}

// Morph streams of the demo's pulsing sphere: its own shape, the two targets of its
// vertex count in file order, the texture stream after them.
TEST_F(BuildersTest, MorphStreamsAndMarker) {
  CMTreeClass* tree = Demo("demo_pulse.cm");
  const CMObjectRecord* pulse = nullptr;
  ASSERT_TRUE(tree->GetObjectByName("pulse", pulse));
  const UINT n = UINT(pulse->vertices.size());
  struct Case {
    uint64_t flags;
    bool result;
  };
  for (const Case& c : {Case{0, false}, Case{CMB_MORPH_RESULT, true}}) {
    SCOPED_TRACE(c.result);
    TRenderObject* ro = tree->CreateMorphRO("Pulse", false, c.flags);
    ASSERT_NE(ro, nullptr);
    // Morph objects are not entered in the tree's cache, so whoever creates one owns it. That is
    // also why the second call returns another object.
    ownedROs.push_back(ro);
    TRenderObject* again = tree->CreateMorphRO("pulse", false, c.flags);
    ownedROs.push_back(again);
    EXPECT_NE(again, ro);
    // A marker stands where other render objects keep their byte count, so this field must not be
    // used as a size for them.
    EXPECT_EQ(ro->vertexDataSize, kMorphVertexDataMarker);
    EXPECT_EQ(ro->vertexTotal, n);
    EXPECT_EQ(ro->primitiveTotal, 0u);
    EXPECT_EQ(ro->GetName(), "pulse");
    EXPECT_EQ(ro->GetMorpher()->ModelFile(), tree->GetFileName());
    EXPECT_EQ(ro->_Is(RO_MORPHRESULT), c.result);
    // The two ways of morphing exclude each other: either the result goes into a buffer of its
    // own, or a vertex shader blends the streams.
    EXPECT_EQ(ro->_Is(RO_VERTEXSHADER), !c.result);
    struct Stream {
      int32_t number;
      const char* name;
      DWORD fvf;
      UINT stride;
    };
    // Position, one weight and normal take 12 + 4 + 12 = 28 bytes; the texture stream is a single
    // pair of floats, 8 bytes.
    std::vector<Stream> expected = {{0, "pulse", 0x16, 28},
                                    {1, "pulse_wide", 0x16, 28},
                                    {2, "pulse_tall", 0x16, 28},
                                    {3, "pulse", 0x100, 8}};
    // The result buffer comes first with stream number -1 and holds position, weight, normal and
    // texture pair, 36 bytes. It shifts the place of the others by one, but not their numbers.
    if (c.result) expected.insert(expected.begin(), Stream{-1, "Result", 0x116, 36});
    int32_t count = 0;
    ro->GetMorpher()->GetStreamCount(count);
    ASSERT_EQ(count, int32_t(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i) {
      VertexStreamDataClass* s = nullptr;
      ASSERT_TRUE(ro->GetMorpher()->GetVertexData(i, s));
      EXPECT_EQ(s->Stream, expected[i].number) << i;
      EXPECT_EQ(s->Name, expected[i].name) << i;
      EXPECT_EQ(s->FVF, expected[i].fvf) << i;
      EXPECT_EQ(s->Stride, expected[i].stride) << i;
      EXPECT_EQ(s->VertexCount, n) << i;
    }
    // The wide target's first vertex: its position relative to its object, weight 1.
    VertexStreamDataClass* wide = nullptr;
    // The place in the list is 1, or 2 behind the result stream.
    ro->GetMorpher()->GetVertexData(c.result ? 2 : 1, wide);
    const CMObjectRecord* target = nullptr;
    ASSERT_TRUE(tree->GetObjectByName("pulse_wide", target));
    void* p = nullptr;
    ASSERT_EQ(wide->Buffer->Lock(0, 0, &p, 0), D3D_OK);
    const float* f = static_cast<const float*>(p);
    // Each target is taken relative to its own object's translation, so where it stands in the
    // scene does not enter the morph.
    EXPECT_EQ(f[0], target->vertices[0].x - target->matrix._41);
    EXPECT_EQ(f[1], target->vertices[0].y - target->matrix._42);
    EXPECT_EQ(f[3], 1.0f);
    EXPECT_EQ(f[4], target->vertices[0].nx);
    wide->Buffer->Unlock();
    // The texture stream: tu and minus tv.
    VertexStreamDataClass* tex = nullptr;
    ro->GetMorpher()->GetVertexData(expected.size() - 1, tex);
    ASSERT_EQ(tex->Buffer->Lock(0, 0, &p, 0), D3D_OK);
    f = static_cast<const float*>(p);
    // Two floats a vertex, so places 2 and 3 are the second vertex.
    EXPECT_EQ(f[2], pulse->vertices[1].tu);
    EXPECT_EQ(f[3], -pulse->vertices[1].tv);
    tex->Buffer->Unlock();
    if (!c.result) {
      const auto& e = ro->DeclarationElements();
      // Streams take three elements each: e[3] opens stream 1, e[4] is its weight behind the 12
      // bytes of position, and e[21], after 7 x 3, is the texture pair of stream 7.
      ASSERT_EQ(e.size(), 23u);
      EXPECT_EQ(e[3].Stream, 1);
      EXPECT_EQ(e[4].Offset, 12);
      EXPECT_EQ(e[4].Usage, D3DDECLUSAGE_BLENDWEIGHT);
      EXPECT_EQ(e[4].UsageIndex, 1);
      EXPECT_EQ(e[21].Stream, 7);
      EXPECT_EQ(e[21].Type, D3DDECLTYPE_FLOAT2);
      EXPECT_EQ(e[21].UsageIndex, 7);
    }
    ASSERT_EQ(ro->MaterialCount(), 1u);
    EXPECT_EQ(ro->GetMaterial(0)->GetName(), "demo_pulse_skin");
  }
  EXPECT_EQ(tree->RenderObjects().Count(), 0u);  // never cached
  EXPECT_TRUE(sink.boxes.empty());
}

TEST_F(BuildersTest, LevelOfDetailLists) {
  CMTreeClass* ship = Demo("demo_ship.cm");
  struct Case {
    const char* base;
    std::vector<std::pair<std::string, float>> entries;  // empty: no list
  };
  // The object with the exact name comes first at distance 100; names with "_lod_" follow with the
  // number after it. "base_lod_200" asked for by itself is such a first entry and gets 100, not
  // 200. "base_lod_" is no object, so its list has the numbered ones alone. Distances are not
  // sorted: 100 stands before 8.
  const Case cases[] = {
      {"base", {{"base", 100}, {"base_lod_8", 8}, {"base_lod_200", 200}, {"base_lod_600", 600}}},
      {"BASE", {{"base", 100}}},  // the lod names match the base with case counting
      {"base_lod_200", {{"base_lod_200", 100}}},
      {"base_lod_", {{"base_lod_8", 8}, {"base_lod_200", 200}, {"base_lod_600", 600}}},
      {"wings", {{"wings", 100}}},
      {"hull", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.base);
    // The caller owns the list, while the render objects in it belong to the tree's cache and are
    // freed with it.
    std::unique_ptr<LODList> list = ship->GetLODList(c.base, 0);
    if (c.entries.empty()) {
      // No match gives a null pointer, not an empty list, so callers have to test for it.
      EXPECT_EQ(list, nullptr);
      continue;
    }
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->size(), c.entries.size());
    for (size_t i = 0; i < list->size(); ++i) {
      EXPECT_EQ((*list)[i].name, c.entries[i].first);
      EXPECT_EQ((*list)[i].distance, c.entries[i].second);
      TRenderObject* cached = nullptr;
      ASSERT_TRUE(ship->RenderObjects().Find(c.entries[i].first, cached));
      // Building the list also builds and caches each level, so a later CreateRO by that name
      // returns the same object.
      EXPECT_EQ((*list)[i].renderObject, cached);
    }
  }
  EXPECT_TRUE(sink.boxes.empty());

  // An object with "_lod_" and no digits stops the list of a matching base.
  CMTreeClass* odd = Model({Turned("base"), Turned("base_lod_"), Turned("base_lod_far")});
  RecordingSink s;
  std::unique_ptr<LODList> list = odd->GetLODList("base", 0);
  // Both names are reported, since the sink lets the call go on after the first fatal.
  ASSERT_EQ(s.boxes.size(), 2u);
  EXPECT_EQ(s.boxes[0].text, "count=0 in lod name: base_lod_");
  // Letters after "_lod_" read as 0, just as an empty ending does.
  EXPECT_EQ(s.boxes[1].text, "count=0 in lod name: base_lod_far");
  EXPECT_EQ(s.events.back(), "shutdown");
}

}  // namespace
