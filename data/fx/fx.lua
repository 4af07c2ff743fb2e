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

-- What the sphere-tree debug view ("showBSpheres" in the ini) puts on each collision
-- sphere: a sphere effect of the sphere's radius, white where the sphere holds part of the
-- mesh, green where it holds none (the view gives no opacity: the sun shades it).
fx["fx_testsphere"] = {
  id = "fx_testsphere",
  type = "sphere",
  mesh = "fx_sphere",
  r = "1",
  color = "FFFFFF",
  opacity = "0",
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

-- Spawned effects. Burst keys ("burst"): numParticles, vmin and vmax (speed range),
-- MinLifeTime and MaxLifeTime (seconds), MinSize and MaxSize, friction (drag, percent per
-- second), particleID (the particle thrown), color and color2 (start and end colour,
-- hexadecimal ARGB; color2 defaults to color), notattached ("1": the burst stays where it
-- started instead of following its unit). Smoke keys ("smoke_blend", "smoke_alpha"): the
-- same without numParticles and notattached, and frequency (particles a second; at most
-- one a 20 ms step). Each particle gets its own draws of speed, life and size.

-- A spark of a burst.
fx["fx_demo_spark"] = {
  id = "fx_demo_spark",
  type = "particle",
  texture = "fx/glow",
  StartSize = 1,
  EndSize = 0.3,
  sounds = {},
}

-- Where a shot hits: an orange flash of sparks, with the hit sound.
fx["fx_demo_hit"] = {
  id = "fx_demo_hit",
  type = "burst",
  numParticles = "12",
  vmin = "10", vmax = "40",
  MinLifeTime = "0.2", MaxLifeTime = "0.5",
  MinSize = "1", MaxSize = "3",
  friction = "150",
  particleID = "fx_demo_spark",
  color = "FFFFB040", color2 = "00FF4000",
  sounds = { { id = "fx_demo_hit_sound" } },
}

-- The flash at a gun's muzzle; it stays where the shot left.
fx["fx_demo_muzzle"] = {
  id = "fx_demo_muzzle",
  type = "burst",
  numParticles = "4",
  vmin = "2", vmax = "6",
  MinLifeTime = "0.05", MaxLifeTime = "0.12",
  MinSize = "0.8", MaxSize = "1.5",
  friction = "0",
  particleID = "fx_demo_spark",
  color = "FFFFFFC0",
  notattached = "1",
  sounds = { { id = "fx_demo_shot_sound" } },
}

-- A grey trail of smoke, ten puffs a second.
fx["fx_demo_smoke"] = {
  id = "fx_demo_smoke",
  type = "smoke_alpha",
  vmin = "0", vmax = "2",
  MinLifeTime = "1", MaxLifeTime = "2",
  MinSize = "2", MaxSize = "4",
  friction = "50",
  particleID = "fx_demo_spark",
  color = "80A0A0A0", color2 = "00606060",
  frequency = "10",
  sounds = {},
}

-- Bullet keys ("bullet"): velocity (added to the shooter's speed), lifetime (seconds),
-- len (the streak's length, times a draw between rnd_length_from and rnd_length_to),
-- startsize and endsize (its width), color (start colour, fading to nothing), texture or
-- textures, bursts (a list of { id, size }: spawned where it hits), mesh (a mesh effect
-- drawn in place of the streak).
fx["fx_demo_shot"] = {
  id = "fx_demo_shot",
  type = "bullet",
  texture = "fx/glow",
  velocity = "600",
  lifetime = "1.5",
  len = "12",
  rnd_length_from = "0.8", rnd_length_to = "1.2",
  startsize = "1.2",
  color = "FFFFD070",
  bursts = { { id = "fx_demo_hit", size = "1" } },
  sounds = {},
}

-- Sound keys ("sound"): name (file below the data folder), loop (1 loops), priority,
-- minrange and maxrange (distances of the 3D sound); bad numbers take the defaults.
fx["fx_demo_hum"] = {
  id = "fx_demo_hum",
  type = "sound",
  name = "Sounds/fx/fx_hum.wav",
  loop = "1",
  minrange = "20", maxrange = "400",
  sounds = {},
}

fx["fx_demo_shot_sound"] = {
  id = "fx_demo_shot_sound",
  type = "sound",
  name = "Sounds/fx/fx_shot.wav",
  minrange = "30", maxrange = "800",
  sounds = {},
}

fx["fx_demo_hit_sound"] = {
  id = "fx_demo_hit_sound",
  type = "sound",
  name = "Sounds/fx/fx_hit.wav",
  minrange = "30", maxrange = "800",
  sounds = {},
}

-- Hit-mark keys ("defect"): texture, size (half the side, times the hit's factor),
-- LifeTime and SpawnTime (seconds to fade out and in), color and color2 (full and faded).
fx["fx_demo_mark"] = {
  id = "fx_demo_mark",
  type = "defect",
  texture = "fx/glow",
  size = "1.5",
  SpawnTime = "0.1",
  LifeTime = "3",
  color = "FF302010", color2 = "00302010",
  sounds = {},
}

-- Sphere keys ("sphere"): mesh (a mesh entry whose model's "base" object is drawn), r
-- (radius), color and opacity (the ambient light of its material).
fx["fx_demo_bubble"] = {
  id = "fx_demo_bubble",
  type = "sphere",
  mesh = "fx_sphere",
  r = "8",
  color = "4080FF",
  opacity = "0.4",
  sounds = {},
}

-- Mesh keys ("mesh", "directed_mesh"): meshname (a mesh entry: the model objects its
-- "tesksubobjects" list names are the effect's parts), LifeTime (seconds). A mesh effect
-- follows the unit (and helper) it is spawned on; a directed mesh also turns its first
-- axis toward the player's ship while it lives.
fx["fx_demo_ray_mesh"] = {
  id = "fx_demo_ray_mesh",
  type = "mesh",
  meshname = "demo_ray",
  LifeTime = "0.3",
  sounds = {},
}

fx["fx_demo_aimed_ray"] = {
  id = "fx_demo_aimed_ray",
  type = "directed_mesh",
  meshname = "demo_ray",
  LifeTime = "0.5",
  sounds = {},
}

-- Shield-flash keys ("shield"): mesh (a mesh entry whose model's "fx1", "fx2", ... objects
-- flash), gloweffect (a "glow" entry shining at the flash), intensity_keys (a list of
-- { percents, intensity }: the brightness over the flash's track), loopanimation (any
-- value loops the flash, which then lives as long as its ship).
fx["fx_demo_shield"] = {
  id = "fx_demo_shield",
  type = "shield",
  mesh = "demo_shield_flash",
  gloweffect = "fx_demo_glow",
  intensity_keys = { { percents = "0", intensity = "0" }, { percents = "15", intensity = "1" },
                     { percents = "100", intensity = "0" } },
  sounds = {},
}

-- Glow keys ("glow"): size (of its lamp's sprite), color (hexadecimal ARGB), texture (the
-- sprite's picture; the lamp then holds still instead of pulsing).
fx["fx_demo_glow"] = {
  id = "fx_demo_glow",
  type = "glow",
  size = "40",
  color = "FF80C0FF",
  texture = "fx/glow",
  sounds = {},
}

-- Beam keys ("laser"): lifetime (seconds to fade out), color (hexadecimal ARGB; its alpha
-- scales the brightness), texture, thickness (the ribbon's width in view units), bursts (a
-- list of { id, size }: spawned where the beam hits).
fx["fx_demo_laser"] = {
  id = "fx_demo_laser",
  type = "laser",
  lifetime = "0.6",
  color = "FF40FF60",
  texture = "fx/laser.bmp",
  thickness = "3",
  bursts = { { id = "fx_demo_hit", size = "1" } },
  sounds = { { id = "fx_demo_shot_sound" } },
}

-- The guns' shots and hits (demo_guns in data/Scripts/items.lua): the player's twin
-- cannon fires fast yellow streaks, the raiders' guns slower red ones; a hit throws a
-- spray of sparks, a rocket bursts in a larger one.
fx["fx_gun_shot"] = {
  id = "fx_gun_shot",
  type = "bullet",
  texture = "fx/glow",
  velocity = "900",
  lifetime = "1.5",
  len = "18",
  rnd_length_from = "0.9", rnd_length_to = "1.1",
  startsize = "1.5",
  color = "FFFFE080",
  bursts = { { id = "fx_gun_hit", size = "1" } },
  sounds = {},
}

fx["fx_raider_shot"] = {
  id = "fx_raider_shot",
  type = "bullet",
  texture = "fx/glow",
  velocity = "700",
  lifetime = "1.5",
  len = "14",
  rnd_length_from = "0.8", rnd_length_to = "1.2",
  startsize = "1.5",
  color = "FFFF5030",
  bursts = { { id = "fx_gun_hit", size = "1" } },
  sounds = {},
}

fx["fx_gun_hit"] = {
  id = "fx_gun_hit",
  type = "burst",
  numParticles = "10",
  vmin = "10", vmax = "50",
  MinLifeTime = "0.15", MaxLifeTime = "0.4",
  MinSize = "1", MaxSize = "2.5",
  friction = "120",
  particleID = "fx_demo_spark",
  color = "FFFFD080", color2 = "00FF6000",
  sounds = { { id = "fx_demo_hit_sound" } },
}

fx["fx_rocket_burst"] = {
  id = "fx_rocket_burst",
  type = "burst",
  numParticles = "40",
  vmin = "20", vmax = "90",
  MinLifeTime = "0.4", MaxLifeTime = "1.2",
  MinSize = "3", MaxSize = "8",
  friction = "60",
  particleID = "fx_demo_spark",
  color = "FFFFA040", color2 = "00FF2000",
  sounds = { { id = "fx_demo_hit_sound" } },
}

-- A ship blowing up: orange sparks flying apart where it was, with the hit sound.
fx["fx_demo_boom"] = {
  id = "fx_demo_boom",
  type = "burst",
  numParticles = "30",
  vmin = "10", vmax = "60",
  MinLifeTime = "0.6", MaxLifeTime = "1.4",
  MinSize = "4", MaxSize = "10",
  friction = "60",
  particleID = "fx_demo_spark",
  color = "FFFFC060", color2 = "00FF3000",
  notattached = "1",
  sounds = { { id = "fx_demo_hit_sound" } },
}
