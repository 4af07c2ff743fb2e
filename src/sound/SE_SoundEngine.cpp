#include "sound/SE_SoundEngine.h"

TSoundEngine* SoundEngine = nullptr;

void TSoundEngine::Init(PlatformWindow*) { running_ = true; }

void TSoundEngine::Tick(int) {}

void TSoundEngine::StopThread() { running_ = false; }
