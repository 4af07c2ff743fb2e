#pragma once
// Keyboard scan codes as the engine keeps them (the DirectInput keyboard codes that
// scripts and hot keys store), from the keys SDL reports.
namespace plat {

// The engine's scan code of an SDL scancode, 0 for a key the engine has no code for.
int ScanCodeFromSdl(int sdlScancode);

}  // namespace plat
