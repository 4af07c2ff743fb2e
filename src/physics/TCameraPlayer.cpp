/*
 * Registers TCameraPlayer under its class name while static objects are constructed.
 */
#include "physics/TCameraPlayer.h"

#include "core/ClassManager.h"

namespace {
TClassRegistration<TCameraPlayer, TBaseGameObject> regCameraPlayer("TCameraPlayer");
}  // namespace
