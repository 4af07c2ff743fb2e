#pragma once
// Demo content: until the game world places ships, the demo data's "demo_scene" table
// names a model of the mesh table to show under the render engine, and where the game
// camera looks at it from. Without that table nothing is placed.
class TBaseRenderUnit;

// Builds the unit once (later calls do nothing); nullptr when the data names no model.
TBaseRenderUnit* PlaceDemoScene();
