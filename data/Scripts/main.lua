-- Start script of the demo content. The engine runs it once at start-up, then calls
-- beh_Init() and, every 100 ms of game time, obj_Tick(ms).

strings = strings or {}

-- Settings the engine reads as ini["..."]: frame capture at 10 frames a second into one
-- folder, "capture/" under the program folder (a run makes a folder of its own there).
ini = ini or {}
ini["capture_fps"] = "10"
ini["capture_num_devices"] = "1"
ini["capture_path_0"] = "capture/"
ini["capture_init"] = "1"

-- Object files: saveData / loadData and the event hooks, from this script's own folder.
dofile((string.gsub(debug.getinfo(1, "S").source, "^@?(.-)[^/\\]*$", "%1")) .. "objects.lua")
dofile((string.gsub(debug.getinfo(1, "S").source, "^@?(.-)[^/\\]*$", "%1")) .. "materials.lua")
dofile((string.gsub(debug.getinfo(1, "S").source, "^@?(.-)[^/\\]*$", "%1")) .. "../fx/materials.lua")
dofile((string.gsub(debug.getinfo(1, "S").source, "^@?(.-)[^/\\]*$", "%1")) .. "../fx/fx.lua")
dofile((string.gsub(debug.getinfo(1, "S").source, "^@?(.-)[^/\\]*$", "%1")) .. "interface.lua")
dofile((string.gsub(debug.getinfo(1, "S").source, "^@?(.-)[^/\\]*$", "%1")) .. "world.lua")
dofile((string.gsub(debug.getinfo(1, "S").source, "^@?(.-)[^/\\]*$", "%1")) .. "menu.lua")
dofile((string.gsub(debug.getinfo(1, "S").source, "^@?(.-)[^/\\]*$", "%1")) .. "env.lua")
dofile((string.gsub(debug.getinfo(1, "S").source, "^@?(.-)[^/\\]*$", "%1")) .. "demo_flight.lua")
dofile((string.gsub(debug.getinfo(1, "S").source, "^@?(.-)[^/\\]*$", "%1")) .. "demo_world.lua")

-- Number of entries of a Lua table (list items and named keys alike), or nil for something
-- that is not one (the engine asks it of mesh entries' sub-object lists and of tables
-- such as a sky's DustParticles, which must not be empty).
function length(t)
  if type(t) ~= "table" then return nil end
  local n = 0
  for _ in pairs(t) do n = n + 1 end
  return n
end

-- The keys of a global table, sorted, each followed by "^" (the engine walks the "fx"
-- table through it).
function GetGameTable(name)
  local keys = {}
  for k in pairs(_G[name] or {}) do table.insert(keys, tostring(k)) end
  table.sort(keys)
  local text = ""
  for _, k in ipairs(keys) do text = text .. k .. "^" end
  return text
end

-- The interface objects the engine talks to at start-up and every frame. The screens
-- themselves come with the interface; until then these only keep what they are told.
iProfiles = { CurProfileId = "" }
function iProfiles.Save() end

iRootMenu = { BuildVersion = "" }
iDesktop = { DebugStart = 0 }

iLoading = {}
function iLoading.Open(args) iLoading.last = args end

iConsole = { lines = {} }
function iConsole.AddLine(line) table.insert(iConsole.lines, line) end
function iConsole.Clear() iConsole.lines = {} end
function iConsole.MoveDownText() end
function iConsole.MoveUpText() end
function iConsole.MoveEndText() end
function iConsole.MoveHomeText() end

iDebug = {}
function iDebug.SetVisible(flag) iDebug.visible = flag end

function log(value) print(value) end

-- The demo objects are world objects: their render and physics units come with their
-- "onCreated"; the demo scene then moves them where its table says, and demo_flight flies
-- the fleet.
function demo_scene_Create()
  if type(demo_scene) ~= "table" then return end
  for _, ship in ipairs(demo_scene.ships or {}) do
    engine_AddVar("obj", ship.name, "TGameObject")
    engine_SetVar("obj." .. ship.name .. ".spacemodel", ship.model or demo_scene.mesh)
    demo_world_Template(ship)
  end
end

-- F9 starts a frame capture and stops it again.
captureOn = false
function capture_Toggle()
  if captureOn then engine_Tesk2() else engine_Tesk1() end
  captureOn = not captureOn
end

function capture_HotKey()
  engine_Desktop("insert", "CaptureHotKey", "desktop", "", "THotKeyNode")
  engine_Desktop("update", "CaptureHotKey", "HOTKEY", "F9", "ONKEYDOWN", "capture_Toggle()")
end

-- C switches the player ship's cockpit view on and off.
function cockpit_Toggle()
  if engine_GetVar("player.isCockpitMode") == "1" then
    engine_Execute("player", "cockpitOff")
  else
    engine_Execute("player", "cockpitOn")
  end
end

function cockpit_HotKey()
  engine_Desktop("insert", "CockpitHotKey", "desktop", "", "THotKeyNode")
  engine_Desktop("update", "CockpitHotKey", "HOTKEY", "C", "ONKEYDOWN", "cockpit_Toggle()")
end

function beh_Init()
  -- The effect templates first: what the world places may carry effects.
  engine_ReloadFx()
  world_Init()
  -- The demo planet system: its environment lights the scene.
  -- The scene (scene.lua) builds the planet system and its locations when it runs this start.
  if not scene_started then
    engine_CreatePlanetSystem("data/Env/demo_env.cm")
    env_Init()
    -- The system's location: a station with fog, placed at a helper of the system.
    demo_world_Init()
  end
  -- The demo fleet's model, render objects and sphere tree, loaded before it is placed.
  engine_AddMeshToCache("demo_fighter", "ShipClass")
  demo_scene_Create()
  iMenu.Build()
  labels_Init()
  capture_HotKey()
  cockpit_HotKey()
  demo_camera_Open()
end

-- The demo camera: it opens on the station, then, once the fleet's leader is placed,
-- changes view every `period` ms: the chase view behind the leader, a look over the
-- station that the mouse orbits, and a slow free flight.
demo_camera = { leader = "demo_leader", station = "demo_starbase", period = 12000, drift = 40 }
local camera_view = { mode = 0, left = 5000 }  -- the opening view first

-- The identifier of a placed object's render unit, nil while it has none.
local function body_hex(name)
  if engine_IsVar("obj." .. name) ~= 1 then return nil end
  local hex = engine_GetVar("obj." .. name .. ".hex")
  if hex == nil or hex == "" or hex == "0" then return nil end
  return hex
end

local function has_body(name)
  return body_hex(name) ~= nil
end

-- engine_CameraOnObj reads the unit from the script side's obj[name].hex.
local function camera_on(name)
  obj[name] = obj[name] or {}
  obj[name].hex = body_hex(name)
  engine_CameraOnObj(name)
end

function demo_camera_Open()
  -- The camera looks along +x: from here the station fills the middle of the view.
  engine_CameraSetPos(-520, 0, 60)
end

local demo_camera_views = {
  function()
    engine_CameraResetFreeLookMode()
    camera_on(demo_camera.leader)
    engine_SetCameraAlign("", "", "", "")
  end,
  function()
    engine_CameraResetFreeLookMode()
    camera_on(demo_camera.station)
    -- The station has no chase helper: this stops the chase view.
    engine_SetCameraAlign("", "", "", "")
  end,
  function()
    engine_CameraSetFreeLookMode()
    engine_CameraSetFreeLookModeVelocity(demo_camera.drift, 0, 0)
  end,
}

function demo_camera_Tick(ms)
  if not has_body(demo_camera.leader) or not has_body(demo_camera.station) then return end
  camera_view.left = camera_view.left - ms
  if camera_view.left > 0 then return end
  camera_view.left = demo_camera.period
  camera_view.mode = math.mod(camera_view.mode, table.getn(demo_camera_views)) + 1
  demo_camera_views[camera_view.mode]()
end

gameTime = 0
function obj_Tick(ms)
  gameTime = gameTime + ms
  demo_flight_Tick(ms)
  demo_world_Tick(ms)
  demo_camera_Tick(ms)
end

-- The demo's music theme (made at build time), looped, faded in over two seconds.
engine_Sound("VOLUME", "MUSIC", 70)
engine_Sound("LOOP", "MUSIC", "1")
engine_Sound("PLAY", "MUSIC", "data/Sounds/theme.ogg", 2000, 2000, "")
dofile((string.gsub(debug.getinfo(1, "S").source, "^@?(.-)[^/\\]*$", "%1")) .. "labels.lua")
dofile((string.gsub(debug.getinfo(1, "S").source, "^@?(.-)[^/\\]*$", "%1")) .. "demo_fire.lua")
dofile((string.gsub(debug.getinfo(1, "S").source, "^@?(.-)[^/\\]*$", "%1")) .. "ai.lua")
dofile((string.gsub(debug.getinfo(1, "S").source, "^@?(.-)[^/\\]*$", "%1")) .. "demo_raiders.lua")
dofile((string.gsub(debug.getinfo(1, "S").source, "^@?(.-)[^/\\]*$", "%1")) .. "items.lua")
dofile((string.gsub(debug.getinfo(1, "S").source, "^@?(.-)[^/\\]*$", "%1")) .. "demo_player.lua")
dofile((string.gsub(debug.getinfo(1, "S").source, "^@?(.-)[^/\\]*$", "%1")) .. "flight_keys.lua")
dofile((string.gsub(debug.getinfo(1, "S").source, "^@?(.-)[^/\\]*$", "%1")) .. "scene.lua")
dofile((string.gsub(debug.getinfo(1, "S").source, "^@?(.-)[^/\\]*$", "%1")) .. "saves.lua")
dofile((string.gsub(debug.getinfo(1, "S").source, "^@?(.-)[^/\\]*$", "%1")) .. "hud.lua")
dofile((string.gsub(debug.getinfo(1, "S").source, "^@?(.-)[^/\\]*$", "%1")) .. "hud_weapons.lua")
dofile((string.gsub(debug.getinfo(1, "S").source, "^@?(.-)[^/\\]*$", "%1")) .. "debug_keys.lua")
dofile((string.gsub(debug.getinfo(1, "S").source, "^@?(.-)[^/\\]*$", "%1")) .. "hud_lists.lua")
dofile((string.gsub(debug.getinfo(1, "S").source, "^@?(.-)[^/\\]*$", "%1")) .. "hud_radar.lua")
dofile((string.gsub(debug.getinfo(1, "S").source, "^@?(.-)[^/\\]*$", "%1")) .. "hud_system.lua")
dofile((string.gsub(debug.getinfo(1, "S").source, "^@?(.-)[^/\\]*$", "%1")) .. "hud_followers.lua")
dofile((string.gsub(debug.getinfo(1, "S").source, "^@?(.-)[^/\\]*$", "%1")) .. "hud_status.lua")
dofile((string.gsub(debug.getinfo(1, "S").source, "^@?(.-)[^/\\]*$", "%1")) .. "demo_turret.lua")
engine_IncludeDir((type(paths) == "table" and paths.data or "data/") .. "Scripts/autorun")
