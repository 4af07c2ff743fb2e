#pragma once
// The Lua globals through which scripts drive the sound engine: the command dispatcher
// "engine_Sound", the one-shot interface sound "engine_PlaySound", the length query
// "engine_SoundLength", and the globals old scripts still call that do nothing.
struct lua_State;

// Registers the sound globals in the state. Programs that link every engine object file
// have it done at every machine's start (a static registrar); others call it.
void RegisterSoundGlobals(lua_State* L);

// The HUD's alarm sound: called when it should start and stop; neither has an effect.
void PlayInterfaceSound();
void StopInterfaceSound();
