/*
 * Makes the scene list create TGameSubsystem children by default, whichever constructor built it,
 * and registers the class under its name.
 */
#include "mission/GameScene.h"

#include "core/ClassManager.h"

namespace {
TClassRegistration<TGameScene, TBaseGameObject> regScene("TGameScene");
}  // namespace

TGameScene::TGameScene() { SetDefaultChildClass(ClassManager().FindClassSoft("TGameSubsystem")); }
TGameScene::TGameScene(const std::string& name, TBaseGameObject* parent) : TBaseGameObjectList(name, parent) {
  SetDefaultChildClass(ClassManager().FindClassSoft("TGameSubsystem"));
}
