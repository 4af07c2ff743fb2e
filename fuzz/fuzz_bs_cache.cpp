// The bounding-sphere mesh builder against arbitrary bytes as its cache file, dated like
// the model so that it is read: a broken cache must be rebuilt, never crash, and every
// mesh it leaves must be consistent.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/EngineError.h"
#include "core/Paths.h"
#include "fuzz_input.h"
#include "render/FrameCounter.h"
#include "scene/BSphere.h"
#include "scene/BaseRenderUnit.h"
#include "scene/EngineClass.h"
#include "scene/MeshGeometry.h"
#include "scene/UpdaterManager.h"

namespace {

// Swallows reports like the quiet sink, but an inconsistent mesh is a finding.
class CheckSink : public fuzzinput::QuietSink {
 public:
  void ShowBox(const std::string& text, const std::string&, UINT) override {
    // The match is on the report's text, so these two words must stay in step with what the mesh
    // code reports; a report without them is dropped and the run goes on.
    if (text.find("CheckForValid") != std::string::npos || text.find("Collapse") != std::string::npos) std::abort();
  }
};

// Reads a position and a normal through each index, so an index past the vertex arrays becomes a
// bad read that a memory checker can catch. The volatile sum keeps the compiler from dropping the
// loop. A null mesh passes.
void CheckMesh(IMeshGeometry* mesh) {
  if (!mesh) return;
  mesh->CheckForValid("fuzz");
  const D3DVECTOR *p = nullptr, *n = nullptr;
  const uint32_t* idx = nullptr;
  int32_t count = 0;
  mesh->GetWorldArrays(p, n, count, idx);
  volatile float sum = 0;
  for (int32_t i = 0; i < count; ++i) sum = sum + p[idx[i]].x + n[idx[i]].y;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzzinput::WriteInput(data, size, "ship.cm2");
  static CheckSink sink;
  // WriteInput installs its own quiet sink on every call, so this must come after it, or the mesh
  // reports would be swallowed.
  SetErrorSink(&sink);
  // The engine objects are made on the first input only and shared by all later ones.
  static const bool ready = [] {
    CreateUpdaterManager();
    TEngine = TBaseRenderUnit::CreateUnit<TEngineClass>(nullptr);
    return true;
  }();
  (void)ready;
  DataPath = fuzzinput::Folder() + "/";
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return 0;

  TBaseRenderUnit* unit = TBaseRenderUnit::CreateUnit<TBaseRenderUnit>(nullptr);
  auto* source = new MeshGeometryClass(unit, "lowpoly");
  // Two separate triangles, one spanning x = -1 to 1 and the other x = 4 to 5; the spheres added
  // below are centred at x = 0 and x = 4, one at each.
  std::vector<D3DVECTOR> p = {{-1, 0, 0}, {1, 0, 0}, {0, 1, 0}, {4, 0, 0}, {5, 0, 0}, {4, 1, 0}};
  std::vector<D3DVECTOR> n(p.size(), D3DVECTOR{0, 0, 1});
  source->SetVertexData(p, p, n, n, int32_t(p.size()));
  source->MutableIndices() = {0, 1, 2, 3, 4, 5};
  unit->CreateBSphereContainer();
  BSpheresContainerClass* container = unit->GetBSphereContainer();
  container->AddSphere({0, 0, 0}, false, 2)->SetSphereName("s1");
  container->AddSphere({4, 0, 0}, false, 2)->SetSphereName("S2");

  auto* builder = new BSMeshBuilderClass();
  builder->SetCacheFile(path);
  builder->SetSourceDate(int64_t(st.st_mtime));
  builder->Build(container, source);
  builder->Free();
  unit->SmartTransform(nullptr);
  RenderFrameCounter().NextFrame();
  CheckMesh(container->GetMeshGeometry());
  int32_t it = 0;
  IBoundingSphere2* s = nullptr;
  container->FirstChild(it);
  while (container->NextChild(it, s)) CheckMesh(s->GetMeshGeometry());

  source->Free();
  unit->DiscardBRU();
  unit->Free();
  EODestroyManager().Process();
  return 0;
}
