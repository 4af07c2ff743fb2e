// Titles and type nodes driven by deterministic ticks of the tree (the time each tick
// hands over is the clock), and one title drawn mid-fade through the real graphics layer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "interface/TitleNodes.h"
#include "platform/d3d/d3d9.h"
#include "render/RE_Buffers.h"
#include "render/RE_D3DRoutine.h"
#include "render/RE_DeviceStates.h"
#include "render/RE_TextureManager.h"
#include "core/Core.h"
#include "InterfaceFixture.h"
#include "../support/TestDevice.h"

namespace {

// Checks when titles fade, stay and end, how type nodes reveal their text, and how bright a title
// is partway through its fade. Nodes are created and configured through text commands, started
// with SHOW, and then advanced only by the milliseconds handed to Tick, so results do not depend
// on the real clock. Scripts on the nodes leave a trace that the tests read back to learn when an
// event fired. The pixel test adds a real device and a small render target to the same steps.
class TitleNodes : public InterfaceTest {
 protected:
  void Tick(int ms) { DeskTop->TickAll(ms); }
  // The node is hidden before the given pairs apply, so it appears only through SHOW unless a pair
  // says otherwise. The answer is null when the named node is not a title, which the callers check
  // before they rely on it.
  TTitleNode* Title(const std::string& name, const std::vector<std::string>& pairs,
                    const std::string& cls = "TTitleNode", const std::string& parent = "desktop") {
    Run({"insert", name, parent, "", cls});
    std::vector<std::string> words{"update", name, "VISIBLE", "0"};
    words.insert(words.end(), pairs.begin(), pairs.end());
    Run(words);
    return dynamic_cast<TTitleNode*>(Node(name));
  }
};

// Ticks of 100 ms walk through wait, fade in, stay and fade out. "in" comes at 600, one tick less
// than 500 + 200, and "out" 1200 later, one tick less than 1000 + 300. The loop runs on to 2000 to
// show that nothing fires again once the title has ended.
TEST_F(TitleNodes, WaitsFadesInStaysFadesOutAndEndsHiddenAndUnticked) {
  TTitleNode* t = Title("T", {"ACTIVATIONTIME", "500", "FADEINTIME", "200", "SHOWTIME", "1000", "FADEOUTTIME", "300",
                              "ONFADEINCOMPLETE", "trace('in')", "ONFADEOUTCOMPLETE", "trace('out')"});
  ASSERT_NE(t, nullptr);
  Run({"T::SHOW"});
  EXPECT_TRUE(t->Showing());
  EXPECT_TRUE(t->Ticked());
  std::string events;
  for (int ms = 100; ms <= 2000; ms += 100) {
    // The trace is emptied before each tick, so whatever it holds afterwards belongs to that tick
    // and gets its time.
    ClearSeen();
    Tick(100);
    if (!Seen().empty()) events += std::to_string(ms) + ":" + Seen() + " ";
    if (ms == 300) {
      EXPECT_FLOAT_EQ(t->OwnOpacity(), 0.0f) << "still waiting";
    }
    if (ms == 1200) {
      EXPECT_FLOAT_EQ(t->OwnOpacity(), 1.0f) << "staying";
    }
  }
  EXPECT_EQ(events, "600:in 1800:out ");
  EXPECT_FALSE(t->Visible());
  EXPECT_FALSE(t->Ticked());
  EXPECT_FALSE(t->Showing());
  // The times are written only; a copy has the default times.
  std::string v;
  EXPECT_TRUE(t->GetPropertyText("--", v));
  TTitleNode* copy = Title("C", {}, "TTitleNode");
  t->AssignTo(copy);
  // The source was given 1000 and 200, so 800 and 100 show that AssignTo did not carry its times
  // over.
  EXPECT_EQ(copy->ShowTime(), 800);
  EXPECT_EQ(copy->FadeInTime(), 100);
}

// Showing a title also shows the titles directly under it. A child of another class is named in a
// message box, but the program goes on.
TEST_F(TitleNodes, ShowStartsTitleChildrenAndReportsAPlainLabelChild) {
  TTitleNode* t = Title("T", {});
  TTitleNode* a = Title("A", {}, "TTitleNode", "T");
  Run({"insert", "Plain", "T", "", "TLabelNode"});
  Run({"T::SHOW"});
  EXPECT_TRUE(t->Showing());
  EXPECT_TRUE(a->Showing());
  ASSERT_FALSE(sink_.boxes.empty());
  EXPECT_NE(LastBox().find("TTitleNode"), std::string::npos) << LastBox();
  EXPECT_NE(LastBox().find("Plain"), std::string::npos) << LastBox();
  EXPECT_EQ(std::count(sink_.events.begin(), sink_.events.end(), "shutdown"), 0) << "level 1 goes on";
}

TEST_F(TitleNodes, TypesHelloLetterByLetterAfterItsFadeIn) {
  auto* t = dynamic_cast<TTypeNode*>(
      Title("W", {"FADEINTIME", "200", "SHOWTIME", "1000", "TEXT", "Hello", "TYPETIME", "100"}, "TTypeNode"));
  ASSERT_NE(t, nullptr);
  // TEXT is kept aside as the full text; what the node shows stays empty until typing begins.
  EXPECT_EQ(t->GetText(), "");
  EXPECT_EQ(t->FullText(), "Hello");
  Run({"W::SHOW"});
  std::vector<std::string> shown;
  // Five letters at 100 ms each, the first at 200 ms, are complete at 600 ms, the sixth tick. The
  // last two ticks show that the text then stays as it is.
  for (int i = 0; i < 8; ++i) {
    Tick(100);
    shown.push_back(t->GetText());
  }
  // The fade-in ends at 200 ms; that tick already types the first letter.
  EXPECT_EQ(shown, (std::vector<std::string>{"", "H", "He", "Hel", "Hell", "Hello", "Hello", "Hello"}));
  EXPECT_FALSE(t->Typing());

  // A type time of 0 shows the whole text on the first tick after the fade, here a fade of no
  // length.
  auto* whole = dynamic_cast<TTypeNode*>(
      Title("Z", {"FADEINTIME", "0", "TEXT", "Hello world", "TYPETIME", "0"}, "TTypeNode"));
  Run({"Z::SHOW"});
  Tick(10);
  EXPECT_EQ(whole->GetText(), "Hello world");
}

// TypedLength takes a number of raw characters and answers where the text may be cut. A cut that
// falls inside an @...@ span or between # and its code moves on to the end of it. In the text
// below the span fills positions 1 to 10 and the code 12 and 13: 2 becomes 11, and 13 becomes 14.
TEST_F(TitleNodes, TheCutNeverSplitsASpanOrACode) {
  const std::string text = "A@00410042@B#1C#";
  struct Case {
    size_t n, expected;
  } cases[] = {{0, 0}, {1, 1}, {2, 11}, {10, 11}, {11, 11}, {12, 12}, {13, 14}, {14, 14}, {15, 15}, {16, 16}, {40, 16}};
  for (const Case& c : cases) EXPECT_EQ(TTypeNode::TypedLength(text, c.n), c.expected) << c.n;
  // An unclosed span is typed whole.
  EXPECT_EQ(TTypeNode::TypedLength("x@0041", 2), 6u);

  // Typed on a label, the shown text never holds the raw codes of a split span or code.
  auto* t = dynamic_cast<TTypeNode*>(
      Title("W", {"FADEINTIME", "0", "SHOWTIME", "5000", "TEXT", "A@00410042@B#1C", "TYPETIME", "100"}, "TTypeNode"));
  Run({"W::SHOW"});
  Tick(1);
  for (int i = 0; i < 20; ++i) {
    Tick(100);
    const std::string& s = t->GetText();
    // The node shows decoded text, so an @ could only come from a span that was cut before its
    // closing sign.
    EXPECT_EQ(s.find('@'), std::string::npos) << i << ": " << s;
    EXPECT_TRUE(s.empty() || s.back() != '#') << i << ": " << s;
  }
  EXPECT_EQ(t->FullText(), "A@00410042@B#1C");
  // A plain label given the same text serves as the reference for the finished result.
  Run({"insert", "L", "desktop", "", "TLabelNode"});
  Run({"update", "L", "TEXT", "A@00410042@B#1C"});
  EXPECT_EQ(t->GetText(), static_cast<TLabelNode*>(Node("L"))->GetText()) << "typed whole, as a label shows it";
}

// ---------------------------------------------------------------- pixels

IDirect3DDevice9* Device() {
  // The device is opened on the first call and shared by the tests that follow, so each test must
  // leave it without its own targets and textures.
  static IDirect3DDevice9* device = OpenTestDevice("title draw test", 64, 48);
  return device;
}

// Draws the tree into a 64 x 48 texture at a screen scale of 1, so one interface unit is one
// pixel. The globals it replaces are saved on the way in and restored on the way out.
class TitlePixels : public TitleNodes {
 protected:
  void SetUp() override {
    TitleNodes::SetUp();
    device_ = Device();
    ASSERT_NE(device_, nullptr);
    d3dd = device_;
    RE_ForgetDeviceObjects();
    savedBuffers_ = BuffersManager;
    BuffersManager = new BuffersManagerClass(2000, 1000);
    CreateTextureManager();
    savedScale_[0] = ScreenScaleX;
    savedScale_[1] = ScreenScaleY;
    ScreenScaleX = ScreenScaleY = 1.0f;
    ASSERT_EQ(device_->CreateTexture(64, 48, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &target_,
                                     nullptr),
              D3D_OK);
    target_->GetSurfaceLevel(0, &surface_);
    device_->SetRenderTarget(0, surface_);
    D3DVIEWPORT9 vp{0, 0, 64, 48, 0.0f, 1.0f};
    device_->SetViewport(&vp);
  }
  void TearDown() override {
    // Released nodes are destroyed only when the destroy manager runs. The tree goes first, while
    // the texture and buffer managers its nodes may use still exist; the texture manager follows
    // in the same two steps.
    if (DeskTop) DeskTop->Release();
    EODestroyManager().Process();
    DeskTop = nullptr;
    if (TextureManager) TextureManager->Free();
    EODestroyManager().Process();
    IDirect3DSurface9* back = nullptr;
    // The back buffer becomes the target again before the test's surface is released, since the
    // device keeps a reference to its current target. GetBackBuffer adds a reference of its own,
    // which is given back here.
    device_->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
    device_->SetRenderTarget(0, back);
    if (back) back->Release();
    if (surface_) surface_->Release();
    if (target_) target_->Release();
    delete BuffersManager;
    BuffersManager = savedBuffers_;
    // Bound textures and streams are also held by the device, which outlives the test.
    for (UINT s = 0; s < 8; ++s) device_->SetTexture(s, nullptr);
    device_->SetStreamSource(0, nullptr, 0, 0);
    RE_ForgetDeviceObjects();
    d3dd = nullptr;
    ScreenScaleX = savedScale_[0];
    ScreenScaleY = savedScale_[1];
    TitleNodes::TearDown();
  }
  // The grey level of the pixel (10, 10) after a frame on black.
  int Grey() {
    device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    DeskTop->UpdateVisibleGeometry();
    device_->BeginScene();
    DeskTop->DrawTree();
    device_->EndScene();
    IDirect3DSurface9* mem = nullptr;
    // A render target in the default pool cannot be locked for reading, so its contents are copied
    // to a surface in system memory first.
    device_->CreateOffscreenPlainSurface(64, 48, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &mem, nullptr);
    device_->GetRenderTargetData(surface_, mem);
    D3DLOCKED_RECT lr{};
    mem->LockRect(&lr, nullptr, D3DLOCK_READONLY);
    D3DCOLOR c = 0;
    // Rows are Pitch bytes apart, which may be more than 64 * 4, so the row offset uses the pitch
    // and only the column uses the pixel size of 4.
    std::memcpy(&c, static_cast<uint8_t*>(lr.pBits) + 10 * size_t(lr.Pitch) + 10 * 4, 4);
    mem->UnlockRect();
    mem->Release();
    // This is the green channel. For a white title on black the three channels are equal, so one
    // is enough.
    return int((c >> 8) & 0xFF);
  }

  IDirect3DDevice9* device_ = nullptr;
  IDirect3DTexture9* target_ = nullptr;
  IDirect3DSurface9* surface_ = nullptr;
  BuffersManagerClass* savedBuffers_ = nullptr;
  float savedScale_[2]{};
};

// The title is white and covers the whole target, so the pixel's grey level is its opacity times
// 255. After 200 of 400 ms that is about 128, and after 400 ms close to 255.
TEST_F(TitlePixels, ATitleIsHalfLitHalfwayThroughItsFadeIn) {
  Title("T", {"WIDTH", "64", "HEIGHT", "48", "COLOR", "FFFFFF", "FADEINTIME", "400", "SHOWTIME", "1000",
              "FADEOUTTIME", "400"});
  Run({"T::SHOW"});
  EXPECT_LE(Grey(), 8) << "the fade starts from nothing";
  Tick(100);
  Tick(100);
  EXPECT_NEAR(Grey(), 128, 8) << "half way";
  Tick(100);
  Tick(100);
  EXPECT_GE(Grey(), 247) << "fully shown while it stays";
}

}  // namespace
