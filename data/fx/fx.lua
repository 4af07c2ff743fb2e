-- The effect templates of the demo content. The engine reads this table at start-up and
-- on engine_ReloadFx(): every entry becomes a template whose copies the game spawns.
--
-- Common keys: id (required, must equal the entry's key), type, sounds (required: a
-- list of { id = <fx id> } played when a copy spawns; may be empty, but an entry without
-- it stops the loading). An entry that is not a table, or whose id is missing or differs
-- from its key, is reported by its key and makes no effect. "poorfx" is not a key of an
-- entry: it is the game's ini switch (1 loads every effect without its sounds, gives jets
-- no lamps and spawns no extras). Elsewhere the effects need the planet's model entry
-- (spacemodel.<name> in data/Scripts/env.lua) to list its atmosphere layers
-- (atmosphere = { ... }, may be empty).
-- Lamps on ships and stations draw the particle "fx_simple_lamp": it must be here.
-- Particle keys ("particle", "particle_alpha"): texture (under data/Textures), textures
-- (the first of a numbered run of frames: "0000" counts up while the files exist),
-- StartSize and EndSize (size factors at birth and at death), ColorController
-- ("CameraDist", with CameraDistFactor: the particle fades out when the camera comes
-- nearer than that many sizes), mesh (a mesh entry drawn in place of the sprite).
-- Colours, life, speed and drag are set by whatever spawns the particle.

fx = fx or {}

-- A lamp's glow: the sprite lamps on ships and stations draw.
fx["fx_simple_lamp"] = {
  id = "fx_simple_lamp",
  type = "particle",
  texture = "fx/glow",
  sounds = {},
}

-- An orange ring that widens through its eight frames over its life.
fx["fx_flare"] = {
  id = "fx_flare",
  type = "particle",
  textures = "fx/flare0000.bmp",
  StartSize = 1,
  EndSize = 2.5,
  sounds = {},
}

-- A smoke puff drawn with its alpha, which fades away as the camera comes close so it
-- never fills the screen.
fx["particle_alpha"] = {
  id = "particle_alpha",
  type = "particle_alpha",
  texture = "fx/puff",
  ColorController = "CameraDist",
  CameraDistFactor = 2,
  sounds = {},
}

-- The particle a test sphere hit shows.
fx["fx_testsphere"] = {
  id = "fx_testsphere",
  type = "particle",
  texture = "fx/glow",
  StartSize = 1,
  EndSize = 0.2,
  sounds = {},
}

-- The puffs the demo jet lays along its nozzle's path: each starts as wide as the jet and
-- doubles while it fades, so the trail spreads out behind the ship.
fx["fx_demo_jet_puff"] = {
  id = "fx_demo_jet_puff",
  type = "particle",
  texture = "fx/jetpuff",
  StartSize = 1,
  EndSize = 2,
  sounds = {},
}

-- The engine jet of the demo ship: a blue-white trail behind each nozzle. Jet keys
-- ("nozzlejet"): lifetime (seconds a ribbon point or a puff lives at full power),
-- thickness (the ribbon's half-width; a particle jet lays a puff every half thickness,
-- each as wide as the thickness), color (hexadecimal ARGB), texture (of the ribbon),
-- spawntimer_sec, particles (a list of one particle id: the jet emits those instead of a
-- ribbon).
--
-- The demo jet emits particles. A ribbon lays one point per frame and leaves out every
-- step shorter than 10 units in its drawing space (the camera's space with x and y
-- scaled by the projection, about 1.3 to 1.7 times the world); a model 6 units long at a
-- few hundred units per second moves 2 to 5 units a frame at 60 frames a second, fewer
-- at higher frame rates, so its ribbon would never show. Particles are laid by distance,
-- whatever the frame rate: 0.4 units apart here, a trail 0.8 units wide (the two nozzles
-- are 0.7 apart) and 0.2 seconds long, 24 units behind a ship at 120 units per second,
-- 60 at 300.
fx["fx_demo_jet"] = {
  id = "fx_demo_jet",
  type = "nozzlejet",
  lifetime = 0.2,
  thickness = 0.8,
  color = "FF80C0FF",
  particles = { "fx_demo_jet_puff" },
  sounds = {},
}

-- The fog of the demo location, spawned at its "fog:demo_fog_1" helper.
fx["demo_fog"] = {
  id = "demo_fog",
  type = "particle",
  texture = "fx/glow",
  StartSize = 30,
  EndSize = 30,
  sounds = {},
}
