/*
 * Turns script calls into calls on the global SoundEngine. A command reaches engine_Sound, which
 * upper-cases the service and channel, resolves the channel to a kind and lets Dispatch pick the
 * engine method and read the remaining arguments as text. Refusals and exceptions raised on the
 * way end in engine_Sound as EngineError reports, and the script gets no result back. The other
 * globals are a one-shot interface sound, a length query and names kept without effect.
 */
#include "script/SoundGlobals.h"

#include <lua.hpp>

#include <cmath>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/Conversions.h"
#include "core/EngineError.h"
#include "core/LuaMachine.h"
#include "platform/win/text.h"
#include "sound/SE_SoundEngine.h"
#include "sound/SE_WaveFile.h"

namespace {

// An argument as text: strings as they are, numbers in Lua's own form, anything else
// (missing, nil, a boolean, a table) empty.
std::string ArgText(lua_State* L, int index) {
  if (index > lua_gettop(L)) return {};
  switch (lua_type(L, index)) {
    case LUA_TSTRING: {
      size_t n = 0;
      // Only real strings get here: lua_tolstring would rewrite a number in place on the Lua
      // stack. Taking the length keeps embedded zero bytes.
      const char* s = lua_tolstring(L, index, &n);
      return std::string(s, n);
    }
    case LUA_TNUMBER: {
      char text[64];
      // With Lua's usual format a whole number has no decimal part, so both 1 and "1" match the
      // flag tests against "1" below.
      std::snprintf(text, sizeof text, LUA_NUMBER_FMT, double(lua_tonumber(L, index)));
      return text;
    }
    default:
      return {};
  }
}

int32_t IntOr(const std::string& text, int32_t fallback) { return TryTextToInt(text).value_or(fallback); }

// A number the command needs; text that is not one fails the global.
double Number(const std::string& text) {
  std::optional<double> v = TryTextToFloat(text);
  // This is not a Refusal, so it passes the inner handler of engine_Sound and gives the shorter
  // general report.
  if (!v) throw std::invalid_argument("not a number: " + text);
  return *v;
}
// Cuts toward zero: 2.9 gives 2 and -2.9 gives -2.
int32_t Truncated(const std::string& text) { return int32_t(std::trunc(Number(text))); }

// A refusal of engine_Sound: reported, and the global returns.
struct Refusal {
  std::string reason;
};

// Needs a non-null SoundEngine, which the caller checks, and a service already in upper case,
// since the comparisons are exact.
void Dispatch(lua_State* L, const std::string& service, TSoundKind kind, bool hasChannel, int count) {
  ISoundEngine* engine = SoundEngine;
  // With one argument, kind is still SK_UNKNOWN; this keeps it from reaching the engine. Unknown
  // channel names were refused earlier.
  auto needChannel = [&] {
    if (!hasChannel) throw Refusal{"incorrect channel"};
  };
  if (service == "CAPABILITES") {
    engine->QueryCapabilities();
  } else if (service == "SMARTSTOPSTEP") {
    needChannel();
    engine->SetSmartStopStep(kind, Truncated(ArgText(L, 3)));
  } else if (service == "ROLLOFF") {
    engine->SetRolloffFactor(float(Number(ArgText(L, 3))));
  } else if (service == "MAXPLAYCOUNT") {
    needChannel();
    engine->SetMaxPlayCount(kind, Truncated(ArgText(L, 3)));
  } else if (service == "DISTANCE") {
    engine->SetDistanceFactor(float(Number(ArgText(L, 3))));
  } else if (service == "DOPPLER") {
    engine->SetDopplerFactor(float(Number(ArgText(L, 3))));
  } else if (service == "TIMEFACTOR") {
    engine->SetTimeFactor(Truncated(ArgText(L, 3)));
  } else if (service == "ENUM") {
    needChannel();
    std::vector<std::string> list;
    engine->Enum(kind, list);
  } else if (service == "START") {
    needChannel();
    engine->StartChannel(kind);
  } else if (service == "LOOP") {
    needChannel();
    engine->SetLoop(kind, ArgText(L, 3) == "1");
  } else if (service == "VOLUME") {
    needChannel();
    // Text that is no integer becomes -1 and fails the same range check as 0 or 101.
    const int32_t level = IntOr(ArgText(L, 3), -1);
    if (level <= 0 || level > 100) throw Refusal{"wrong level value. Volume=" + std::to_string(level)};
    // SK_ALL passes the checks but changes nothing. For a single channel the mute is lifted first,
    // then 50 becomes 0.5.
    if (kind != SK_ALL) {
      engine->Mute(kind, false);
      engine->SetChannelVolume(kind, float(level) / 100.0f);
    }
  } else if (service == "MUTE") {
    needChannel();
    const std::string value = plat::Cp1251UpperStr(ArgText(L, 3));
    if (value == "ON")
      engine->Mute(kind, true);
    else if (value == "OFF")
      engine->Mute(kind, false);
    else
      throw Refusal{"incorrect param - \"" + value + "\""};
  } else if (service == "MUTETIME") {
    needChannel();
    engine->SetFadeTime(kind, IntOr(ArgText(L, 3), 1));
  } else if (service == "STOP") {
    needChannel();
    engine->StopChannel(kind);
  } else if (service == "CLEAR") {
    needChannel();
    engine->Clear(kind);
  } else if (service == "ADD" || service == "PLAY") {
    needChannel();
    const bool add = service == "ADD";
    // The count includes service and channel, so PLAY needs four arguments after them and ADD
    // five.
    if (count < (add ? 7 : 6)) throw Refusal{"be shy of params"};
    const std::string file = ArgText(L, 3);
    // -1 marks unreadable text, so a script passing -1 itself is refused too. Scripts give fade-in
    // before fade-out; the engine calls below take them the other way round.
    const int32_t fadeIn = IntOr(ArgText(L, 4), -1);
    if (fadeIn == -1) throw Refusal{"incorrect fadein time"};
    const int32_t fadeOut = IntOr(ArgText(L, 5), -1);
    if (fadeOut == -1) throw Refusal{"incorrect fadeout time"};
    const std::string script = ArgText(L, 6);
    if (add)
      engine->AddSound(kind, file, ArgText(L, 7) == "1", script, fadeOut, fadeIn);
    else
      engine->Play(kind, file, script, fadeOut, fadeIn);
  } else if (service == "PLAYSOUND") {
    // Plays a loaded sound of the channel by its index.
    needChannel();
    engine->PlaySound(kind, IntOr(ArgText(L, 3), 0));
  } else {
    throw Refusal{"incorrect service"};
  }
}

}  // namespace

int engine_Sound(lua_State* L) {
  const int count = lua_gettop(L);
  // Declared outside the try blocks so that both handlers can name them in their reports.
  std::string service, channelText;
  try {
    service = plat::Cp1251UpperStr(ArgText(L, 1));
    TSoundKind kind = SK_UNKNOWN;
    const bool hasChannel = count >= 2;
    try {
      if (hasChannel) {
        channelText = plat::Cp1251UpperStr(ArgText(L, 2));
        kind = SoundKindFromString(channelText);
        // A second argument must name a known channel even for services that ignore it, such as
        // ROLLOFF, whose value is the third. This holds with no engine present as well.
        if (kind == SK_UNKNOWN) throw Refusal{"incorrect channel"};
      }
      if (SoundEngine) Dispatch(L, service, kind, hasChannel, count);
    } catch (const Refusal& r) {
      EngineError("engine_Sound fault - " + r.reason + "; Service: " + service + ", Channel: " + channelText +
                      ", ParamCount= " + std::to_string(count),
                  "mhl");
    }
  } catch (...) {
    // Catches everything else, including what the inner handler's own report throws, so that a C++
    // exception does not unwind into Lua.
    EngineError("function engine_Sound fault! Service - " + service + ", Channel - " + channelText, "mhl");
  }
  return 0;
}

int engine_PlaySound(lua_State* L) {
  // Arguments 3 to 6 are read by old scripts' convention and not used.
  if (SoundEngine && ArgText(L, 2) == "interface") {
    // The match on "interface" is case-sensitive, and any other value does nothing. AddSound comes
    // first because its return value is the index PlaySound needs.
    const int32_t id = SoundEngine->AddSound(SK_INTERFACE, ArgText(L, 1), false, "", 0, 0);
    SoundEngine->PlaySound(SK_INTERFACE, id);
  }
  return 0;
}

int engine_SoundLength(lua_State* L) {
  const std::string text = std::to_string(SoundDuration(ArgText(L, 1)));
  // The script receives the length as a string, not a number. Lua copies the text, so the local
  // may go out of scope.
  lua_pushstring(L, text.c_str());
  return 1;
}

int SoundGlobalWithoutEffect(lua_State*) { return 0; }

void RegisterSoundGlobals(lua_State* L) {
  RegisterLuaFunction(L, "engine_Sound", engine_Sound);
  RegisterLuaFunction(L, "engine_PlaySound", engine_PlaySound);
  RegisterLuaFunction(L, "engine_SoundLength", engine_SoundLength);
  for (const char* name :
       {"engine_LoadSound", "engine_UnloadSound", "engine_UnloadAllSounds", "engine_StopSound", "engine_SetSoundPan"})
    RegisterLuaFunction(L, name, SoundGlobalWithoutEffect);
}

void PlayInterfaceSound() {}
void StopInterfaceSound() {}
