#pragma once
// The render resource globals the start-up makes: the texture manager, the material list
// and the pause question (answered by the interface desktop, which lives above render).
using RenderPauseQuery = bool (*)();
// Makes whichever of them does not exist yet.
void RE_CreateResourceGlobals(RenderPauseQuery pauseQuery);
