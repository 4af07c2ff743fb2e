-- The in-flight screen: the marker layer "spaceAH" with its three layers (places, friends,
-- enemies), the hidden patterns the engine makes markers from, and the rocket-lock pointer.
-- The demo marks its raiders, its fleet, the starbase and the patrol points once the world
-- has placed them; T, R and Y choose the next, the nearest on screen and the attacking
-- raider. Built through the desktop command protocol after the rest of the start-up.
iHud = iHud or { marked = {} }

local function insert(name, parent, class, pattern)
  engine_Desktop("insert", name, parent, pattern or "", class)
end

local function update(name, ...)
  engine_Desktop("update", name, ...)
end

-- An invisible node that only places its children.
local function holder(name, parent, class)
  insert(name, parent, class or "TMegaButton")
  update(name, "WIDTH", 0, "HEIGHT", 0, "COLOR", "00000000", "FRAMECOLOR", "00000000")
end

-- A picture of `size` pixels centred on its parent's origin.
local function picture(name, parent, image, size, colour)
  insert(name, parent, "TMegaButton")
  update(name, "LEFT", -size / 2, "TOP", -size / 2, "WIDTH", size, "HEIGHT", size, "COLOR", "00000000",
         "FRAMECOLOR", "00000000", "IMAGE", image, "IMAGEWIDTH", size, "IMAGEHEIGHT", size,
         "IMAGECOLOR", colour, "ENABLED", 0)
end

-- A small text under the active frame.
local function caption(name, parent, top, colour)
  insert(name, parent, "TMegaButton")
  update(name, "LEFT", -40, "TOP", top, "WIDTH", 80, "HEIGHT", 14, "COLOR", "00000000",
         "FRAMECOLOR", "00000000", "FONTSIZE", 11, "TEXTWIDTH", 80, "TEXTHEIGHT", 14,
         "TEXTALIGN", "CENTER", "TEXTCOLOR", colour, "ENABLED", 0)
end

-- The four parts every marker has: frame, active frame, pointer, active pointer.
local function marker_parts(pattern, colour, frame)
  picture(pattern .. "_HF", pattern, "interface/" .. frame, 32, colour)
  engine_Desktop("update", pattern .. "_HF", "VISIBLE", 0)
  picture(pattern .. "_AF", pattern, "interface/hud_active.bmp", 64, colour)
  update(pattern .. "_AF", "VISIBLE", 0, "ALPHATIME", 300, "FONTSIZE", 12, "TEXTLEFT", 0, "TEXTWIDTH", 64,
         "TEXTHEIGHT", 14, "TEXTALIGN", "CENTER", "TEXTCOLOR", colour)
  picture(pattern .. "_HP", pattern, "interface/hud_pointer.bmp", 24, colour)
  update(pattern .. "_HP", "VISIBLE", 0)
  picture(pattern .. "_AP", pattern, "interface/hud_pointer.bmp", 32, colour)
  update(pattern .. "_AP", "VISIBLE", 0)
end

-- A marker pattern; its parts are renamed to the names the engine looks up once the
-- pattern is complete (the command protocol names nodes uniquely by the desktop).
local function pattern(name, class, colour, frame, keys)
  insert(name, "HudPatterns", class)
  -- A marker's COLOR tints its parts (given to each part here); its own plate is bare.
  update(name, "WIDTH", 1, "HEIGHT", 1, "FRAMECOLOR", "00000000", "IMAGELEFT", 64, "IMAGETOP", 64)
  if keys then update(name, unpack(keys)) end
  marker_parts(name, colour, frame)
end

function iHud.Build()
  -- The patterns stay hidden and unticked: only their copies live.
  holder("HudPatterns", "desktop")
  update("HudPatterns", "VISIBLE", 0, "TICKED", 0)
  local ranged = { "MAXDIST", 60000, "MINRADIUS", 24, "MAXRADIUS", 48 }
  pattern("TWPHelper", "TAHWaypoint", "FF60C8FF", "hud_waypoint.bmp", { "FADEDIST", 400, "MINDIST", 60 })
  pattern("TEnemyRocketHelper", "TRocketHelper", "FFFF8040", "hud_frame.bmp", ranged)
  pattern("TMineHelper", "TMineHelper", "FFFFE040", "hud_frame.bmp", ranged)
  pattern("TESHelper", "TEnemyShipHelper", "FFFF4030", "hud_frame.bmp", ranged)
  pattern("TNSHelper", "TShipHelper", "FFC0C0C0", "hud_frame.bmp", ranged)
  pattern("TFSHelper", "TShipHelper", "FF40FF70", "hud_frame.bmp", ranged)

  -- The ship kinds' extra parts, under the active frame; the enemy's "attacks" marks hang
  -- under its plain frame.
  for _, p in ipairs({ "TESHelper", "TNSHelper", "TFSHelper" }) do
    for i, part in ipairs({ "Durability", "Shield", "Armor" }) do
      caption(p .. "_" .. part, p .. "_AF", 64 + (i - 1) * 12, "FFD0D0D0")
    end
  end
  caption("TESHelper_speed", "TESHelper_AF", -30, "FFFF8060")
  caption("TESHelper_dist", "TESHelper_AF", 100, "FFFF8060")
  caption("TESHelper_lock", "TESHelper_AF", 112, "FFFFD040")
  update("TESHelper_lock", "TEXT", "LOCK")
  for i = 1, 10 do
    insert("TESHelper_tg" .. i, "TESHelper_AF", "TMegaButton")
    update("TESHelper_tg" .. i, "LEFT", 66, "TOP", (i - 1) * 6, "WIDTH", 4, "HEIGHT", 4, "COLOR", "FFFF4030",
           "FRAMECOLOR", "00000000", "ENABLED", 0)
  end
  for i, part in ipairs({ "AttackPlayerShip", "AttackFriendShip" }) do
    insert("TESHelper_" .. part, "TESHelper_HF", "TMegaButton")
    update("TESHelper_" .. part, "LEFT", 4 + (i - 1) * 8, "TOP", -8, "WIDTH", 6, "HEIGHT", 6,
           "COLOR", i == 1 and "FFFF2020" or "FFFFA020", "FRAMECOLOR", "00000000", "ENABLED", 0, "VISIBLE", 0)
  end
  caption("TNSHelper_dist", "TNSHelper_AF", 100, "FFC0C0C0")
  caption("TNSHelper_speed", "TNSHelper_AF", -30, "FFC0C0C0")
  caption("TFSHelper_dist", "TFSHelper_AF", 100, "FF40FF70")
  caption("TFSHelper_speed", "TFSHelper_AF", -30, "FF40FF70")
  caption("TFSHelper_count", "TFSHelper_HF", 18, "FF40FF70")
  caption("TWPHelper_dist", "TWPHelper_AF", 40, "FF60C8FF")
  caption("TESHelper_pdist", "TESHelper_AP", 18, "FFFF4030")
  caption("TFSHelper_pdist", "TFSHelper_AP", 18, "FF40FF70")

  -- The names the engine binds by.
  -- A middle click on a frame selects its object.
  for _, p in ipairs({ "TWPHelper", "TEnemyRocketHelper", "TMineHelper", "TESHelper", "TNSHelper", "TFSHelper" }) do
    update(p .. "_HF", "ENABLED", 1)
  end
  local names = { _HF = "HelperFrame", _AF = "ActiveFrame", _HP = "HelperPointer", _AP = "ActivePointer" }
  for _, p in ipairs({ "TWPHelper", "TEnemyRocketHelper", "TMineHelper", "TESHelper", "TNSHelper", "TFSHelper" }) do
    for suffix, name in pairs(names) do update(p .. suffix, "NAME", name) end
  end
  for _, p in ipairs({ "TESHelper", "TNSHelper", "TFSHelper" }) do
    for _, part in ipairs({ "Durability", "Shield", "Armor" }) do update(p .. "_" .. part, "NAME", part) end
  end
  for _, part in ipairs({ "AttackPlayerShip", "AttackFriendShip" }) do update("TESHelper_" .. part, "NAME", part) end
  local extra = {
    TESHelper_speed = "e_Speed", TESHelper_dist = "e_Distance", TESHelper_lock = "_RocketLock",
    TESHelper_pdist = "APE_Distance", TNSHelper_dist = "F_Distance", TNSHelper_speed = "F_Speed",
    TFSHelper_dist = "F_Distance", TFSHelper_speed = "F_Speed", TFSHelper_count = "TargetedCounter",
    TFSHelper_pdist = "APF_Distance", TWPHelper_dist = "W_Distance",
  }
  for from, to in pairs(extra) do update(from, "NAME", to) end
  for i = 1, 10 do update("TESHelper_tg" .. i, "NAME", "_tg_" .. i) end

  -- The marker layer and its three layers. They have no size of their own, so clicks pass
  -- through them to what lies below; only the markers' frames take a click.
  holder("spaceAH", "desktop", "TAHLayer")
  holder("WaypointAHLayer", "spaceAH")
  holder("FriendAHLayer", "spaceAH")
  holder("EnemyAHLayer", "spaceAH")

  -- The rocket-lock pointer: hidden until an enemy holds the aim.
  insert("RocketLockAnimPointer", "desktop", "TMovingNode")
  update("RocketLockAnimPointer", "WIDTH", 0, "HEIGHT", 0, "COLOR", "00000000", "FRAMECOLOR", "00000000",
         "SPEED", 240, "MINDIST", 2, "APPROACHDIST", 300, "ALPHATIME", 200, "VISIBLE", 0, "ENABLED", 0)
  picture("RocketLockPicture", "RocketLockAnimPointer", "interface/hud_lock.bmp", 32, "FFFFFFFF")

  -- The targeting keys.
  local keys = { { "HudKeyNext", "T", "NEXTENEMY" }, { "HudKeyNear", "R", "NEARENEMY" },
                 { "HudKeyAttacker", "Y", "ATTACKINGENEMY" } }
  for _, k in ipairs(keys) do
    insert(k[1], "desktop", "THotKeyNode")
    update(k[1], "HOTKEY", k[2], "ONKEYDOWN", "engine_Serv('TARGET', '" .. k[3] .. "')")
  end
end

-- What the demo marks, by kind: the raiders, the fleet, the starbase and the patrol points.
local function marks()
  local list = {}
  local enemies = {}
  if type(demo_raiders) == "table" then
    for _, r in ipairs(demo_raiders.raiders or {}) do
      table.insert(list, { "ENEMY", r.name })
      enemies[r.name] = true
    end
    if demo_raiders.anchor then table.insert(list, { "WAYPOINT", demo_raiders.anchor }) end
    for _, p in ipairs(demo_raiders.patrols or {}) do table.insert(list, { "WAYPOINT", p }) end
  end
  if type(demo_scene) == "table" then
    for _, ship in ipairs(demo_scene.ships or {}) do
      local own = type(demo_player) == "table" and ship.name == demo_player.name
      if not enemies[ship.name] and not own and ship.fraction ~= "enemy" then table.insert(list, { "FRIEND", ship.name }) end
    end
  end
  return list
end

-- Each object is marked once, as soon as the world has placed it; once all are, the tick
-- does nothing.
function iHud.MarkTick()
  if iHud.done then return end
  iHud.pending = iHud.pending or marks()
  local left = 0
  for _, m in ipairs(iHud.pending) do
    local path = "obj." .. m[2]
    if not iHud.marked[m[2]] then
      local body = tostring(engine_IsVar(path)) == "1" and engine_GetVar(path .. ".hex")
      if body and body ~= "" and body ~= "0" then
        iHud.marked[m[2]] = true
        engine_Serv("HELPER", "ADD", m[1], engine_GetHex(path))
      else
        left = left + 1
      end
    end
  end
  iHud.done = left == 0
end

-- The markers' frames select on a middle click through setVar.
if type(setVar) ~= "function" then
  function setVar(path, value)
    if path == "player.selected" then engine_Serv("TARGET", "SETID", value) end
  end
end

-- Built after the rest of the start-up; marking follows the world's ticks.
local hudBeforeInit = beh_Init
function beh_Init()
  if hudBeforeInit then hudBeforeInit() end
  iHud.Build()
end

local hudBeforeTick = obj_Tick
function obj_Tick(ms)
  if hudBeforeTick then hudBeforeTick(ms) end
  iHud.MarkTick()
end

-- tactical map markers: begin
-- The tactical map the menu keeps hidden shows once the intro's fly-by is over, with a
-- marker for the player, each raider, each ship of the fleet and the starbase, each added
-- as soon as the world has placed its object. The picture, offset, turn and scale are the
-- scene's minimap when there is one (its subsystem sets them again when it loads).
iHud.map = iHud.map or { image = "interface/tacticmap.bmp", dx = 0, dy = 0, angle = 0, divisor = 18,
                         icon = "", marked = {}, shown = false }

-- Marker patterns by kind: colour and whether the marker stays where it was placed.
local map_kinds = {
  PLAYER = { pattern = "MapPlayerMark", colour = "FFFFFFFF" },
  ENEMY = { pattern = "MapEnemyMark", colour = "FFFF4030" },
  FRIEND = { pattern = "MapFriendMark", colour = "FF40FF70" },
  BASE = { pattern = "MapBaseMark", colour = "FF60C8FF", static = 1, size = 10 },
}

function iHud.BuildMap()
  iHud.map.built = true
  for _, kind in pairs(map_kinds) do
    local size = kind.size or 6
    insert(kind.pattern, "HudPatterns", "TMapNode")
    update(kind.pattern, "WIDTH", size, "HEIGHT", size, "COLOR", kind.colour, "FRAMECOLOR", "00000000",
           "ENABLED", 0, "STATIC", kind.static or 0)
  end
end

-- Who is marked on the map, by kind.
local function map_marks()
  local list = {}
  local own = type(demo_player) == "table" and demo_player.name
  local station = type(demo_camera) == "table" and demo_camera.station
  local enemies = {}
  if own then table.insert(list, { "PLAYER", own }) end
  if type(demo_raiders) == "table" then
    for _, r in ipairs(demo_raiders.raiders or {}) do
      table.insert(list, { "ENEMY", r.name })
      enemies[r.name] = true
    end
  end
  if station then table.insert(list, { "BASE", station }) end
  if type(demo_scene) == "table" then
    for _, ship in ipairs(demo_scene.ships or {}) do
      if ship.name ~= own and ship.name ~= station and not enemies[ship.name] and ship.fraction ~= "enemy" then
        table.insert(list, { "FRIEND", ship.name })
      end
    end
  end
  return list
end

local function placed(name)
  local path = "obj." .. name
  if tostring(engine_IsVar(path)) ~= "1" then return false end
  local body = engine_GetVar(path .. ".hex")
  return body ~= nil and body ~= "" and body ~= "0"
end

-- The map's icon: the object's own, else none, and the marker is its coloured square (an
-- object without one would ask for a picture that does not exist).
local function give_icon(name)
  local path = "obj." .. name
  if tostring(engine_IsVar(path .. ".list_icon")) ~= "1" then
    engine_AddVar(path, "list_icon", "TGameObjectStringParam")
    engine_SetVar(path .. ".list_icon", iHud.map.icon)
  end
end

-- Shown when no cut scene plays; the list of whom to mark is made again only when the
-- scene's ship list has grown, and nothing is done once all are marked.
function iHud.MapTick()
  local m = iHud.map
  -- Nothing before the screen is built (a tick without the desktop has no map to show).
  if not m.built then return end
  if type(scene_intro) == "table" and scene_intro.running then return end
  if not m.shown then
    m.shown = true
    local mm = type(scene_demo) == "table" and scene_demo.minimap or {}
    engine_Serv("MAP", "SET", mm.image or m.image, mm.dx or m.dx, mm.dy or m.dy, mm.angle or m.angle,
                mm.scale or m.divisor)
    update("TacticMap", "VISIBLE", 1)
    update("Map", "VISIBLE", 1)
  end
  local ships = type(demo_scene) == "table" and table.getn(demo_scene.ships or {}) or 0
  if m.done and ships == m.ships then return end
  if ships ~= m.ships then
    m.ships = ships
    m.pending = map_marks()
  end
  local left = 0
  for _, mark in ipairs(m.pending) do
    local name = mark[2]
    if not m.marked[name] then
      if placed(name) then
        m.marked[name] = true
        give_icon(name)
        engine_Serv("MAP", "ADD", "MapMark_" .. name, map_kinds[mark[1]].pattern, name, 0, 0)
      else
        left = left + 1
      end
    end
  end
  m.done = left == 0
end

local hudBeforeMap = iHud.Build
function iHud.Build()
  hudBeforeMap()
  iHud.BuildMap()
end

local hudBeforeMapTick = obj_Tick
function obj_Tick(ms)
  if hudBeforeMapTick then hudBeforeMapTick(ms) end
  iHud.MapTick()
end
-- tactical map markers: end
