// A steady menu frame of 200 interface nodes: the mouse move dispatched through the tree,
// the tree ticked, its geometry brought up to date and the desktop painted, against raw GL
// drawing the same fills and outlines from arrays prepared before the loop. The ratio of
// the two is printed, and the engine frame's allocations are counted (a steady frame
// makes none).
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "BenchDevice.h"
#include "BenchRatio.h"
#include "CountingAllocator.h"
#include "core/Core.h"
#include "core/EngineObject.h"
#include "core/LuaMachine.h"
#include "interface/DeskTop.h"
#include "interface/ICursor.h"
#include "interface/IE_ImageNode.h"
#include "interface/InterfaceGlobals.h"
#include "interface/iTools.h"
#include "render/RE_BufferParams.h"
#include "render/RE_DeviceStates.h"
#include "render/RE_Materials.h"
#include "render/RE_RenderObject.h"

namespace {

constexpr int kPanels = 10, kButtonsPerPanel = 19;  // 10 panels + 190 buttons

BenchDevice g_device;
bool g_ready = false;

// One node's fill (a fan) and outline (a strip), as the raw side draws them.
struct RawShape {
  std::vector<float> xy;
  std::vector<uint32_t> rgba;
  GLenum mode;
};
std::vector<RawShape> g_raw;

void BuildMenu() {
  uint8_t flag = 0;
  for (int p = 0; p < kPanels; ++p) {
    const std::string panel = "Panel" + std::to_string(p);
    iTools->RunScript({"insert", panel, "desktop", "", "TImageNode"}, flag);
    iTools->RunScript({"update", panel, "LEFT", std::to_string(10 + (p % 5) * 200), "TOP", std::to_string(10 + (p / 5) * 380),
                       "WIDTH", "190", "HEIGHT", "370", "COLOR", "C0102030", "FRAMECOLOR", "5AAADC"},
                      flag);
    for (int b = 0; b < kButtonsPerPanel; ++b) {
      const std::string name = panel + "B" + std::to_string(b);
      iTools->RunScript({"insert", name, panel, "", "TMegaButton"}, flag);
      iTools->RunScript({"update", name, "LEFT", "5", "TOP", std::to_string(5 + b * 19), "WIDTH", "180", "HEIGHT", "16",
                         "COLOR", "FF506070", "FRAMECOLOR", "E6E6F0", "ONMOUSEOVER", "hovered = true"},
                        flag);
    }
  }
}

void AddRaw(TRenderObject* ro, GLenum mode, int extra) {
  if (!ro || !ro->GetMaterial(0)) return;
  const int count = ro->GetMaterial(0)->GetPrimitiveCount() + extra;
  if (count <= extra) return;
  void* data = nullptr;
  if (ro->LockVB(data, 0, 0, 0) != D3D_OK || !data) return;
  const auto* v = static_cast<const VertexScreenSpec*>(data);
  RawShape s;
  s.mode = mode;
  for (int i = 0; i < count; ++i) {
    s.xy.push_back(v[i].x);
    s.xy.push_back(v[i].y);
    const D3DCOLOR c = v[i].diffuse;  // ARGB to GL's RGBA bytes
    s.rgba.push_back((c >> 16 & 0xFF) | (c & 0xFF00) | (c & 0xFF) << 16 | (c & 0xFF000000));
  }
  ro->UnlockVB();
  g_raw.push_back(std::move(s));
}

void Collect(TSimpleNode* node) {
  if (auto* image = dynamic_cast<TImageNode*>(node)) {
    AddRaw(image->FillObject(), GL_TRIANGLE_FAN, 2);
    AddRaw(image->FrameObject(), GL_LINE_STRIP, 1);
  }
  for (int i = 0; i < node->ChildCount(); ++i) Collect(node->GetChild(i));
}

bool Start() {
  if (g_ready) return true;
  if (!g_device.Open(1024, 768)) return false;
  d3dd = g_device.dev;
  BuffersManager = new BuffersManagerClass(4000, 2000);
  CreateTextureManager();
  LuaMachine = new TLuaMachine;
  LuaMachine->Init();
  InitInterfaceGlobals();
  DeskTop = new TDeskTop;
  DeskTop->painting = 1;
  ScreenScaleX = ScreenScaleY = 1.0f;
  BuildMenu();
  // The cursor rests on a button: the move in the loop keeps it there.
  ICursor().SetX(20);
  ICursor().SetY(20);
  DeskTop->UpdateAllGeometry();
  Collect(DeskTop);
  g_ready = true;
  return true;
}

int g_step = 0;

void EngineFrame() {
  const int d = (g_step++ & 1) ? 1 : -1;
  DeskTop->MouseMoveEvent(d, d);
  DeskTop->TickAll(16);
  DeskTop->UpdateVisibleGeometry();
  d3dd->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  d3dd->BeginScene();
  DeskTop->Paint();
  d3dd->EndScene();
  glFinish();
}

void RawFrame() {
  glViewport(0, 0, 1024, 768);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, 1024, 768, 0, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_LIGHTING);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_COLOR_ARRAY);
  for (const RawShape& s : g_raw) {
    glVertexPointer(2, GL_FLOAT, 0, s.xy.data());
    glColorPointer(4, GL_UNSIGNED_BYTE, 0, s.rgba.data());
    glDrawArrays(s.mode, 0, GLsizei(s.xy.size() / 2));
  }
  glDisableClientState(GL_COLOR_ARRAY);
  glDisableClientState(GL_VERTEX_ARRAY);
  glFinish();
}

void BM_MenuFrame(benchmark::State& state) {
  if (!Start()) {
    state.SkipWithError("no graphics device");
    return;
  }
  for (int i = 0; i < 10; ++i) EngineFrame();  // warm: pools, caches, the text room
  // Counted around the frames alone: the benchmark library's own loop may allocate.
  long allocations = 0, frames = 0;
  for (auto _ : state) {
    const long before = g_allocations.load();
    EngineFrame();
    allocations += g_allocations.load() - before;
    ++frames;
  }
  state.counters["allocs_per_frame"] = double(allocations) / double(frames ? frames : 1);
  state.counters["nodes"] = double(kPanels * (kButtonsPerPanel + 1));
}

void BM_RawGlMenuFrame(benchmark::State& state) {
  if (!Start()) {
    state.SkipWithError("no graphics device");
    return;
  }
  RE_ForgetDeviceObjects();  // the raw calls change GL state behind the device's cache
  for (auto _ : state) RawFrame();
  state.counters["shapes"] = double(g_raw.size());
  RE_ForgetDeviceObjects();
}

BENCHMARK(BM_MenuFrame)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_RawGlMenuFrame)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  return RunWithRatios(argc, argv, {{"menu frame vs raw GL", {"BM_MenuFrame/repeats:5_median", "BM_RawGlMenuFrame/repeats:5_median"}}});
}
