// The demo world for a pixel test: steady random numbers and clock (SteadyPixelWorld.h), the
// effect templates with their textures, and a small picture through the main viewport. What
// the test's set-up does between the loading and the camera stays its own.
#pragma once

#include "DemoWorldFixture.h"
#include "SteadyPixelWorld.h"
#include "physics/CameraClass.h"
#include "render/RE_TextureManager.h"
#include "scene/FXBullet.h"

class SteadyPixelTest : public DemoWorldTest {
 protected:
  void SetUp() override {
    steady_.Install();
    DemoWorldTest::SetUp();
    CreateStandardManagers();
    // The effect templates take their textures from the texture manager as they load: without
    // one every spark is an untextured sprite, which the additive blend leaves unseen. Like the
    // game's, it lives for the run.
    if (!TextureManager) CreateTextureManager();
    LoadFXTemplates();
  }
  void TearDown() override {
    ReturnFlyingShots();
    TEngine->Viewports().SetCamera(TEngine->MainViewport(), nullptr);
    steadyworld::FreeSpriteRenderers();
    EODestroyManager().Process();
    // The streak object all shots share is made in this world's buffers: it goes with them.
    FXBulletClass::FreeSharedStreak();
    DemoWorldTest::TearDown();
    steady_.Remove();
  }
  // The main viewport draws a `width` x `height` picture through `camera_`.
  void UseCamera(int width, int height) {
    camera_.SetFOV(60.0f);
    camera_.SetViewportSize(width, height);
    const D3DVIEWPORT9 record{0, 0, DWORD(width), DWORD(height), 0.0f, 1.0f};
    TEngine->Viewports().SetViewportRecord(TEngine->MainViewport(), record);
    TEngine->Viewports().SetCamera(TEngine->MainViewport(), &camera_);
  }

  CameraClass camera_;
  steadyworld::SteadyTime steady_;
};
