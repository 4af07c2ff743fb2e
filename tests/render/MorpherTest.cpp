// Morphing on the processor: the result stream is the first animated shape plus every
// further animated shape's difference from it times its weight at the frame; the last
// stream takes no part and texture coordinates are never written.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>

#include "../support/RecordingSink.h"
#include "../support/TempDir.h"
#include "render/CM_File.h"
#include "render/CM_Tree.h"
#include "render/RE_D3DRoutine.h"
#include "render/RE_Morpher.h"
#include "render/RenderTestSupport.h"

namespace {

struct Shape {  // 28 bytes
  float x, y, z, w, nx, ny, nz;
};

// A model holding only top-level weight tracks, written by the project's own writer and
// read back: each track is (name, weight of each key).
using Tracks = std::vector<std::pair<std::string, std::vector<float>>>;
CMTreeClass* TracksModel(const TempDir& dir, const Tracks& tracks) {
  CMSceneClass* scene = CMSceneClass::Create();
  for (const auto& [name, weights] : tracks) {
    CMAnimationDesc a;
    a.name = name;
    for (float w : weights) {
      CMAnimKeyDesc key;
      key.weightPercent = w * 100.0f;
      a.keys.push_back(key);
    }
    scene->AddAnimation(a);
  }
  const std::string path = dir.str() + "/tracks.cm";
  EXPECT_TRUE(scene->SaveToFile(path));
  scene->Free();
  CMTreeClass* tree = CMTreeClass::Create();
  EXPECT_TRUE(tree->LoadFromFile(path));
  return tree;
}

class MorpherTest : public rendertest::DeviceStateTest {
 protected:
  void TearDown() override {
    morpher->Free();
    if (tree) tree->Free();
    for (auto* b : buffers_) b->Release();
    DeviceStateTest::TearDown();
  }
  IDirect3DVertexBuffer9* Buffer(const void* data, UINT bytes, DWORD fvf) {
    IDirect3DVertexBuffer9* vb = nullptr;
    EXPECT_EQ(d3dd->CreateVertexBuffer(bytes, 0, fvf, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
    void* p = nullptr;
    vb->Lock(0, 0, &p, 0);
    std::memcpy(p, data, bytes);
    vb->Unlock();
    buffers_.push_back(vb);
    return vb;
  }
  void AddShape(int32_t stream, const char* name, const std::vector<Shape>& v, const CMAnimationRecord* anim) {
    morpher->AddStream(stream, UINT(v.size()), name, anim, Buffer(v.data(), UINT(v.size() * 28), 0x16), 28);
  }
  // A result stream of `n` vertices with `sets` texture-coordinate pairs, all 7.5.
  void AddResult(UINT n, int sets) {
    const UINT stride = 28 + 8 * sets;
    std::vector<float> data(n * stride / 4, 7.5f);
    morpher->AddStream(-1, n, "Result", nullptr, Buffer(data.data(), n * stride, sets == 2 ? 0x216 : 0x116), stride);
  }
  std::vector<float> Result() {
    VertexStreamDataClass* r = nullptr;
    EXPECT_TRUE(morpher->GetVertexData(0, r));
    void* p = nullptr;
    r->Buffer->Lock(0, 0, &p, 0);
    std::vector<float> out(r->VertexCount * r->Stride / 4);
    std::memcpy(out.data(), p, out.size() * 4);
    r->Buffer->Unlock();
    return out;
  }

  // The tracks of a written and read model; nullptr for a name it lacks.
  const CMAnimationRecord* Track(const std::string& name) {
    const CMAnimationRecord* a = nullptr;
    return tree && tree->GetAnimation(name, a) ? a : nullptr;
  }
  void Model(const Tracks& tracks) { tree = TracksModel(dir, tracks); }

  MorpherClass* morpher = new MorpherClass;
  std::vector<IDirect3DVertexBuffer9*> buffers_;
  TempDir dir;
  CMTreeClass* tree = nullptr;
};

const std::vector<Shape> kBase = {{0, 0, 0, 0.25f, 0, 0, 1}, {1, 1, 1, 0.5f, 1, 0, 0}};
const std::vector<Shape> kT1 = {{2, 0, 0, 9, 0, 1, 1}, {1, 3, 1, 9, 1, 2, 0}};
const std::vector<Shape> kT2 = {{0, 4, 0, 9, 0, 0, 3}, {1, 1, 5, 9, 0, 0, 0}};
const std::vector<Shape> kTex = {{100, 100, 100, 9, 100, 100, 100}, {100, 100, 100, 9, 100, 100, 100}};

TEST_F(MorpherTest, BlendsShapesOverTheFirstAnimatedOne) {
  Model({{"base", {0.9f, 0.9f}}, {"t1", {0.0f, 0.5f}}, {"t2", {1.0f, 0.25f}}, {"tex", {1.0f, 1.0f}}});
  AddResult(2, 2);
  AddShape(0, "base", kBase, Track("base"));
  AddShape(1, "t1", kT1, Track("t1"));
  AddShape(2, "t2", kT2, Track("t2"));
  AddShape(3, "tex", kTex, Track("tex"));  // last: never blended
  morpher->CalcMAResultVertexBuffer(1);
  // base + (t1 - base) x 0.5 + (t2 - base) x 0.25; the blend weight is the base's; the
  // two texture pairs keep their 7.5; normals are not normalised.
  const std::vector<float> expected = {1.0f, 1.0f, 0.0f, 0.25f, 0.0f, 0.5f, 1.5f,  7.5f, 7.5f, 7.5f, 7.5f,
                                       1.0f, 2.0f, 2.0f, 0.5f,  0.75f, 1.0f, 0.0f, 7.5f, 7.5f, 7.5f, 7.5f};
  EXPECT_EQ(Result(), expected);

  // Frame 0 from the same buffers: the result is rebuilt, not accumulated.
  morpher->CalcMAResultVertexBuffer(0);
  const std::vector<float> frame0 = {0.0f, 4.0f, 0.0f, 0.25f, 0.0f, 0.0f, 3.0f, 7.5f, 7.5f, 7.5f, 7.5f,
                                     1.0f, 1.0f, 5.0f, 0.5f,  0.0f, 0.0f, 0.0f, 7.5f, 7.5f, 7.5f, 7.5f};
  EXPECT_EQ(Result(), frame0);
}

TEST_F(MorpherTest, AnUnanimatedBaseGivesWayToTheFirstAnimatedShape) {
  Model({{"t1", {0.5f}}, {"t2", {2.0f}}});
  AddResult(2, 1);
  AddShape(0, "base", kBase, nullptr);
  AddShape(1, "t1", kT1, Track("t1"));
  AddShape(2, "t2", kT2, Track("t2"));
  AddShape(3, "tex", kTex, nullptr);
  morpher->CalcMAResultVertexBuffer(0);
  // t1 + (t2 - t1) x 2
  const std::vector<float> expected = {-2.0f, 8.0f, 0.0f, 9.0f, 0.0f, -1.0f, 5.0f, 7.5f, 7.5f,
                                       1.0f,  -1.0f, 9.0f, 9.0f, -1.0f, -2.0f, 0.0f, 7.5f, 7.5f};
  EXPECT_EQ(Result(), expected);
}

TEST_F(MorpherTest, NoAnimatedShapeLeavesTheResult) {
  AddResult(2, 1);
  AddShape(0, "base", kBase, nullptr);
  AddShape(1, "tex", kTex, nullptr);
  morpher->CalcMAResultVertexBuffer(3);
  EXPECT_EQ(Result(), std::vector<float>(18, 7.5f));
}

TEST_F(MorpherTest, LinkAnimationsTakesEachStreamsOwnTrack) {
  Model({{"T1", {0.5f}}});
  AddResult(2, 1);
  AddShape(0, "base", kBase, Track("T1"));
  AddShape(1, "t1", kT1, nullptr);
  morpher->LinkAnimations(tree);
  VertexStreamDataClass* s = nullptr;
  ASSERT_TRUE(morpher->GetVertexData(1, s));
  EXPECT_EQ(s->Animation, nullptr);
  ASSERT_TRUE(morpher->GetVertexData(2, s));
  ASSERT_NE(s->Animation, nullptr);  // found ignoring case
  EXPECT_EQ(s->Animation, Track("T1"));
  EXPECT_EQ(s->Animation->keys[0].weights[0], 0.5f);
  EXPECT_EQ(s->FVF, 0x16u);
  EXPECT_FALSE(morpher->GetVertexData(3, s));
  EXPECT_EQ(s, nullptr);
  int32_t count = 0;
  morpher->GetStreamCount(count);
  EXPECT_EQ(count, 3);
}

TEST_F(MorpherTest, BindStreamsSetsEachOnItsNumber) {
  AddResult(2, 1);
  AddShape(0, "base", kBase, nullptr);
  AddShape(1, "t1", kT1, nullptr);
  dev->Reset();
  morpher->BindStreams();
  EXPECT_EQ(dev->Count("SetStreamSource"), 3);  // the result's -1 is refused by the device
  IDirect3DVertexBuffer9* b = nullptr;
  UINT offset = 9, stride = 0;
  d3dd->GetStreamSource(1, &b, &offset, &stride);
  EXPECT_EQ(b, buffers_[2]);
  EXPECT_EQ(stride, 28u);
  if (b) b->Release();
  d3dd->SetStreamSource(0, nullptr, 0, 0);
  d3dd->SetStreamSource(1, nullptr, 0, 0);
}

TEST_F(MorpherTest, FaultsAreFatal) {
  Model({{"one", {0.5f}}});
  const CMAnimationRecord* one = Track("one");
  struct Row {
    int frame;
    bool result, resultIsMinusOne;
    const char* message;
  };
  const Row rows[] = {
      {1, true, true, "CalcMAResultVertexBuffer"},  // frame equal to the key count
      {-1, true, true, "CalcMAResultVertexBuffer"},
      {0, false, true, "MorpherClass.CalcMAResultVertexBuffer: not GetVertexData(0,pvsdRes)"},
      {0, true, false, "BRU MAObj: error: pvsdRes.Stream<>-1"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.message);
    morpher->Free();
    morpher = new MorpherClass;
    if (r.result) {
      if (r.resultIsMinusOne) AddResult(2, 1);
      AddShape(0, "base", kBase, one);
      AddShape(1, "t1", kT1, one);
      AddShape(2, "tex", kTex, nullptr);
    }
    RecordingSink sink;
    morpher->CalcMAResultVertexBuffer(r.frame);
    ASSERT_EQ(sink.boxes.size(), 1u);
    EXPECT_EQ(sink.boxes[0].text, r.message);
    EXPECT_EQ(sink.events.back(), "shutdown");
  }
  // Every lock was given back: the buffers lock again.
  for (auto* b : buffers_) {
    void* p = nullptr;
    EXPECT_EQ(b->Lock(0, 0, &p, 0), D3D_OK);
    b->Unlock();
  }
  RecordingSink sink;
  morpher->AddStream(0, 2, "none", nullptr, nullptr, 28);
  ASSERT_EQ(sink.boxes.size(), 1u);
  EXPECT_EQ(sink.boxes[0].text, "VertexStreamDataClass.Init: (_vb=nil)");
}

}  // namespace
