-- The in-flight screen's lists, clocks and noise. On the left, stacked upwards above the
-- clocks' corner: the raiders, the fleet and the places to fly to (U selects the next of
-- these); at the top, in the middle, the mission's objectives, each flashing while its
-- indicator is lit. The mission clock "GameTimer" counts the mission's time down once the
-- fly-by is over; "CountdownTimer" waits hidden for a script to start it. Faint noise
-- flickers in the view under the tactical map and flares up when a raider is destroyed.
iHud.lists = iHud.lists or { rows = {}, placed = {}, gone = {} }

local function insert(name, parent, class, pattern)
  engine_Desktop("insert", name, parent, pattern or "", class)
end

local function update(name, ...)
  engine_Desktop("update", name, ...)
end

local function is_var(path) return tostring(engine_IsVar(path)) == "1" end

-- A list row pattern: a strip 200 wide and 16 high, a small flashing square, the
-- object's name and a thin bar that follows the object.
local function row_pattern(name, kind, colour)
  insert(name, "HudPatterns", "TMegaButton")
  update(name, "WIDTH", 200, "HEIGHT", 16, "COLOR", "00000000", "FRAMECOLOR", "00000000", "IMAGEWIDTH", 200,
         "IMAGEHEIGHT", 16, "IMAGECOLOR", "FFFFFFFF", "ENABLED", 0)
  insert(name .. "_flash", name, "TMegaButton")
  update(name .. "_flash", "LEFT", 6, "TOP", 4, "WIDTH", 8, "HEIGHT", 8, "COLOR", colour, "FRAMECOLOR", "00000000",
         "FLASHFREQUENCY", 150, "FLASHTIME", 2000, "TOGGLEONCOLOR", "FFFFFFFF", "TOGGLEOFFCOLOR", colour, "ENABLED", 0)
  insert(name .. "_text", name, "TMegaButton")
  update(name .. "_text", "LEFT", 20, "TOP", 1, "WIDTH", 140, "HEIGHT", 14, "COLOR", "00000000",
         "FRAMECOLOR", "00000000", "FONTSIZE", 11, "TEXTWIDTH", 140, "TEXTHEIGHT", 14, "TEXTCOLOR", colour, "ENABLED", 0)
  insert(name .. "_bar", name, "TMegaButton")
  update(name .. "_bar", "LEFT", 164, "TOP", 6, "WIDTH", 30, "HEIGHT", 4, "COLOR", colour, "FRAMECOLOR", "00000000",
         "ENABLED", 0)
  -- The names the lists look for under a row.
  update(name .. "_flash", "NAME", kind .. "FlashPanel")
  update(name .. "_text", "NAME", kind .. "TextPanel")
  update(name .. "_bar", "NAME", kind == "Enemy" and "EnemyDurabilityBar" or kind .. "ComplexBar")
end

local function object_list(name, class, pattern, foot, distance)
  insert(name, "desktop", class)
  update(name, "LEFT", 15, "WIDTH", 200, "HEIGHT", 0, "COLOR", "00000000", "FRAMECOLOR", "00000000", "VISIBLE", 0,
         "ENABLED", 0, "CHILDPATTERN", pattern, "PREFIX", name .. "_", "BODYIMAGE", "interface/hud_list_row.bmp",
         "FOOTIMAGE", "interface/hud_list_foot.bmp", "FOOTIMAGEHEIGHT", 16, "FOOTCONTROL", foot,
         "FOOTDISTANCE", distance, "ADDTIME", 2000)
end

function iHud.BuildLists()
  -- What the lists stand on: an invisible line just above the clocks' corner.
  insert("HudListFoot", "desktop", "TMegaButton")
  update("HudListFoot", "LEFT", 15, "TOP", 376, "WIDTH", 0, "HEIGHT", 0, "COLOR", "00000000",
         "FRAMECOLOR", "00000000", "ENABLED", 0)
  row_pattern("HudEnemyRow", "Enemy", "FFFF4030")
  row_pattern("HudFriendRow", "Friend", "FF40FF70")
  row_pattern("HudTargetRow", "Target", "FF60C8FF")
  insert("HudTargetRow_icon", "TargetFlashPanel", "TMegaButton")
  update("HudTargetRow_icon", "LEFT", -2, "TOP", -2, "WIDTH", 12, "HEIGHT", 12, "COLOR", "00000000",
         "FRAMECOLOR", "00000000", "IMAGEWIDTH", 12, "IMAGEHEIGHT", 12, "ENABLED", 0, "NAME", "TargetIcon")

  object_list("EnemyList", "TEnemyList", "HudEnemyRow", "HudListFoot", 0)
  object_list("FriendList", "TFriendList", "HudFriendRow", "EnemyList", 6)
  object_list("TargetList", "TTargetList", "HudTargetRow", "FriendList", 6)
  update("TargetList", "ICONCOLOR", "FF60C8FF")
  update("EnemyList", "HEADCONTROL", "FriendList")
  update("FriendList", "HEADCONTROL", "TargetList")

  -- The objectives, from the top middle downwards.
  insert("HudMissionRow", "HudPatterns", "TMegaButton")
  update("HudMissionRow", "WIDTH", 300, "HEIGHT", 14, "COLOR", "00000000", "FRAMECOLOR", "00000000",
         "IMAGEWIDTH", 300, "IMAGEHEIGHT", 14, "IMAGECOLOR", "C0FFFFFF", "FONTSIZE", 12, "TEXTLEFT", 8,
         "TEXTWIDTH", 292, "TEXTHEIGHT", 40, "TEXTCOLOR", "FFFFE080", "FLASHFREQUENCY", 200,
         "TOGGLEONTEXTCOLOR", "FFFFFFFF", "TOGGLEOFFTEXTCOLOR", "FFFFE080", "ENABLED", 0)
  insert("MissionList", "desktop", "TMissionList")
  update("MissionList", "LEFT", 362, "TOP", 40, "WIDTH", 300, "HEIGHT", 0, "COLOR", "00000000",
         "FRAMECOLOR", "00000000", "VISIBLE", 0, "ENABLED", 0, "CHILDPATTERN", "HudMissionRow", "PREFIX", "mission_",
         "BODYIMAGE", "interface/hud_list_row.bmp", "FOOTIMAGE", "interface/hud_list_foot.bmp",
         "FOOTIMAGEHEIGHT", 14, "ADDTIME", 3000, "COMPLETETIME", 4000, "ADD_MSGID", "itNewMission",
         "COMPLETE_MSGID", "itMissionComplete", "FAILED_MSGID", "itMissionFailed")

  -- The clocks: both stand at (15, 400) while they run; the mission clock counts down.
  for _, clock in ipairs({ "CountdownTimer", "GameTimer" }) do
    insert(clock, "desktop", "TGameTimer")
    update(clock, "WIDTH", 120, "HEIGHT", 20, "COLOR", "00000000", "FRAMECOLOR", "00000000", "FONTSIZE", 16,
           "TEXTWIDTH", 120, "TEXTHEIGHT", 20, "TEXTCOLOR", "FFFFD040", "VISIBLE", 0, "ENABLED", 0)
  end
  update("GameTimer", "COUNTDOWN", 1)

  -- The noise over the target panel's view: four speckle pictures in turn.
  insert("HudNoise", "desktop", "TNoiseGenerator")
  update("HudNoise", "LEFT", 822, "TOP", 232, "WIDTH", 180, "HEIGHT", 120, "ENABLED", 0, "BASICNOISELEVEL", 8,
         "SPLASHTIME", 900)
  for i = 0, 3 do
    local name = "HudNoise_" .. i
    insert(name, "HudNoise", "TMegaButton")
    update(name, "WIDTH", 180, "HEIGHT", 120, "COLOR", "00000000", "FRAMECOLOR", "00000000",
           "IMAGE", "interface/hud_noise_" .. i .. ".bmp", "IMAGEWIDTH", 180, "IMAGEHEIGHT", 120,
           "IMAGECOLOR", "FFFFFFFF", "IMAGEALPHA", 8, "ENABLED", 0)
  end
  update("HudNoise", "NOISELEVEL", 8)

  insert("HudKeyNextTarget", "desktop", "THotKeyNode")
  update("HudKeyNextTarget", "HOTKEY", "U", "ONKEYDOWN", "engine_Desktop('TargetList::SELECTNEXT')")
  iHud.lists.built = true
end

-- Who goes on which list: the raiders' side, the fleet, and the places to fly to.
local function list_entries()
  local list = {}
  local enemies = {}
  if type(demo_raiders) == "table" then
    for _, r in ipairs(demo_raiders.raiders or {}) do
      table.insert(list, { "EnemyList", r.name })
      enemies[r.name] = true
    end
    if demo_raiders.support then
      table.insert(list, { "EnemyList", demo_raiders.support.name })
      enemies[demo_raiders.support.name] = true
    end
  end
  local own = type(demo_player) == "table" and demo_player.name
  if type(demo_scene) == "table" then
    for _, ship in ipairs(demo_scene.ships or {}) do
      if ship.class == 2 and ship.name ~= own and not enemies[ship.name] and ship.fraction ~= "enemy" then
        table.insert(list, { "FriendList", ship.name })
      end
    end
  end
  if type(demo_raiders) == "table" and demo_raiders.anchor then table.insert(list, { "TargetList", demo_raiders.anchor }) end
  for i = 1, 4 do table.insert(list, { "TargetList", "demo_wp_" .. i }) end
  return list
end

local function placed(name)
  local path = "obj." .. name
  if not is_var(path) then return false end
  local body = engine_GetVar(path .. ".hex")
  return body ~= nil and body ~= "" and body ~= "0"
end

-- The name a row shows: the object's own, else its name without the demo's prefix.
local function give_name(name)
  local path = "obj." .. name
  if not is_var(path .. ".name") then engine_AddVar(path, "name", "TGameObjectStringParam") end
  local shown = engine_GetVar(path .. ".name")
  if shown == nil or shown == "" then
    engine_SetVar(path .. ".name", (string.gsub(string.gsub(name, "^demo_", ""), "_", " ")))
  end
end

local objectives = {
  { id = "raiders", text = "Destroy the raiders near the starbase" },
  { id = "fleet", text = "Keep the fleet together" },
}

-- Whether the raider, once placed, has been destroyed or has left the world.
local function destroyed(name)
  local path = "obj." .. name
  if not is_var(path) then return true end
  return is_var(path .. ".isDestroyed") and tostring(engine_GetVar(path .. ".isDestroyed")) == "1"
end

function iHud.ListsTick()
  local l = iHud.lists
  if not l.built then return end
  if type(scene_intro) == "table" and scene_intro.running then return end
  -- The mission starts: its objectives and its clock.
  if not l.started then
    l.started = true
    for _, o in ipairs(objectives) do
      update("MissionList", "MISSIONTEXT", o.text)
      update("MissionList", "ADD", o.id)
    end
    engine_Serv("MISSIONTIMER", "SET", 600)
  end
  if not l.done then
    l.pending = l.pending or list_entries()
    local left = 0
    for _, e in ipairs(l.pending) do
      local key = e[1] .. ":" .. e[2]
      if not l.rows[key] then
        if placed(e[2]) then
          l.rows[key] = true
          give_name(e[2])
          update(e[1], "ADD", e[2])
        else
          left = left + 1
        end
      end
    end
    l.done = left == 0
  end
  -- A raider destroyed: the first objective is met, and the noise flares up.
  if type(demo_raiders) == "table" then
    for _, r in ipairs(demo_raiders.raiders or {}) do
      if not l.placed[r.name] and placed(r.name) then l.placed[r.name] = true end
      if l.placed[r.name] and not l.gone[r.name] and destroyed(r.name) then
        l.gone[r.name] = true
        update("HudNoise", "NOISELEVEL", 60)
        engine_Desktop("HudNoise::SPLASH")
        if not l.completed then
          l.completed = true
          update("MissionList", "MISSIONCOMPLETE", "raiders")
        end
      end
    end
  end
end

local hudBeforeLists = iHud.Build
function iHud.Build()
  hudBeforeLists()
  iHud.BuildLists()
end

local hudBeforeListsTick = obj_Tick
function obj_Tick(ms)
  if hudBeforeListsTick then hudBeforeListsTick(ms) end
  iHud.ListsTick()
end
