/*
 * Checks that Direct3DCreate9 returns an object, then releases it.
 */
#include <gtest/gtest.h>
#include "platform/d3d/d3d9.h"
TEST(D3DSmoke, Creates) { IDirect3D9* d = Direct3DCreate9(D3D_SDK_VERSION); ASSERT_NE(d, nullptr); d->Release(); }
