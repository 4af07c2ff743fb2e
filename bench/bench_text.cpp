// A screenful of text (1024 x 768, size 11, 60 lines of Cyrillic and Latin) through the
// text layer (AddText, Flush, the point draw) against raw GL drawing the same points from
// one prebuilt array per frame. Both wait for the GPU each frame. Also prints how many
// allocations a steady frame of the text layer makes.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "BenchRatio.h"
#include "CountingAllocator.h"
#include "core/Core.h"
#include "interface/IE_Fonts.h"
#include "interface/IE_PixelFonts.h"
#include "interface/IE_TextLayer.h"
#include "interface/IE_TextOut.h"
#include "platform/d3d/d3d9.h"
#include "platform/win/text.h"
#include "platform/win/window.h"
#include "render/RE_Buffers.h"
#include "render/RE_D3DRoutine.h"

namespace {

// Drives two ways of putting the same glyph points on screen and compares their times. Setup fills
// the shared globals (the device, the text layer, the strings), BuildPoints flattens one flushed
// screen into g_points, and the two benchmarks then draw from the layer and from that array.
// BuildPoints has to run before RawFrame, which takes the address of g_points[0]. Between the two,
// main settles the layer with a few frames and counts its allocations.
constexpr int kWidth = 1024, kHeight = 768, kLines = 60;

TTextLayer* g_layer = nullptr;
std::vector<std::string> g_text;
std::vector<TextPoint> g_points;

bool Setup() {
  WindowDesc desc;
  desc.caption = "text bench";
  desc.clientWidth = kWidth;
  desc.clientHeight = kHeight;
  HWND window = CreatePlatformWindow(desc, nullptr);
  IDirect3D9* api = window ? Direct3DCreate9(D3D_SDK_VERSION) : nullptr;
  if (!api) return false;
  D3DPRESENT_PARAMETERS pp{};
  pp.Windowed = 1;
  pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
  pp.BackBufferFormat = D3DFMT_X8R8G8B8;
  pp.EnableAutoDepthStencil = 1;
  pp.AutoDepthStencilFormat = D3DFMT_D24S8;
  pp.hDeviceWindow = window;
  IDirect3DDevice9* d = nullptr;
  // Success is judged by d, which starts as null, and not by the return code. The api object is
  // released on both paths.
  api->CreateDevice(0, D3DDEVTYPE_HAL, window, 0x44, &pp, &d);
  api->Release();
  if (!d) return false;
  d3dd = d;
  BuffersManager = new BuffersManagerClass(2000, 1000);
  ScreenScaleX = ScreenScaleY = 1.0f;
  g_layer = new TTextLayer(1);
  const char* samples[] = {"Крейсер «Вантрел» входит в сектор 7, щиты 100%, скорость 240 м/с",
                           "Target locked: frigate Orion-3, distance 4.2 km, hull 87%",
                           "Эскадрилья, перестроиться клином и прикрыть транспорт #1немедленно#0.",
                           "Mission log: the convoy reached the jump gate; two escorts lost."};
  // The samples repeat in turn, so each of the four fills 15 of the 60 lines, converted once here
  // and not during a frame.
  for (int i = 0; i < kLines; ++i) g_text.push_back(plat::Utf8ToCp1251(samples[i % 4]));
  return true;
}

void QueueScreen() {
  g_layer->Clear();
  g_layer->SetFont(0xFFE0E8FF, 11);
  g_layer->SetStyle(1);
  g_layer->SetShadowColor(0xC0000000);
  for (int i = 0; i < kLines; ++i) g_layer->AddText(RECT{8, 4 + i * 12, 1016, 16 + i * 12}, g_text[size_t(i)], 0, 0);
}

void EngineFrame() {
  QueueScreen();
  d3dd->BeginScene();
  g_layer->Flush();
  d3dd->EndScene();
  glFinish();
}

// The same points, as the text output makes them, into one array.
void BuildPoints() {
  // The items read below are those this flush leaves in the text output, so the whole frame has to
  // come first.
  QueueScreen();
  d3dd->BeginScene();
  g_layer->Flush();
  d3dd->EndScene();
  TextOutGDIClass* out = g_layer->TextOut();
  auto add = [&](FontClass* f, int32_t code, uint32_t c, int32_t x, int32_t y) {
    PixelSymbolClass* g = static_cast<PixelAnalizerClass*>(f->GetRenderOps()->GetSelf())->Glyph(code);
    for (int32_t i = 0; i < g->Count(); ++i) {
      // A copy, so that moving and tinting leave the glyph's own points as they were.
      TextPoint p = g->Points()[i];
      const uint32_t v = p.colour & 0xFF;
      p.x += float(x), p.y += float(y);
      // Each channel is scaled by v / 256, so full coverage lands just under the input: alpha 0xC0
      // with v = 255 gives 192 * 255 >> 8 = 191.
      p.colour = ((c >> 24) * v >> 8) << 24 | ((c >> 16 & 0xFF) * v >> 8) << 16 | ((c >> 8 & 0xFF) * v >> 8) << 8 |
                 ((c & 0xFF) * v >> 8);
      g_points.push_back(p);
    }
  };
  for (size_t i = 0; i < out->ItemCount(); ++i) {
    const TextOutItem& it = out->Item(i);
    if (it.kind != 1) continue;
    // The shadow goes in before its glyph, since points blend in array order and the glyph must
    // end on top. The colour repeats the one QueueScreen sets; change both together.
    if (it.style == 1) add(it.font, it.glyph->GetCode(), 0xC0000000, int(it.x) + 1, int(it.y) + 1);
    add(it.font, it.glyph->GetCode(), it.colour, int(it.x), int(it.y));
  }
}

void RawFrame() {
  GLint buffer = 0;
  glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &buffer);
  glPushAttrib(GL_ALL_ATTRIB_BITS);
  glPushClientAttrib(GL_CLIENT_ALL_ATTRIB_BITS);
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
  // One unit is one pixel with y running down, which fits the positions stored in g_points.
  glOrtho(0, kWidth, kHeight, 0, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  glDisable(GL_VERTEX_PROGRAM_ARB);
  glDisable(GL_FRAGMENT_PROGRAM_ARB);
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_LIGHTING);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  // With a buffer bound, the two pointers below would be read as offsets into it instead of as
  // memory addresses.
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_COLOR_ARRAY);
  glVertexPointer(2, GL_FLOAT, sizeof(TextPoint), &g_points[0].x);
  // GL_BGRA lets a little-endian 0xAARRGGBB value be read without reordering its bytes.
  glColorPointer(GL_BGRA, GL_UNSIGNED_BYTE, sizeof(TextPoint), &g_points[0].colour);
  glDrawArrays(GL_POINTS, 0, GLsizei(g_points.size()));
  // Matrix stacks are not covered by glPopAttrib, so each is popped by hand, modelview first
  // because it is still the current mode.
  glPopMatrix();
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glPopClientAttrib();
  glPopAttrib();
  glBindBuffer(GL_ARRAY_BUFFER, GLuint(buffer));
  glFinish();
}

void BM_TextLayerScreen(benchmark::State& state) {
  for (auto _ : state) EngineFrame();
}
void BM_RawPoints(benchmark::State& state) {
  for (auto _ : state) RawFrame();
}
// The repetition count is part of the reported name, so changing it means changing the "repeats:5"
// strings in main.
BENCHMARK(BM_TextLayerScreen)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_RawPoints)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  if (!Setup()) {
    std::fprintf(stderr, "bench_text: no graphics device\n");
    return 1;
  }
  BuildPoints();
  for (int i = 0; i < 3; ++i) EngineFrame();  // glyphs made, pools and lists at their size
  long queued = 0, drawn = 0;
  for (int i = 0; i < 10; ++i) {
    // Readings before and after QueueScreen split the count: a to b is queuing, and what follows b
    // is drawing.
    const long a = g_allocations.load();
    QueueScreen();
    const long b = g_allocations.load();
    d3dd->BeginScene();
    g_layer->Flush();
    d3dd->EndScene();
    glFinish();
    queued += b - a;
    drawn += g_allocations.load() - b;
  }
  std::printf("points per frame: %zu\nallocations per steady frame: %.1f queuing, %.1f drawing\n", g_points.size(),
              double(queued) / 10.0, double(drawn) / 10.0);
  return RunWithRatios(argc, argv,
                       {{"text layer screen vs raw points", {"BM_TextLayerScreen/repeats:5_median", "BM_RawPoints/repeats:5_median"}}});
}
