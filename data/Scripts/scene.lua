-- The demo mission as scene data: the subsystem "demo_system" (the demo environment with a
-- minimap) and its two locations, "intro" (a cut scene: a fly-by past a beacon, with
-- subtitles) and "outpost" (the demo's station, which takes the starbase, the raiders, the
-- fleet's waypoints and the raiders' patrol points as its own). Parts name the scene the
-- start plays; the engine calls back into the functions below while it loads the
-- subsystem and its locations. Loaded last by main.lua: the demo's own start (world, menu,
-- fleet, raiders, player), the whole chain of the files before it, runs from here, and the
-- scene builds the planet system and the locations in its stead.

scene_demo = {
  subsystem = "demo_system",
  mesh = "data/Env/demo_system.cm",
  -- The tactical map: the system's places lie within about 1,500 units of its centre, so
  -- 1/18 keeps them inside the map's 88 pixels.
  minimap = { image = "interface/tacticmap.bmp", dx = 0, dy = 0, angle = 0, scale = 18 },
  -- The intro's fly-by: recorded camera tracks (under the data folder); without them the
  -- camera drifts this long (ms) before the outpost is loaded.
  intro_tracks = "Tracks/flyby.lua",
  intro_time = 9000,
  -- Parts are listed out of order: the number decides which plays first.
  parts = {
    { id = "part_patrol", number = 2, scene = "demo_system" },
    { id = "part_arrival", number = 1, scene = "demo_system" },
  },
  locations = {
    { id = "intro", name = "Approach", mesh = "data/Locations/demo_intro.cm", isCutScene = 1, loaded = 1,
      subtitles = "intro" },
    { id = "outpost", name = "Outpost Kestrel", description = "The station and its watch",
      mesh = "data/Locations/demo_scene_outpost.cm", isNormalLocation = 1,
      -- What the location places: the starbase and the raiders (at the system's helpers
      -- of their names), the fleet's waypoints as triggers and the raiders' patrol points
      -- as anchors.
      gen = { demo_starbase = { "demo_starbase" }, demo_raider_ = { "1", "2" } },
      trigger = { demo_wp_ = { "1", "2", "3", "4" } },
      anchor = { patrol = { "1", "2", "3" } } },
  },
  -- System helpers of objects named otherwise (the fleet's waypoints).
  places = { demo_wp_1 = "wp_1", demo_wp_2 = "wp_2", demo_wp_3 = "wp_3", demo_wp_4 = "wp_4" },
  subtitles = {
    intro = { "Sector Kestrel. Long-range contact lost three hours ago.",
              "The fleet is sent to see what is left of the outpost." },
  },
  briefing = "Briefing: two raiders were seen round the starbase. #1Destroy them#0 and keep the fleet together.",
  objectives = { { id = "raiders", text = "Destroy the raiders near the starbase" },
                 { id = "fleet", text = "Keep the fleet together" } },
}

paths = paths or {}
paths.data = paths.data or "data/"
loc = loc or {}
player = player or {}

local function set(path, key, value) engine_SetVar(path .. "." .. key, tostring(value)) end
local function is_var(path) return tostring(engine_IsVar(path)) == "1" end

-- Helper names: a plain name, or a group (a plain list) whose children are names.
local function helper_list(path, entries)
  for name, children in pairs(entries or {}) do
    if table.getn(children) == 1 and children[1] == name then
      engine_AddVar(path, name, "TGameObjectStringParam")
    else
      engine_AddVar(path, name, "TBaseGameObjectList")
      for _, child in ipairs(children) do engine_AddVar(path .. "." .. name, child, "TGameObjectStringParam") end
    end
  end
end

function scene_Build()
  local sub = "scene." .. scene_demo.subsystem
  engine_AddVar("scene", scene_demo.subsystem, "TGameSubsystem")
  set(sub, "mesh", scene_demo.mesh)
  for key, value in pairs(scene_demo.minimap) do set(sub .. ".minimap", key, value) end
  for _, l in ipairs(scene_demo.locations) do
    local path = sub .. ".locations." .. l.id
    engine_AddVar(sub .. ".locations", l.id, "TGameLocation")
    for _, key in ipairs({ "name", "description", "mesh", "subtitles", "isCutScene", "isNormalLocation", "loaded" }) do
      if l[key] then set(path, key, l[key]) end
    end
    set(path, "subsystem", scene_demo.subsystem)
    helper_list(path .. ".helpers.gen", l.gen)
    helper_list(path .. ".helpers.trigger", l.trigger)
    helper_list(path .. ".helpers.anchor", l.anchor)
  end
  for _, p in ipairs(scene_demo.parts) do
    engine_AddVar("parts", p.id, "TGamePart")
    set("parts." .. p.id, "partNumber", p.number)
    set("parts." .. p.id, "sceneId", p.scene)
  end
end

-- ---------------------------------------------------------------- callbacks of the engine

-- A part's scene: its subsystem is loaded.
function loadScene(sceneId, text)
  log("scene: loading " .. tostring(sceneId))
  engine_Execute("scene." .. sceneId .. ".load")
end

function updateLocSpheres(subsystem) end
-- The subsystem's global objects: the environment's planet.
function updateGlobalHelpers(subsystem) env_Init() end
function updateLocalHelpers(subsystem, location, hex) end
function loadLocationFiles(location) log("scene: location " .. tostring(location)) end
function createGlobalObj(t) end
function addPlayerShip() end

-- The helper of a location's list is the system helper after the list's prefix.
local function helper_of(max_name)
  local name = string.gsub(max_name, "^%a+:", "")
  return scene_demo.places[name] or name
end

-- Generated objects are ships of the demo scene: the world places them with the rest
-- (those it has already, it keeps), and they carry the location's name.
function CreateObj(t)
  if type(demo_scene) ~= "table" or t.max_name == nil or string.sub(t.max_name, 1, 4) ~= "gen:" then return end
  local path = "obj." .. t.id
  if is_var(path .. ".location") then
    set(path, "location", t.location)
    return
  end
  local ship = { name = t.id, model = t.class, max_name = helper_of(t.max_name) }
  table.insert(demo_scene.ships, ship)
  engine_AddVar("obj", ship.name, "TGameObject")
  engine_SetVar(path .. ".spacemodel", ship.model)
  demo_world_Template(ship)
  set(path, "location", t.location)
end

-- Triggers (12) and anchors (13) stand at the system's helpers of their names.
function addTrigger(t)
  if t.SOClass == nil then return end
  local path = "obj." .. t.id
  if not is_var(path) then engine_AddVar("obj", t.id, "TGameTrigger") end
  set(path, "max_name", helper_of(t.max_name))
  set(path, "SOClass", t.SOClass)
  if t.location and is_var(path .. ".location") then set(path, "location", t.location) end
end

function realLoadLocation(name)
  engine_Execute("scene." .. scene_demo.subsystem .. ".locations." .. name .. ".load")
end

-- The demo has no fade: the text runs at once.
function toBlack(code, options)
  local f, err = loadstring(code)
  if f then f() else log("scene: toBlack: " .. tostring(err)) end
end

function toWideScreen() log("scene: wide screen") end

camera = camera or {}
camera.fluctuation = camera.fluctuation or function() end

-- Subtitles: the lines of the text named by the file's last part, typed one after another.
-- A location calls iSubtitles:Start(file); a video clip calls iSubtitles.Start(clip), which
-- stays the menu's.
iSubtitles = iSubtitles or {}
local subtitles = { lines = {}, left = 0, index = 0, every = 4000 }
local clip_Start, clip_Stop = iSubtitles.Start, iSubtitles.Stop
function iSubtitles.Start(first, file)
  if first ~= iSubtitles then
    if clip_Start then clip_Start(first, file) end
    return
  end
  local key = string.gsub(tostring(file), "^.*[/\\]", "")
  subtitles.lines = scene_demo.subtitles[key] or {}
  subtitles.index = 0
  subtitles.left = 0
end
function iSubtitles.Stop()
  subtitles.lines = {}
  if clip_Stop then clip_Stop() end
end
local function subtitles_Tick(ms)
  if subtitles.index >= table.getn(subtitles.lines) then return end
  subtitles.left = subtitles.left - ms
  if subtitles.left > 0 then return end
  subtitles.index = subtitles.index + 1
  subtitles.left = subtitles.every
  engine_Desktop("update", "sceneSubtitle", "TEXT", subtitles.lines[subtitles.index])
  engine_Desktop("sceneSubtitle::SHOW")
end

-- Objectives have no mission list on the HUD yet: a label lists them.
local objectives = { order = {}, text = {} }
local function show_objectives()
  local lines = {}
  for _, id in ipairs(objectives.order) do
    if objectives.text[id] then table.insert(lines, "- " .. objectives.text[id]) end
  end
  engine_Desktop("update", "sceneObjectives", "TEXT", table.concat(lines, "#R"))
end
function AddObjectiveReal(id, text)
  if not objectives.text[id] then table.insert(objectives.order, id) end
  objectives.text[id] = text
  log("objective: " .. text)
  show_objectives()
end
function DoneObjectiveReal(id)
  log("objective done: " .. tostring(objectives.text[id]))
  objectives.text[id] = nil
  show_objectives()
end
function FailedObjectiveReal(id)
  log("objective failed: " .. tostring(objectives.text[id]))
  objectives.text[id] = nil
  show_objectives()
end
function ClearObjectivesReal()
  objectives = { order = {}, text = {} }
  show_objectives()
end

-- ---------------------------------------------------------------- the desktop

local function node(name, class, ...)
  engine_Desktop("insert", name, "desktop", "", class)
  engine_Desktop("update", name, ...)
end

local function scene_Desktop()
  local text = { "FONTSIZE", 18, "TEXTSTYLE", "OUTLINE", "TEXTALIGN", "CENTER", "TEXTCOLOR", "FFE8F0FF",
                 "SHADOWCOLOR", "FF102040" }
  node("sceneSubtitle", "TTypeNode", "VISIBLE", 0, "TEXTLEFT", 112, "TEXTTOP", 660, "TEXTWIDTH", 800,
       "TEXTHEIGHT", 30, "FADEINTIME", 300, "SHOWTIME", 3200, "FADEOUTTIME", 300, "TYPETIME", 40, unpack(text))
  node("sceneCaption", "TTitleNode", "VISIBLE", 0, "TEXTLEFT", 112, "TEXTTOP", 44, "TEXTWIDTH", 800,
       "TEXTHEIGHT", 40, "FONTSIZE", 30, "TEXTSTYLE", "OUTLINE", "TEXTALIGN", "CENTER", "TEXTCOLOR", "FFFFE8A0",
       "SHADOWCOLOR", "FFB04010", "ACTIVATIONTIME", 500, "FADEINTIME", 800, "SHOWTIME", 4000, "FADEOUTTIME", 1200)
  node("sceneBriefing", "TTypeNode", "VISIBLE", 0, "TEXTLEFT", 112, "TEXTTOP", 700, "TEXTWIDTH", 800,
       "TEXTHEIGHT", 24, "ACTIVATIONTIME", 1500, "FADEINTIME", 300, "SHOWTIME", 9000, "FADEOUTTIME", 800,
       "TYPETIME", 45, "FONTSIZE", 15, "TEXTSTYLE", "SHADOW", "TEXTCOLOR", "FFC8D0E0", "SHADOWCOLOR", "C0000000")
  node("sceneObjectives", "TLabelNode", "TEXTLEFT", 12, "TEXTTOP", 12, "TEXTWIDTH", 400, "TEXTHEIGHT", 60,
       "FONTSIZE", 14, "TEXTSTYLE", "SHADOW", "TEXTCOLOR", "FFE0E8A0", "SHADOWCOLOR", "C0000000")
  node("sceneFragLabel", "TLabelNode", "TEXTLEFT", 880, "TEXTTOP", 12, "TEXTWIDTH", 80, "TEXTHEIGHT", 20,
       "FONTSIZE", 14, "TEXTSTYLE", "SHADOW", "TEXTCOLOR", "FFC8D0E0", "TEXT", "Kills")
  node("sceneFrags", "TFragCounterNode", "TEXTLEFT", 960, "TEXTTOP", 12, "TEXTWIDTH", 50, "TEXTHEIGHT", 20,
       "FONTSIZE", 14, "TEXTSTYLE", "SHADOW", "TEXTCOLOR", "FFFFE8A0")
end

-- ---------------------------------------------------------------- locations

local intro = { running = false, left = 0, leader = nil, tracks = false }
-- The hud shows its map only once the fly-by is over.
scene_intro = intro

local function end_intro()
  intro.running = false
  if intro.tracks then
    intro.tracks = false
    engine_SetVar("cameraPlayer.callback.event", "")
    camera.callback = intro.callback
  end
  if type(demo_camera) == "table" and intro.leader then demo_camera.leader = intro.leader end
  engine_CameraResetFreeLookMode()
  local locations = "scene." .. scene_demo.subsystem .. ".locations."
  engine_Execute(locations .. "intro.unload")
  engine_Execute(locations .. "outpost.beginLoad")
end

-- A loaded save's locations. A save of the fly-by loaded once the outpost is up keeps the
-- outpost: the fly-by only leads there, and the outpost's ships are the world's, which it
-- does not build again. A save that leaves the intro out ends a running fly-by where it
-- is: the save's own locations follow, not the outpost the fly-by would start.
function scene_SavedSceneHook(subsystem, wanted)
  if type(wanted) ~= "table" then return end
  local outpost = "scene." .. scene_demo.subsystem .. ".locations.outpost.loaded"
  if wanted.intro and not wanted.outpost and tostring(engine_GetVar(outpost)) == "1" then
    wanted.intro = nil
    wanted.outpost = true
  end
  if not intro.running or wanted.intro then return end
  intro.running = false
  if intro.tracks then
    intro.tracks = false
    engine_SetVar("cameraPlayer.callback.event", "")
    engine_Execute("cameraPlayer", "stop")
    camera.callback = intro.callback
  end
  if type(demo_camera) == "table" and intro.leader then demo_camera.leader = intro.leader end
  engine_CameraResetFreeLookMode()
end

-- Whether the camera player holds any track.
local function has_tracks()
  local list = engine_GetTable("cameraPlayer.tracks")
  return type(list) == "string" and string.find(list, "[[", 1, true) ~= nil
end

function loc.intro_npc() end
-- The fly-by: the recorded tracks of data/Tracks/flyby.lua, flown as one path past the
-- beacon; their end (camera.callback) starts the flight. Without them the camera drifts
-- past the beacon for intro_time ms instead. The demo's camera waits for the end.
function loc.intro_startscript()
  if type(demo_camera) == "table" then
    intro.leader = demo_camera.leader
    demo_camera.leader = "scene_intro_running"
  end
  intro.running = true
  engine_Execute("cameraPlayer", "load", paths.data .. scene_demo.intro_tracks)
  if has_tracks() then
    intro.tracks = true
    intro.callback = camera.callback
    -- Called from inside the camera's step: the locations change at the next tick.
    camera.callback = function() intro.left = 0 end
    engine_SetVar("cameraPlayer.callback.event", "camera.callback()")
    engine_Execute("cameraPlayer", "play")
    -- Should the end never come, the outpost is loaded all the same.
    intro.left = scene_demo.intro_time * 3
    return
  end
  engine_CameraSetPos(-1000, -760, 210)
  engine_CameraSetFreeLookMode()
  engine_CameraSetFreeLookModeVelocity(45, 0, 0)
  intro.left = scene_demo.intro_time
end

function loc.outpost_npc() end

function loc.outpost_startscript()
  local l = "scene." .. scene_demo.subsystem .. ".locations.outpost"
  engine_Desktop("update", "sceneCaption", "TEXT", engine_GetVar(l .. ".name"))
  engine_Desktop("sceneCaption::SHOW")
  engine_Desktop("update", "sceneBriefing", "TEXT", scene_demo.briefing)
  engine_Desktop("sceneBriefing::SHOW")
  for _, o in ipairs(scene_demo.objectives) do engine_Execute("player.objectives", "add", o.id, o.text) end
end

-- The start: the scene tree, the first part by number (its scene is the subsystem, whose
-- load builds the planet system), then the demo's own start in the system.
local scene_start = beh_Init
scene_started = false
function beh_Init()
  scene_started = true
  scene_Build()
  scene_Desktop()
  local first = engine_Execute("parts", "getNextPartId")
  log("scene: first part " .. tostring(first))
  engine_Execute("parts", "loadPart", first)
  scene_start()
end

local scene_base_Tick = obj_Tick
function obj_Tick(ms)
  scene_base_Tick(ms)
  subtitles_Tick(ms)
  if intro.running then
    intro.left = intro.left - ms
    if intro.left <= 0 then end_intro() end
  end
end
