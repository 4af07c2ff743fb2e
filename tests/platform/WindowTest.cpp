/*
 * Checks the Windows-shaped layer over SDL: window creation and messages, the replaceable clock,
 * the single-instance claim and starting a program. SDL events are pushed by hand and pumped, and
 * a recording window procedure shows which messages came out.
 */
#include "platform/win/window.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <vector>

#include "platform/win/clock.h"
#include "platform/win/process.h"

namespace {

// Global because the window procedure is a plain function; a message and its parameter share the
// same index, so both are cleared together.
std::vector<UINT> g_messages;
std::vector<WPARAM> g_params;

LRESULT RecordingProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) {
  g_messages.push_back(msg);
  g_params.push_back(wp);
  return DefWindowProc(wnd, msg, wp, lp);
}

TEST(Window, CreatesHeadlessAndMapsEventsToMessages) {
  g_messages.clear();
  g_params.clear();
  WindowDesc d;
  d.caption = "test";
  d.clientWidth = 320;
  d.clientHeight = 200;
  d.proc = RecordingProc;
  std::string err;
  HWND w = CreatePlatformWindow(d, &err);
  ASSERT_NE(w, nullptr) << err;
  int cw, ch;
  GetClientSize(w, cw, ch);
  EXPECT_EQ(cw, 320);
  EXPECT_EQ(ch, 200);

  int seen = 0;
  int id = AddEventObserver([&](const SDL_Event& e) { seen += e.type == SDL_KEYDOWN; });
  SDL_Event ev{};
  ev.type = SDL_WINDOWEVENT;
  ev.window.event = SDL_WINDOWEVENT_MINIMIZED;
  ev.window.windowID = SDL_GetWindowID(SdlWindowOf(w));
  SDL_PushEvent(&ev);
  SDL_Event key{};
  key.type = SDL_KEYDOWN;
  SDL_PushEvent(&key);
  PumpMessages();
  // The observer holds a reference to the local counter, so it must be removed before the test
  // returns.
  RemoveEventObserver(id);
  EXPECT_EQ(seen, 1);
  ASSERT_FALSE(g_messages.empty());
  bool sawMinimised = false;
  for (size_t i = 0; i < g_messages.size(); ++i)
    if (g_messages[i] == WM_ACTIVATE && HIWORD(g_params[i]) != 0) sawMinimised = true;
  EXPECT_TRUE(sawMinimised);

  // Closing (Alt+F4) goes through the default handling to WM_DESTROY.
  g_messages.clear();
  SendMessage(w, WM_CLOSE, 0, 0);
  EXPECT_EQ(g_messages, (std::vector<UINT>{WM_CLOSE, WM_DESTROY}));
}

TEST(Clock, ManualClockDrivesTheWindowsShapedCalls) {
  plat::ManualClock manual;
  plat::SetClock(&manual);
  int64_t a, b, f;
  QueryPerformanceFrequency(&f);
  QueryPerformanceCounter(&a);
  manual.AdvanceMs(16.5);
  QueryPerformanceCounter(&b);
  EXPECT_DOUBLE_EQ(double(b - a) * 1000.0 / double(f), 16.5);
  // Under the manual clock Sleep moves time forward: 16.5 + 1000 = 1016.5 ms, which the tick count
  // cuts to 1016.
  Sleep(1000);
  EXPECT_EQ(GetTickCount(), 1016u);
  // The manual clock is a local object, so it is taken out of use before it is destroyed.
  plat::SetClock(nullptr);
  QueryPerformanceFrequency(&f);
  EXPECT_GT(f, 1000);
}

TEST(Process, SingleInstanceClaimIsExclusiveAcrossProcesses) {
  // The process id keeps parallel test runs apart; the key is built before the fork, so the child
  // claims the same one.
  std::string key = "vantrel-test-" + std::to_string(::getpid());
  EXPECT_TRUE(plat::ClaimSingleInstance(key));
  // A second claim from another process fails while this one holds it.
  pid_t pid = ::fork();
  // The child reports a refusal as 3 and leaves through _exit, so it does not run the parent's
  // remaining tests or exit handlers.
  if (pid == 0) ::_exit(plat::ClaimSingleInstance(key) ? 0 : 3);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);
}

TEST(Process, StartingAMissingProgramFails) {
  EXPECT_FALSE(plat::StartProgram("/nonexistent-folder", "setup"));
}

}  // namespace
