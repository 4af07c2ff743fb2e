/*
 * Checks that without a display a message box becomes one UTF-8 line on stderr, with the kind
 * taken from the icon flag, then the caption and the text, and that the call returns IDOK.
 */
#include "platform/win/msgbox.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/win/text.h"

namespace {

TEST(MessageBox, WithoutADisplayTheBoxGoesToStderrAsUtf8) {
  ::unsetenv("DISPLAY");
  ::unsetenv("WAYLAND_DISPLAY");
  testing::internal::CaptureStderr();
  int rc = MessageBoxA(W1251("Ошибка создания окна"), W1251("Ошибка"), MB_ICONWARNING);
  std::string out = testing::internal::GetCapturedStderr();
  EXPECT_EQ(rc, IDOK);
  EXPECT_EQ(out, "[warning] Ошибка: Ошибка создания окна\n");
}

TEST(MessageBox, FallbackTextNamesTheKind) {
  EXPECT_EQ(plat::MessageBoxFallbackText("t", "c", MB_ICONERROR), "[error] c: t\n");
  EXPECT_EQ(plat::MessageBoxFallbackText("t", "c", MB_OK), "[message] c: t\n");
}

}  // namespace
