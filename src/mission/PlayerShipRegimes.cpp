#include "mission/PlayerShipRegimes.h"

#include "core/ClassManager.h"

namespace {
TClassRegistration<TPlayerShipBaseRegime, TBaseGameObject> regBase("TPlayerShipBaseRegime");
TClassRegistration<TPlayerShipDefenceRegime, TBaseGameObject> regDefence("TPlayerShipDefenceRegime");
TClassRegistration<TPlayerShipAttackRegime, TBaseGameObject> regAttack("TPlayerShipAttackRegime");
TClassRegistration<TPlayerShipHeatRegime, TBaseGameObject> regHeat("TPlayerShipHeatRegime");
TClassRegistration<TPlayerShipFreezeRegime, TBaseGameObject> regFreeze("TPlayerShipFreezeRegime");
TClassRegistration<TPlayerShipStabilizationRegime, TBaseGameObject> regStabilization(
    "TPlayerShipStabilizationRegime");
TClassRegistration<TPlayerShipStealthRegime, TBaseGameObject> regStealth("TPlayerShipStealthRegime");
TClassRegistration<TPlayerShipBerserkRegime, TBaseGameObject> regBerserk("TPlayerShipBerserkRegime");
TClassRegistration<TPlayerShipForsageRegime, TBaseGameObject> regForsage("TPlayerShipForsageRegime");
TClassRegistration<TPlayerShipLSFreezeRegime, TBaseGameObject> regLSFreeze("TPlayerShipLSFreezeRegime");
}  // namespace

void TPlayerShipBaseRegime::onShotFunc(TEngineObject*) {}
void TPlayerShipBaseRegime::onDamageFunc(TEngineObject*) {}
