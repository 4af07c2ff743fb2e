#pragma once
// Demo content: until the game world has placement templates, the demo data's
// "demo_scene" table names a model of the mesh table, the ships to make of it and where
// they stand. Without that table nothing is placed.
class TBaseRenderUnit;

// A listed ship that the scripts made a world object under "obj" gets its body when that
// object is created; it is waited for and then moved into place through its physics unit,
// so the physics step keeps it there. Any other listed ship is made here through the
// render engine's ship list. Once every ship stands, later calls do nothing. Gives the
// first ship, or nullptr while ships are still awaited or when the data names none.
TBaseRenderUnit* PlaceDemoScene();
