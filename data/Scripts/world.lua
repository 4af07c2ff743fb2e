-- The world's base data of the demo: the mesh table of its models, the sides of the
-- game and the space object patterns. The engine makes a mesh entry the first time a
-- model is asked for, through updateMeshToEngine; world_Init builds the rest at start-up.

-- One entry per model; the keys are the names objects use ("spacemodel"). A model's file
-- is path .. "/" .. name .. ".cm", relative to the program's folder.
mesh = {
  demo_ship = {
    name = "demo_ship", path = "data/Models", icon = "", mapMarker = "ship",
    defectSizeMultiplier = 1.0, BSPhereSubdivide = 2,
    -- The model's objects drawn as parts of their own; the hull ("base") is the ship's
    -- own, drawn at its levels of detail.
    tesksubobjects = { "wings", "slot_left", "slot_right", "radar" },
    -- Engine jets at the model's nozzle helpers, each with a glow at the nozzle: color is
    -- hexadecimal ARGB (its alpha is the glow's full value), percents the flicker of the
    -- glow's size, frequency its flickers per second.
    nozzles = {
      left = { helper_name = "nozzle01", fx_name = "fx_demo_jet", size = 0.8, texture = "fx/glow",
               color = "FF80C0FF", percents = 20, frequency = 8 },
      right = { helper_name = "nozzle02", fx_name = "fx_demo_jet", size = 0.8, texture = "fx/glow",
                color = "FF80C0FF", percents = 20, frequency = 8 },
    },
    -- Lamps at the model's lights; the engine writes the loaded texture's id back.
    flares = {
      red = { max_point_name = "lamp_red", animation = "BLINK", phase = 0, frequency = 1, size = 0.6,
              dynamic = 0, texture = "", texture_interface = "" },
      green = { max_point_name = "lamp_green", animation = "SINUS", phase = 3.14, frequency = 1, size = 0.6,
                dynamic = 0, texture = "", texture_interface = "" },
    },
    -- Flight: speeds in units per second, times in seconds, angles in degrees.
    physic_params = {
      ph_StaticRotate90Time = 1.5, ph_StartMoveAngle = 30, ph_MaxPitchAngle = 60, ph_MaxVelocity = 120,
      ph_AccelerateTime = 2, ph_RotateDistance = 50, ph_RotateForceMultiply = 4, ph_RotateFading = 3,
      ph_MaxRotateVelocity = 90, ph_RollForceMultiply = 12, ph_RollFading = 4, ph_MaxRollAngle = 35,
      ph_Type = "small", ph_UseInFindWay = "1",
    },
    -- Tuning ranges of the versatility and engine-power settings.
    minmax_ph_param = {
      rollForceMultiply = { min = 8, max = 16 }, rollFading = { min = 3, max = 5 },
      rollAngle = { min = 25, max = 45 }, rotateVelocity = { min = 60, max = 120 },
      rotateMass = { min = 0.2, max = 0.3 }, maxVelocity = { min = 90, max = 150 },
      accelerateTime = { min = 3, max = 1.5 },
    },
  },
  demo_station = {
    name = "demo_station", path = "data/Models", mapMarker = "station", BSPhereSubdivide = 3,
    -- A big object: never moved by physics.
    physic_params = {
      ph_StaticRotate90Time = 0, ph_StartMoveAngle = 0, ph_MaxPitchAngle = 0, ph_MaxVelocity = 0,
      ph_AccelerateTime = 0, ph_RotateDistance = 0, ph_RotateForceMultiply = 0, ph_RotateFading = 0,
      ph_MaxRotateVelocity = 0, ph_RollForceMultiply = 0, ph_RollFading = 0, ph_MaxRollAngle = 0,
      ph_Type = "big", ph_UseInFindWay = "1",
    },
    minmax_ph_param = {
      rollForceMultiply = { min = 0, max = 0 }, rollFading = { min = 0, max = 0 }, rollAngle = { min = 0, max = 0 },
      rotateVelocity = { min = 0, max = 0 }, rotateMass = { min = 0, max = 0 }, maxVelocity = { min = 0, max = 0 },
      accelerateTime = { min = 0, max = 0 },
    },
  },
  demo_planet = {
    name = "demo_planet", path = "data/Models", mapMarker = "planet",
    -- A big object: never moved by physics.
    physic_params = {
      ph_StaticRotate90Time = 0, ph_StartMoveAngle = 0, ph_MaxPitchAngle = 0, ph_MaxVelocity = 0,
      ph_AccelerateTime = 0, ph_RotateDistance = 0, ph_RotateForceMultiply = 0, ph_RotateFading = 0,
      ph_MaxRotateVelocity = 0, ph_RollForceMultiply = 0, ph_RollFading = 0, ph_MaxRollAngle = 0,
      ph_Type = "big", ph_UseInFindWay = "0",
    },
    minmax_ph_param = {
      rollForceMultiply = { min = 0, max = 0 }, rollFading = { min = 0, max = 0 }, rollAngle = { min = 0, max = 0 },
      rotateVelocity = { min = 0, max = 0 }, rotateMass = { min = 0, max = 0 }, maxVelocity = { min = 0, max = 0 },
      accelerateTime = { min = 0, max = 0 },
    },
  },
  demo_pulse = {
    name = "demo_pulse", path = "data/Models", dont_use_mesh = 0,
    physic_params = {
      ph_StaticRotate90Time = 0.5, ph_StartMoveAngle = 90, ph_MaxPitchAngle = 90, ph_MaxVelocity = 400,
      ph_AccelerateTime = 0.2, ph_RotateDistance = 0, ph_RotateForceMultiply = 0, ph_RotateFading = 0,
      ph_MaxRotateVelocity = 180, ph_RollForceMultiply = 0, ph_RollFading = 0, ph_MaxRollAngle = 0,
      ph_Type = "missile", ph_UseInFindWay = "0",
    },
    minmax_ph_param = {
      rollForceMultiply = { min = 0, max = 0 }, rollFading = { min = 0, max = 0 }, rollAngle = { min = 0, max = 0 },
      rotateVelocity = { min = 180, max = 180 }, rotateMass = { min = 0.25, max = 0.25 },
      maxVelocity = { min = 400, max = 400 }, accelerateTime = { min = 0.2, max = 0.2 },
    },
  },
  -- The sky of the demo environment ("sky:Demo" in data/Env/demo_env.cm): ships built
  -- under it take its local fog, which the demo leaves off.
  Demo = {
    LocalSkyFog = { fogEnable = "0" },
  },
}

-- A copy of a table and of the tables in it.
local function deep_copy(t)
  if type(t) ~= "table" then return t end
  local c = {}
  for k, v in pairs(t) do c[k] = deep_copy(v) end
  return c
end

-- The demo fleet's ship: the demo ship's parts, jets and lamps on a model four times its
-- size, laid out nose first along x as the flight model flies it; fast enough that its
-- jets draw long trails.
mesh.demo_fighter = deep_copy(mesh.demo_ship)
mesh.demo_fighter.name = "demo_fighter"
for _, jet in pairs(mesh.demo_fighter.nozzles) do jet.size = jet.size * 4 end
for _, lamp in pairs(mesh.demo_fighter.flares) do lamp.size = lamp.size * 4 end
mesh.demo_fighter.physic_params.ph_MaxVelocity = 150
mesh.demo_fighter.minmax_ph_param.maxVelocity = { min = 110, max = 180 }
-- Its two ray cannons, one group: each text names the model object it is mounted at,
-- "mesh:" and the mesh entry of the ray, then a number that tells the two apart.
mesh.demo_fighter.rays = { guns = { left = "mesh:demo_ray1", right = "mesh:demo_ray2" } }

-- The fighter's ray: a beam that glows through what lies behind it.
mesh.demo_ray = { name = "demo_ray", path = "data/Models", tesksubobjects = { "beam" } }

-- The demo's large station: big, never moved, and steered around ("ph_UseInFindWay").
mesh.demo_starbase = deep_copy(mesh.demo_station)
mesh.demo_starbase.name = "demo_starbase"
mesh.demo_starbase.tesksubobjects = { "mast", "screen" }
-- Its docking ring is a model of its own, placed at the station's "ring" object and
-- turned about the station's z axis (frequency: turns per second).
mesh.demo_starbase.cylinders = {
  ring = { mesh = "demo_starbase_ring", name = "ring", type = "z", frequency = 0.02, onship_object = "ring" },
}
mesh.demo_starbase_ring = { name = "demo_starbase_ring", path = "data/Models" }
-- Hit marks on the station's hull are drawn four times their size, so that the fleet's
-- shots show on it from where the fleet flies.
mesh.demo_starbase.defectSizeMultiplier = 4

-- Parts for items, which the tests mount (the items that carry them come later): a
-- turret, a wing with its own nozzle and lamp, and an animated flash.
mesh.test_wing = {
  name = "test_wing", path = "data/Models",
  nozzles = {
    main = { helper_name = "nozzle01", fx_name = "fx_demo_jet", size = 0.5, texture = "fx/glow",
             color = "FF80C0FF", percents = 20, frequency = 8 },
  },
}
mesh.test_anim = { name = "test_anim", path = "data/Models" }
mesh.test_anim_plain = { name = "test_anim_plain", path = "data/Models" }

-- Gun models by id: "mesh" names the mesh entry whose path holds the model file
-- <path>/<id>.cm; a turret's speeds (degrees a second) and limits (degrees).
gunmodel = {
  test_turret = {
    mesh = "demo_ship",
    physic_params = { TurretRotV = 90, BurrelRotV = 60, RighTurretAngle = 150, LefTurretAngle = -150,
                      UpBurrelAngle = 80, DownBurrelAngle = 0 },
  },
}

-- A cargo container: the world sets it drifting and spinning at these rates, and it slows
-- down over about a minute (its accelerate time).
mesh.demo_container = {
  name = "demo_container", path = "data/Models", mapMarker = "container",
  physic_params = {
    ph_StaticRotate90Time = 0, ph_StartMoveAngle = 0, ph_MaxPitchAngle = 0, ph_MaxVelocity = 6,
    ph_AccelerateTime = 60, ph_RotateDistance = 0, ph_RotateForceMultiply = 0, ph_RotateFading = 0,
    ph_MaxRotateVelocity = 40, ph_RollForceMultiply = 0, ph_RollFading = 0, ph_MaxRollAngle = 0,
    ph_Type = "container", ph_UseInFindWay = "0",
  },
  minmax_ph_param = {
    rollForceMultiply = { min = 0, max = 0 }, rollFading = { min = 0, max = 0 }, rollAngle = { min = 0, max = 0 },
    rotateVelocity = { min = 40, max = 40 }, rotateMass = { min = 0.25, max = 0.25 },
    maxVelocity = { min = 6, max = 6 }, accelerateTime = { min = 60, max = 60 },
  },
}

-- The menu's talking head (its animation is demo_head.cma beside it) and the helmet it
-- wears, whose model file is named like the entry.
mesh.demo_head = { name = "demo_head", path = "data/Models" }
mesh.helmet_demo = { name = "helmet_demo", path = "data/Models" }

-- The model sphere effects draw (their "mesh" key names this entry).
mesh.fx_sphere = { name = "fx_sphere", path = "data/Models" }

-- Makes the entry of the model `name` from the table above; a model not in it gets none.
function updateMeshToEngine(name)
  local entry = mesh[name]
  if type(entry) ~= "table" then return end
  local path = "mesh." .. name
  engine_AddVar("mesh", name, "TGameMesh")
  -- Parts are made first (their list names their class); the values follow in one read.
  for _, list in ipairs({ "nozzles", "flares", "cylinders" }) do
    if type(entry[list]) == "table" then
      for key in pairs(entry[list]) do engine_AddVar(path .. "." .. list, key) end
    end
  end
  -- Ray groups: a named list per group, a text per ray.
  if type(entry.rays) == "table" then
    for group, rays in pairs(entry.rays) do
      engine_AddVar(path .. ".rays", group, "TBaseGameObjectList")
      if type(rays) == "table" then
        for key in pairs(rays) do engine_AddVar(path .. ".rays." .. group, key, "TGameObjectStringParam") end
      end
    end
  end
  -- Destroy and collision effects: an entry that names a "mesh" is a wreck left behind,
  -- any other an effect shown after its "time".
  for _, list in ipairs({ "destroyFx", "collisionFx" }) do
    if type(entry[list]) == "table" then
      for key, e in pairs(entry[list]) do
        local class = (type(e) == "table" and e.mesh ~= nil) and "TDestroyFxAbandonedLink" or "TDestroyFxLink"
        engine_AddVar(path .. "." .. list, key, class)
      end
    end
  end
  engine_UpdateToEngine(path, "mesh[" .. string.format("%q", name) .. "]")
end

-- The sides and their attitudes (0 hostile, 50 neutral, 100 friendly), toward each other.
local fractionNames = { "player", "enemy", "neutral" }
local attitudes = {
  player = { enemy = 0, neutral = 60 },
  enemy = { player = 0, neutral = 40 },
  neutral = { player = 60, enemy = 40 },
}

-- Patterns under "spaceobj": each names the one it inherits from ("default": none).
local patterns = {
  { name = "ship", parent = "default", spacemodel = "demo_ship", values = { speed = "120" } },
  { name = "fighter", parent = "ship", values = { guns = "2" } },
  { name = "station", parent = "default", spacemodel = "demo_station", values = { docks = "4" } },
  { name = "planet", parent = "default", spacemodel = "demo_planet" },
}

function world_Init()
  for _, f in ipairs(fractionNames) do engine_AddVar("fractions", f, "TFraction") end
  for f, toward in pairs(attitudes) do
    for other, value in pairs(toward) do
      engine_SetVar("fractions." .. f .. ".attitudes." .. other, tostring(value))
    end
  end
  for _, p in ipairs(patterns) do
    local path = "spaceobj." .. p.name
    engine_AddVar("spaceobj", p.name, "TGameSpaceObjectPattern")
    engine_SetVar(path .. ".parent", p.parent)
    if p.spacemodel then engine_SetVar(path .. ".spacemodel", p.spacemodel) end
    for key, value in pairs(p.values or {}) do
      engine_AddVar(path, key, "TGameObjectStringParam")
      engine_SetVar(path .. "." .. key, value)
    end
  end
end

-- Demo content: the world objects of the demo scene, each of its model ("mesh" when none
-- is named), moved where the table says once the world has placed them; and where the
-- game camera looks from. The flight space has z up (x and y level).
demo_scene = {
  mesh = "demo_fighter",
  ships = {
    -- "max_name" is the system's helper the world places each at ("at" is that helper's
    -- point, for reading); "class" 2 makes a ship, "fraction" its side.
    { name = "demo_starbase", model = "demo_starbase", at = { 0, 0, 0 }, max_name = "starbase_point" },
    { name = "demo_container", model = "demo_container", at = { 60, -420, 40 }, max_name = "container_point" },
    -- The fleet (demo_flight.lua flies it) starts facing along x, the wingmen near their
    -- formation slots.
    { name = "demo_leader", at = { -900, -260, 0 }, max_name = "start", class = 2, fraction = "player" },
    { name = "demo_wing_1", at = { -775, -386, 0 }, max_name = "wing_1", class = 2, fraction = "player" },
    { name = "demo_wing_2", at = { -775, -134, 0 }, max_name = "wing_2", class = 2, fraction = "player" },
    { name = "demo_wing_3", at = { -825, -486, 0 }, max_name = "wing_3", class = 2, fraction = "player" },
    -- An enemy fighter; a script destroys it after 20 seconds (demo_world.lua).
    { name = "demo_enemy", at = { 300, -520, 60 }, max_name = "enemy_spawn", class = 2, fraction = "enemy" },
  },
  -- The start view looks past the station's left at the sun's flare and the planet to
  -- its right; the fleet crosses it in front of the station and again far behind it.
  camera_from = { -60, -640, 160 },
  camera_to = { -183, -260, 139 },
  camera_up = { 0, 0, 1 },
}

-- The engine asks for the helper of a trigger: the universal helper "name" of the location
-- "location", or of the planet system when no location is named. A location comes by its
-- name (a trigger the scene places for a location) or by its identifier; a named one is
-- the scene's location of that name, through the identifier of its loaded model. The
-- answer is the helper's identifier; 0 when the location is not loaded.
function getHelperHex(name, location)
  if location == nil or location == "" then return engine_GetUniversalHelperHex(name) end
  if not tonumber(location) then
    local sub = scene_demo and scene_demo.subsystem
    local path = sub and ("scene." .. sub .. ".locations." .. location .. ".hex")
    local hex = path and tostring(engine_IsVar(path)) == "1" and tostring(engine_GetVar(path)) or ""
    if not tonumber(hex) or tonumber(hex) == 0 then return 0 end
    location = hex
  end
  return engine_GetUniversalHelperHex(name, location)
end

-- The demo ships hum: a looping engine sound at the ship (no helper of that name, so at
-- the ship's centre), spawned when the ship is built.
mesh.demo_ship.helpersound = { "fx_demo_hum" }
mesh.demo_fighter.helpersound = { "fx_demo_hum" }

-- The demo fighters' shields flash where shots cross them. A shield names an effect
-- template, which exists once the templates are loaded: the entries take their flashes
-- at world_Init, which the start runs after loading them.
mesh.demo_shield_flash = { name = "demo_shield_flash", path = "data/Models" }
demo_shields = { demo_fighter = "fx_demo_shield" }

function demo_shields_Apply()
  for model, flash in pairs(demo_shields) do
    if type(mesh[model]) == "table" then mesh[model].shield = flash end
  end
end

local world_Init_base = world_Init
function world_Init()
  demo_shields_Apply()
  world_Init_base()
end

-- What the demo's fighters show when hurt and leave when destroyed. "damageFx": an
-- effect a ship shows while the named value of its "param" is at or below "procent" of
-- its maximum. "destroyFx": effects shown "time" seconds after the ship is destroyed, and
-- a wreck (an entry with a "mesh") placed then, drifting for "lifetime" seconds before it
-- explodes in turn.
mesh.demo_wreck = deep_copy(mesh.demo_container)
mesh.demo_wreck.name = "demo_wreck"
mesh.demo_wreck.mapMarker = ""
demo_mesh_fx = {
  demo_wreck = {
    destroyFx = { boom = { fx = "fx_demo_boom", helperId = "", time = 0 } },
  },
  demo_fighter = {
    damageFx = { smoke = { fx = "fx_demo_smoke", helperId = "", procent = 50, param = "armor" } },
    destroyFx = {
      boom = { fx = "fx_demo_boom", helperId = "", time = 0 },
      second = { fx = "fx_demo_boom", helperId = "", time = 0.4 },
      wreck = { mesh = "demo_wreck", time = 0.5, lifetime = 12 },
    },
  },
}

-- An entry names its effect template, which exists once the templates are loaded (an
-- entry made before would stop the game): the models take their lists at world_Init,
-- which the start runs after loading them.
local function template_loaded(name)
  return type(fx) == "table" and type(fx[name]) == "table" and fx[name].hex ~= nil
end

function demo_mesh_fx_Apply()
  for model, lists in pairs(demo_mesh_fx) do
    if type(mesh[model]) == "table" then
      for list, entries in pairs(lists) do
        local ok = true
        for _, e in pairs(entries) do
          if e.fx and not template_loaded(e.fx) then ok = false end
        end
        if ok then mesh[model][list] = entries end
      end
    end
  end
end

local world_Init_fx_base = world_Init
function world_Init()
  demo_mesh_fx_Apply()
  world_Init_fx_base()
end

-- A ship built by the demo takes its model's damage effects.
function world_TakeDamageFx(path, model)
  local entry = mesh[model]
  if type(entry) ~= "table" or type(entry.damageFx) ~= "table" then return end
  for key, e in pairs(entry.damageFx) do
    if type(e) == "table" and type(key) == "string" and template_loaded(tostring(e.fx)) then
      local link = path .. ".damageFx." .. key
      engine_AddVar(path .. ".damageFx", key, "TGameObjectDamageFxLink")
      engine_SetVar(link .. ".fx", tostring(e.fx or ""))
      engine_SetVar(link .. ".helperId", tostring(e.helperId or ""))
      engine_SetVar(link .. ".procent", tostring(e.procent or 0))
      engine_SetVar(link .. ".param", tostring(e.param or "armor"))
    end
  end
end
