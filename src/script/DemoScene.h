#pragma once
// Demo content: until the game world places ships, the demo data's "demo_scene" table
// names a model of the mesh table, the ships to make of it and where they stand, and
// where the game camera looks from. Without that table nothing is placed.
class TBaseRenderUnit;

// Makes the ships once (later calls do nothing) through the render engine's ship list;
// the first ship, or nullptr when the data names none.
TBaseRenderUnit* PlaceDemoScene();
