#pragma once
// The high-resolution timers behind the frame clock, and the game-speed factor.
//
// Stamps are counts of the platform clock (plat::Clock(), replaceable in tests); the
// elapsed times are converted with that clock's own frequency.
#include <cstdint>
#include <string>

class FastLogClass;

// The game-speed factor: the frame time is multiplied by it; 1 is normal speed.
extern float TimeFactor;
// The name the game and interface units use for the same factor.
inline float& GameSpeedFactor = TimeFactor;

void QueryTimer(int64_t& stamp);
float GetElapsedSec(int64_t stamp);
float GetElapsedMs(int64_t stamp);
float GetElapsedUs(int64_t stamp);

// Adds text + "_sec" + a tab + the elapsed seconds (FloatToString3) to `log`, or to the
// plain log when `log` is nullptr.
void LogElapsedSec(const std::string& text, FastLogClass* log, int64_t stamp);
