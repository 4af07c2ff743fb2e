// A talking head's face each frame: the morpher's blend of a 5,000-vertex base with six
// targets into its result buffer (locks included) against a plain blend loop over the
// same shapes in memory. The steady loop's allocations are counted and printed; there
// should be none.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchDevice.h"
#include "BenchRatio.h"
#include "CountingAllocator.h"
#include "render/CM_File.h"
#include "render/CM_Tree.h"
#include "render/RE_Morpher.h"

namespace {

// Shape 0 is the base and shapes 1 to kTargets are the targets, so loops that build shapes or
// tracks run to t <= kTargets and make seven.
constexpr UINT kVertices = 5000;
constexpr int kTargets = 6, kKeys = 60;

// Buffer copies kVertices * kMorphShapeStride bytes straight out of an array of these, so the
// struct's size has to agree with that stride.
struct Shape {
  float x, y, z, w, nx, ny, nz;
};

// Opened on the first call and kept until the process ends; callers test dev for null.
BenchDevice& Device() {
  static BenchDevice device = [] {
    BenchDevice d;
    d.Open(64, 64);
    return d;
  }();
  return device;
}

// The index shifts every vertex alike: vertex 1000 of shape 2 has f = 1 + 2 = 3, giving (3, 1.5,
// -3). Normals are equal in all shapes, so their deltas are zero, yet both blends still have them
// to work through.
std::vector<Shape> MakeShape(int index) {
  std::vector<Shape> s(kVertices);
  for (UINT v = 0; v < kVertices; ++v) {
    const float f = float(v) * 0.001f + float(index);
    s[v] = {f, f * 0.5f, -f, 1, 0, 0, 1};
  }
  return s;
}

// The weight tracks, written by the project's writer and read back.
CMTreeClass* Tracks(const std::string& path) {
  CMSceneClass* scene = CMSceneClass::Create();
  for (int t = 0; t <= kTargets; ++t) {
    CMAnimationDesc a;
    a.name = "shape" + std::to_string(t);
    for (int k = 0; k < kKeys; ++k) {
      CMAnimKeyDesc key;
      // Percent from 0 to 99, wrapping: track 2 at key 20 gives (140 + 26) % 100 = 66.
      // BM_PlainBlend repeats this formula, so change both together.
      key.weightPercent = float((k * 7 + t * 13) % 100);
      a.keys.push_back(key);
    }
    scene->AddAnimation(a);
  }
  scene->SaveToFile(path);
  scene->Free();
  CMTreeClass* tree = CMTreeClass::Create();
  tree->LoadFromFile(path);
  return tree;
}

// The caller owns the returned reference. Null data means a zero-filled buffer, and a failed
// creation returns null, which the release loop in BM_CalcMorph skips.
IDirect3DVertexBuffer9* Buffer(IDirect3DDevice9* dev, const void* data, UINT bytes, DWORD fvf) {
  IDirect3DVertexBuffer9* vb = nullptr;
  if (dev->CreateVertexBuffer(bytes, 0, fvf, D3DPOOL_MANAGED, &vb, nullptr) != D3D_OK) return nullptr;
  void* p = nullptr;
  vb->Lock(0, 0, &p, 0);
  if (data)
    std::memcpy(p, data, bytes);
  else
    std::memset(p, 0, bytes);
  vb->Unlock();
  return vb;
}

void BM_CalcMorph(benchmark::State& state) {
  IDirect3DDevice9* dev = Device().dev;
  if (!dev) {
    state.SkipWithError("no device");
    return;
  }
  d3dd = dev;
  const std::string path = (std::filesystem::temp_directory_path() / "vantrel_bench_morph.cm").string();
  CMTreeClass* tree = Tracks(path);
  auto* morpher = new MorpherClass;
  std::vector<IDirect3DVertexBuffer9*> buffers;
  buffers.push_back(Buffer(dev, nullptr, kVertices * kMorphResultStride, 0x116));
  // Stream ids: -1 is the result, 0 the base, 1 to 6 the targets and 7 the texture coordinates.
  morpher->AddStream(-1, kVertices, "Result", nullptr, buffers.back(), kMorphResultStride);
  for (int t = 0; t <= kTargets; ++t) {
    const std::vector<Shape> s = MakeShape(t);
    buffers.push_back(Buffer(dev, s.data(), kVertices * kMorphShapeStride, 0x16));
    morpher->AddStream(t, kVertices, "shape" + std::to_string(t), nullptr, buffers.back(), kMorphShapeStride);
  }
  buffers.push_back(Buffer(dev, nullptr, kVertices * 8, 0x100));
  morpher->AddStream(kTargets + 1, kVertices, "uv", nullptr, buffers.back(), 8);
  morpher->LinkAnimations(tree);
  // One untimed call first, so that work done only on first use stays out of both the timing and
  // the allocation count.
  morpher->CalcMAResultVertexBuffer(0);
  long allocations = 0;
  int frame = 0;
  for (auto _ : state) {
    // Read right around the call, so allocations made elsewhere are not counted. The counter is a
    // total over all iterations.
    const long before = g_allocations.load();
    morpher->CalcMAResultVertexBuffer(frame);
    allocations += g_allocations.load() - before;
    frame = (frame + 1) % kKeys;
  }
  state.counters["allocs"] = double(allocations);
  morpher->Free();
  // These are the references from creation, dropped only after the morpher that was given the
  // buffers is freed.
  for (auto* b : buffers)
    if (b) b->Release();
  tree->Free();
  std::filesystem::remove(path);
  d3dd = nullptr;
}

void BM_PlainBlend(benchmark::State& state) {
  std::vector<std::vector<Shape>> shapes;
  for (int t = 0; t <= kTargets; ++t) shapes.push_back(MakeShape(t));
  std::vector<float> weights(size_t(kTargets) * kKeys);
  // Row t holds track t + 1, since the base needs no weight: row 0 at key 10 is (70 + 13) % 100 /
  // 100 = 0.83.
  for (int t = 0; t < kTargets; ++t)
    for (int k = 0; k < kKeys; ++k) weights[size_t(t) * kKeys + k] = float((k * 7 + (t + 1) * 13) % 100) / 100.0f;
  std::vector<uint8_t> result(size_t(kVertices) * kMorphResultStride);
  int frame = 0;
  for (auto _ : state) {
    // Starts each frame afresh from the base; without it the deltas would pile up from frame to
    // frame.
    for (UINT v = 0; v < kVertices; ++v) std::memcpy(&result[v * kMorphResultStride], &shapes[0][v], sizeof(Shape));
    for (int t = 1; t <= kTargets; ++t) {
      const float w = weights[size_t(t - 1) * kKeys + frame];
      for (UINT v = 0; v < kVertices; ++v) {
        auto* r = reinterpret_cast<Shape*>(&result[v * kMorphResultStride]);
        // Deltas are taken from the untouched base, not from the running result, so each target
        // adds its weighted offset independently of the others.
        const Shape& b = shapes[0][v];
        const Shape& s = shapes[size_t(t)][v];
        r->x += (s.x - b.x) * w;
        r->y += (s.y - b.y) * w;
        r->z += (s.z - b.z) * w;
        r->nx += (s.nx - b.nx) * w;
        r->ny += (s.ny - b.ny) * w;
        r->nz += (s.nz - b.nz) * w;
      }
    }
    benchmark::DoNotOptimize(result.data());
    frame = (frame + 1) % kKeys;
  }
}

BENCHMARK(BM_CalcMorph)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainBlend)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  // The strings must match the registered benchmark function names.
  return RunWithRatios(argc, argv, {{"calc morph vs plain blend", {"BM_CalcMorph", "BM_PlainBlend"}}});
}
