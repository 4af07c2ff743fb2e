#include "mission/HudIndicator.h"

void TIndicator::TurnOn(int) {}
void TIndicator::TurnOff(int) {}
void TIndicator::TurnOnByName(const std::string&) {}
void TIndicator::TurnOffByName(const std::string&) {}
void TIndicator::TurnOffAll() {}
