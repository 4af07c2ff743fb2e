#pragma once
// The Lua globals through which scripts drive the sound engine: the command dispatcher
// "engine_Sound", the one-shot interface sound "engine_PlaySound", the length query
// "engine_SoundLength", and the globals old scripts still call that do nothing.
struct lua_State;

// Registers the sound globals in the state (the engine's table of globals binds the same
// functions; this is for programs that register the sound globals alone).
void RegisterSoundGlobals(lua_State* L);

int engine_Sound(lua_State* L);
int engine_PlaySound(lua_State* L);
int engine_SoundLength(lua_State* L);
// engine_LoadSound, engine_UnloadSound, engine_UnloadAllSounds, engine_StopSound and
// engine_SetSoundPan: old scripts still call them; they do nothing.
int SoundGlobalWithoutEffect(lua_State* L);

// The HUD's alarm sound: called when it should start and stop; neither has an effect.
void PlayInterfaceSound();
void StopInterfaceSound();
