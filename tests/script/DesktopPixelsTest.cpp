// The desktop's paint read back as pixels, driven by window events pushed through the
// input devices as the game's frame takes them: the drawn cursor follows the mouse and
// lies over everything, a button lights up under it and runs its script on a click, an
// edit field shows its caret, and the hidden-interface mode draws nothing.
#include <gtest/gtest.h>
#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "core/Core.h"
#include "core/EngineObject.h"
#include "game/GameLists.h"
#include "game/GameParams.h"
#include "game/GlobalObjects.h"
#include "game/ObjManagers.h"
#include "game/SceneObjects.h"
#include "interface/DeskTop.h"
#include "interface/ICursor.h"
#include "interface/IE_EditNode.h"
#include "interface/IE_TextLayer.h"
#include "interface/InputDevices.h"
#include "interface/InterfaceGlobals.h"
#include "interface/iTools.h"
#include "lua/LuaFixture.h"
#include "mission/HUD_Map.h"
#include "platform/d3d/d3d9.h"
#include "render/RE_Buffers.h"
#include "render/RE_D3DRoutine.h"
#include "render/RE_DeviceStates.h"
#include "render/RE_TextureManager.h"
#include "scene/MultiroleBRU.h"
#include "support/RecordingSink.h"
#include "support/TestDevice.h"

namespace {

// Half the virtual screen: every virtual pixel is half a pixel here.
constexpr UINT kW = 512, kH = 384;
constexpr D3DCOLOR kBackground = 0xFF000000;

IDirect3DDevice9* Device() {
  static IDirect3DDevice9* device = OpenTestDevice("desktop pixels test", 64, 48);
  return device;
}

SDL_Event Motion(int dx, int dy) {
  SDL_Event ev{};
  ev.type = SDL_MOUSEMOTION;
  ev.motion.xrel = dx;
  ev.motion.yrel = dy;
  return ev;
}

SDL_Event Button(bool down) {
  SDL_Event ev{};
  ev.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
  ev.button.button = SDL_BUTTON_LEFT;
  return ev;
}

struct Box {
  int x0, y0, x1, y1;
  bool Empty() const { return x1 < 0; }
  int Width() const { return x1 - x0 + 1; }
  int Height() const { return y1 - y0 + 1; }
};

class DesktopPixels : public LuaTest {
 protected:
  void SetUp() override {
    LuaTest::SetUp();
    device_ = Device();
    ASSERT_NE(device_, nullptr);
    d3dd = device_;
    RE_ForgetDeviceObjects();
    // Pools and textures stay for the program: the text layer's point buffer is the
    // process's and keeps both.
    if (!BuffersManager) BuffersManager = new BuffersManagerClass(2000, 1000);
    if (!TextureManager) CreateTextureManager();
    InitInterfaceGlobals();
    // The text layer is the process's; one made here goes with the test.
    if (!TextLayer) ownLayer_ = TextLayer = new TTextLayer(1);
    DeskTop = new TDeskTop;
    DeskTop->painting = 1;
    savedScale_[0] = ScreenScaleX;
    savedScale_[1] = ScreenScaleY;
    ScreenScaleX = float(kW) / 1024.0f;
    ScreenScaleY = float(kH) / 768.0f;
    ICursor().SetX(511);
    ICursor().SetY(383);
    ASSERT_EQ(device_->CreateTexture(kW, kH, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &target_,
                                     nullptr),
              D3D_OK);
    target_->GetSurfaceLevel(0, &surface_);
    device_->SetRenderTarget(0, surface_);
    D3DVIEWPORT9 vp{0, 0, kW, kH, 0.0f, 1.0f};
    device_->SetViewport(&vp);
    devices_.InitDevices(nullptr);
  }
  void TearDown() override {
    if (DeskTop) DeskTop->Release();
    EODestroyManager().Process();
    DeskTop = nullptr;
    if (ownLayer_) delete ownLayer_;
    if (surface_) surface_->Release();
    if (target_) target_->Release();
    IDirect3DSurface9* back = nullptr;
    device_->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
    device_->SetRenderTarget(0, back);
    if (back) back->Release();
    for (UINT s = 0; s < 8; ++s) device_->SetTexture(s, nullptr);
    device_->SetStreamSource(0, nullptr, 0, 0);
    RE_ForgetDeviceObjects();
    d3dd = nullptr;
    ScreenScaleX = savedScale_[0];
    ScreenScaleY = savedScale_[1];
    delete iTools;
    iTools = nullptr;
    LuaTest::TearDown();
  }

  void Lua(const std::string& text) { LuaMachine->RunCommand(text); }
  // Events of one frame, taken by the devices at the frame's poll.
  void Push(std::initializer_list<SDL_Event> events) {
    for (const SDL_Event& ev : events) devices_.OnEvent(ev);
    devices_.Poll(16);
  }
  // One frame of the interface: geometry, then the desktop's own paint.
  void Frame() {
    device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kBackground, 1.0f, 0);
    DeskTop->UpdateVisibleGeometry();
    device_->BeginScene();
    DeskTop->Paint();
    device_->EndScene();
    IDirect3DSurface9* mem = nullptr;
    device_->CreateOffscreenPlainSurface(kW, kH, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &mem, nullptr);
    device_->GetRenderTargetData(surface_, mem);
    D3DLOCKED_RECT lr{};
    mem->LockRect(&lr, nullptr, D3DLOCK_READONLY);
    pixels_.assign(size_t(kW) * kH, 0);
    for (UINT y = 0; y < kH; ++y)
      std::memcpy(&pixels_[size_t(y) * kW], static_cast<uint8_t*>(lr.pBits) + size_t(y) * UINT(lr.Pitch), kW * 4);
    mem->UnlockRect();
    mem->Release();
  }
  D3DCOLOR Px(int x, int y) const { return pixels_[size_t(y) * kW + size_t(x)] & 0xFFFFFF; }
  // The bounding box of the pixels of one colour (within 8 a channel) in a rectangle.
  Box Find(D3DCOLOR colour, int left = 0, int top = 0, int right = int(kW), int bottom = int(kH)) const {
    Box b{std::numeric_limits<int>::max(), std::numeric_limits<int>::max(), -1, -1};
    for (int y = top; y < bottom; ++y)
      for (int x = left; x < right; ++x) {
        const D3DCOLOR p = Px(x, y);
        bool near = true;
        for (int s : {16, 8, 0}) near &= std::abs(int((p >> s) & 0xFF) - int((colour >> s) & 0xFF)) <= 8;
        if (!near) continue;
        b = {std::min(b.x0, x), std::min(b.y0, y), std::max(b.x1, x), std::max(b.y1, y)};
      }
    return b;
  }
  // The lit (not background) pixels in a rectangle.
  Box Lit(int left, int top, int right, int bottom) const {
    Box b{std::numeric_limits<int>::max(), std::numeric_limits<int>::max(), -1, -1};
    for (int y = top; y < bottom; ++y)
      for (int x = left; x < right; ++x)
        if (Px(x, y) != (kBackground & 0xFFFFFF)) b = {std::min(b.x0, x), std::min(b.y0, y), std::max(b.x1, x), std::max(b.y1, y)};
    return b;
  }
  // A green 12 x 12 arrow stand-in on the cursor layer, bound as the game binds it.
  void MakeCursor() {
    Lua("engine_Desktop('insert', 'CursorLayer', 'desktop', '', 'TImageNode')"
        "engine_Desktop('update', 'CursorLayer', 'WIDTH', 1024, 'HEIGHT', 768)"
        "engine_Desktop('insert', 'Arrow', 'CursorLayer', '', 'TImageNode')"
        "engine_Desktop('update', 'Arrow', 'WIDTH', 12, 'HEIGHT', 12, 'COLOR', 'FF00FF00')"
        // The upload binds the in-flight map too; it draws nothing here.
        "engine_Desktop('insert', 'TacticMap', 'desktop', '', 'TImageNode')"
        "engine_Desktop('insert', 'Map', 'desktop', '', 'TMap')");
    DeskTop->Upload();
  }

  RecordingSink sink_;
  IDirect3DDevice9* device_ = nullptr;
  IDirect3DTexture9* target_ = nullptr;
  IDirect3DSurface9* surface_ = nullptr;
  std::vector<D3DCOLOR> pixels_;
  TTextLayer* ownLayer_ = nullptr;
  float savedScale_[2]{};
  TInputDeviceManager devices_;
};

TEST_F(DesktopPixels, TheDrawnCursorFollowsPushedMovesOverEverything) {
  MakeCursor();
  // A panel inserted after the cursor layer, over the cursor's place: the cursor is
  // still drawn over it.
  Lua("engine_Desktop('insert', 'Panel', 'desktop', '', 'TImageNode')"
      "engine_Desktop('update', 'Panel', 'LEFT', 400, 'TOP', 300, 'WIDTH', 300, 'HEIGHT', 200, 'COLOR', 'FFFF0000')");
  struct Step {
    int dx, dy;
  } steps[] = {{0, 0}, {40, 20}, {-200, 100}, {-5000, -5000}, {100, 60}};
  for (const Step& s : steps) {
    if (s.dx || s.dy) Push({Motion(s.dx, s.dy)});
    Frame();
    const Box arrow = Find(0x00FF00);
    ASSERT_FALSE(arrow.Empty()) << s.dx << "," << s.dy;
    // The arrow's top-left corner is the cursor's point, half a pixel a virtual pixel.
    EXPECT_NEAR(arrow.x0, ICursor().GetX() / 2.0, 1.0) << s.dx << "," << s.dy;
    EXPECT_NEAR(arrow.y0, ICursor().GetY() / 2.0, 1.0) << s.dx << "," << s.dy;
    EXPECT_NEAR(arrow.Width(), 6, 1);
    EXPECT_NEAR(arrow.Height(), 6, 1);
  }
  // The clamped corner, then 100 x 60 at 1.5 virtual pixels each.
  EXPECT_EQ(ICursor().GetX(), 75);
  EXPECT_EQ(ICursor().GetY(), 45);
  EXPECT_TRUE(sink_.boxes.empty());
}

TEST_F(DesktopPixels, APushedMoveLightsAButtonAndAPushedClickRunsItsScript) {
  MakeCursor();
  Lua("engine_Desktop('insert', 'B', 'desktop', '', 'TMegaButton')"
      "engine_Desktop('update', 'B', 'LEFT', 100, 'TOP', 100, 'WIDTH', 200, 'HEIGHT', 100, 'COLOR', 'FF0000FF',"
      "  'ONMOUSEOVER', \"set('COLOR', 'FFFFFF00')\", 'ONMOUSEOUT', \"set('COLOR', 'FF0000FF')\","
      "  'ONMOUSECLICK', 'clicks = (clicks or 0) + 1')");
  // The button's middle, away from the cursor.
  const int cx = 100, cy = 75;
  Frame();
  EXPECT_EQ(Px(cx, cy), 0x0000FFu);
  // 400 x 300 at 0.75 virtual pixels each: from (511, 383) to (211, 158), on the button.
  Push({Motion(-400, -300)});
  Frame();
  EXPECT_EQ(Px(cx, cy), 0xFFFF00u);
  Push({Button(true), Button(false)});
  EXPECT_EQ(script_GetVar("clicks"), "1");
  Push({Motion(400, 300)});
  Frame();
  EXPECT_EQ(Px(cx, cy), 0x0000FFu);
  // A press on the button and its release elsewhere is no click.
  Push({Motion(-400, -300), Button(true)});
  Push({Motion(400, 300), Button(false)});
  EXPECT_EQ(script_GetVar("clicks"), "1");
  EXPECT_TRUE(sink_.boxes.empty());
}

TEST_F(DesktopPixels, TheCaretShowsWhereTheFieldTakesTheNextCharacter) {
  Lua("engine_Desktop('insert', 'F', 'desktop', '', 'TEditNode')"
      "engine_Desktop('update', 'F', 'LEFT', 100, 'TOP', 100, 'WIDTH', 600, 'HEIGHT', 80, 'FONTSIZE', 48,"
      "  'TEXTLEFT', 0, 'TEXTTOP', 0, 'TEXTWIDTH', 600, 'TEXTHEIGHT', 80, 'TEXTCOLOR', 'FFFFFFFF', 'TEXT', 'ab')");
  int failed = 0;
  auto* field = dynamic_cast<TEditNode*>(DeskTop->ChildByName("F", false, failed));
  ASSERT_NE(field, nullptr);
  const int l = 50, t = 50, r = 350, b = 90;
  Frame();
  const Box plain = Lit(l, t, r, b);
  ASSERT_FALSE(plain.Empty());
  Lua("engine_Desktop('update', 'F', 'EDIT', 1)");
  ASSERT_EQ(field->GetText(), "ab|");
  Frame();
  const Box atEnd = Lit(l, t, r, b);
  EXPECT_EQ(atEnd.x0, plain.x0);
  EXPECT_GT(atEnd.x1, plain.x1 + 1) << "no caret after the text";
  field->KeyDown(199);  // Home
  ASSERT_EQ(field->GetText(), "|ab");
  Frame();
  const Box atStart = Lit(l, t, r, b);
  EXPECT_NEAR(atStart.x1, atEnd.x1, 1) << "the same glyphs, the caret moved to the front";
  // The caret's column at the front is lit down most of the line's height.
  int tallest = 0;
  for (int x = atStart.x0; x < atStart.x0 + 4; ++x) {
    int run = 0;
    for (int y = t; y < b; ++y) run += Px(x, y) != 0;
    tallest = std::max(tallest, run);
  }
  EXPECT_GT(tallest, plain.Height() / 2);
  EXPECT_TRUE(sink_.boxes.empty());
}

TEST_F(DesktopPixels, TheHiddenInterfaceModeDrawsNothingNotEvenTheCursor) {
  MakeCursor();
  Lua("engine_Desktop('insert', 'Panel', 'desktop', '', 'TImageNode')"
      "engine_Desktop('update', 'Panel', 'LEFT', 100, 'TOP', 100, 'WIDTH', 300, 'HEIGHT', 200, 'COLOR', 'FFFF0000')");
  Frame();
  EXPECT_FALSE(Find(0xFF0000).Empty());
  EXPECT_FALSE(Find(0x00FF00).Empty());
  Lua("engine_Serv('DESKTOP', 'MODE', 'IMHIDEINTERFACE')");
  Frame();
  EXPECT_TRUE(Lit(0, 0, int(kW), int(kH)).Empty());
  Lua("engine_Serv('DESKTOP', 'MODE', 'imshell')");
  Frame();
  EXPECT_FALSE(Find(0xFF0000).Empty());
  EXPECT_FALSE(Find(0x00FF00).Empty());
  EXPECT_TRUE(sink_.boxes.empty());
}

// The flight markers as drawn: a layer at the centre with seven green squares of 34, the
// cursor's point 120 virtual pixels right of the centre. Two markers (at 50 and 100 of
// the distance) show, side by side along the line to the cursor; the third waits for 150.
TEST_F(DesktopPixels, TheSequencerAt120PixelsShowsTwoMarkers) {
  Lua("engine_Desktop('insert', 'SequencerLayer', 'desktop', '', 'TImageNode')"
      "engine_Desktop('update', 'SequencerLayer', 'LEFT', 511, 'TOP', 383, 'WIDTH', 0, 'HEIGHT', 0)");
  for (int k = 1; k <= 7; ++k)
    Lua("engine_Desktop('insert', 'Sequencer_" + std::to_string(k) + "', 'SequencerLayer', '', 'TImageNode')"
        "engine_Desktop('update', 'Sequencer_" + std::to_string(k) + "', 'WIDTH', 34, 'HEIGHT', 34, 'COLOR', 'FF00FF00')");
  CursorSequencer().Init();
  CursorSequencer().Show();
  struct Case {
    int x, y, markers;
  } cases[] = {{631, 383, 2}, {511 + 49, 383, 0}, {511 + 150, 383, 3}, {511, 383 + 120, 2}};
  for (const Case& c : cases) {
    CursorSequencer().Update(c.x, c.y);
    Frame();
    // Runs of green along the line from the centre (half a pixel a virtual pixel).
    const bool across = c.y == 383;
    int runs = 0;
    bool in = false;
    for (int i = 0; i < 200; ++i) {
      const int x = across ? 256 + i : 255, y = across ? 191 : 192 + i;
      const D3DCOLOR p = Px(std::min(x, int(kW) - 1), std::min(y, int(kH) - 1));
      const bool green = ((p >> 8) & 0xFF) > 200 && ((p >> 16) & 0xFF) < 40;
      if (green && !in) ++runs;
      in = green;
    }
    EXPECT_EQ(runs, c.markers) << c.x << "," << c.y;
  }
  // The first two markers' squares, whole: 34 virtual pixels, from 23 and 63 right of
  // the centre, 17 above it.
  CursorSequencer().Update(631, 383);
  Frame();
  const Box first = Find(0x00FF00, 256, 150, 284, 240), second = Find(0x00FF00, 284, 150, 320, 240);
  ASSERT_FALSE(first.Empty());
  ASSERT_FALSE(second.Empty());
  EXPECT_NEAR(first.x0, (511 + 23) / 2.0, 1.0);
  EXPECT_NEAR(second.x0, (511 + 63) / 2.0, 1.0);
  EXPECT_NEAR(first.y0, (383 - 17) / 2.0, 1.0);
  EXPECT_NEAR(first.Width(), 17, 1);
  EXPECT_NEAR(second.Height(), 17, 1);
  CursorSequencer().Hide();
  EXPECT_TRUE(sink_.boxes.empty());
}

// A map marker of a game object, drawn: where the map's projection puts the object, and
// again where it moves; gone with it.
TEST_F(DesktopPixels, AMapMarkerIsDrawnWhereTheMapPutsItsObject) {
  CreateObjManagersManager();
  CreateGlobalObjectsRoot();
  CreateGlobalObjectsLists();
  auto* ship = new TBaseGameSceneObject("raider", GameObjectsList);
  auto* unit = TBaseRenderUnit::CreateUnit<MultiroleBRUClass>(nullptr);
  auto place = [&](float x, float y) {
    unit->SetPosition({x, y, 0});
    unit->SetWorldPosition({x, y, 0});
  };
  place(1000, -500);
  ship->SetBRUHex(unit);
  // A plain square: no icon picture to load.
  (new TGameObjectStringParam("list_icon", ship))->stringUpdate("");
  Lua("engine_Desktop('insert', 'Map', 'desktop', '', 'TMap')"
      "engine_Desktop('update', 'Map', 'LEFT', 400, 'TOP', 300)"
      "engine_Desktop('insert', 'Blip', 'desktop', '', 'TMapNode')"
      "engine_Desktop('update', 'Blip', 'WIDTH', 8, 'HEIGHT', 8, 'COLOR', 'FF00FF00', 'VISIBLE', 0)"
      "engine_Serv('MAP', 'SET', '', '0', '0', '0', '10')"
      "engine_Serv('MAP', 'ADD', 'raiderMark', 'Blip', 'raider')"
      "engine_Desktop('update', 'raiderMark', 'VISIBLE', 1)");
  TMap* map = DeskTopMap();
  ASSERT_NE(map, nullptr);
  struct Step {
    float x, y;
  } steps[] = {{1000, -500}, {-2000, 1000}, {0, 0}};
  for (const Step& s : steps) {
    place(s.x, s.y);
    DeskTop->TickAll(16);
    Frame();
    int32_t mx = 0, my = 0;
    map->WorldToMap(s.x, s.y, mx, my);
    const Box blip = Find(0x00FF00);
    ASSERT_FALSE(blip.Empty()) << s.x << "," << s.y;
    // Half a pixel a virtual pixel; the map's y axis points up.
    EXPECT_NEAR(blip.x0, (400 + mx) / 2.0, 1.0) << s.x << "," << s.y;
    EXPECT_NEAR(blip.y0, (300 - my) / 2.0, 1.0) << s.x << "," << s.y;
    EXPECT_NEAR(blip.Width(), 4, 1);
  }
  ship->Delete();
  // The frame's end frees what was released in it.
  EODestroyManager().Process();
  Frame();
  EXPECT_TRUE(Find(0x00FF00).Empty());
  EXPECT_TRUE(sink_.boxes.empty());
  DestroyGlobalObjects();
  DestroyObjManagersManager();
  if (unit->DiscardBRU()) unit->Release();
  EODestroyManager().Process();
}

}  // namespace
