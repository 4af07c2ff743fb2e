#include "mission/GameScene.h"

#include "core/ClassManager.h"

namespace {
TClassRegistration<TGameScene, TBaseGameObject> regScene("TGameScene");
}  // namespace
