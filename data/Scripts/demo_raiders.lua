-- Two raiders of the enemy side keep watch round the starbase: they patrol three points
-- near it and go for the fleet's ships when these pass within their anchor range. Their
-- AI model (ai.fighter, ai.lua) makes every decision; each sequence it queues is logged
-- with its id.

demo_raiders = {
  model = "fighter",
  anchor = "demo_starbase",
  -- Ships of the other side within this distance of the starbase's centre are fair game; a
  -- raider further out than this heads back.
  anchor_range = 700,
  raiders = {
    { name = "demo_raider_1", at = { 250, 250, 100 }, max_name = "raider_1" },
    { name = "demo_raider_2", at = { -300, 150, 110 }, max_name = "raider_2" },
  },
  -- The patrol points: triggers at the system's helpers of the same names. The model
  -- visits them by the number after the sixth character.
  patrols = { "patrol1", "patrol2", "patrol3" },
}

local raiders = { armed = {}, last = {} }

local function path_of(name) return "obj." .. name end

local function is_var(path) return tostring(engine_IsVar(path)) == "1" end

-- A placed object has its render unit.
local function placed(name)
  return is_var(path_of(name)) and engine_GetVar(path_of(name) .. ".hex") ~= "0"
end

-- The raiders are ships of the demo scene: the world places them with the rest.
if type(demo_scene) == "table" and type(demo_scene.ships) == "table" then
  local listed = {}
  for _, ship in ipairs(demo_scene.ships) do listed[ship.name] = true end
  for _, r in ipairs(demo_raiders.raiders) do
    if not listed[r.name] then
      table.insert(demo_scene.ships, { name = r.name, at = r.at, max_name = r.max_name, class = 2, fraction = "enemy" })
    end
  end
end

-- The patrol points, as triggers of SOClass 13 (the anchors and patrol points the models
-- look for); the raiders are armed once they are placed.
function demo_raiders_Init()
  raiders.armed = {}
  raiders.last = {}
  for _, name in ipairs(demo_raiders.patrols) do
    if not is_var(path_of(name)) then
      engine_AddVar("obj", name, "TGameTrigger")
      engine_SetVar(path_of(name) .. ".max_name", name)
      engine_SetVar(path_of(name) .. ".SOClass", "13")
    end
  end
end

local function raider_named(object)
  for _, r in ipairs(demo_raiders.raiders) do
    if path_of(r.name) == object then return r.name end
  end
  return nil
end

-- Called after each decision of a raider's model: the sequence it queued, once.
function demo_raiders_Decided(name)
  local tasks = path_of(name) .. ".tasks"
  if not is_var(tasks) then return end
  local running = engine_GetVar(tasks .. ".curTask")
  if running == nil or running == "" or running == raiders.last[name] then return end
  local id = tasks .. "." .. running .. ".sequenceId"
  if not is_var(id) then return end
  raiders.last[name] = running
  log("demo raiders: " .. name .. " " .. engine_GetVar(id))
end

-- The events whose decisions queue a sequence.
local deciding_events = {
  "onScan", "onShutdown", "onOutFromCurAnchor", "onInToCurAnchor", "onLargeAttackDistance", "onNormalAttackDistance",
  "onSmallAttackDistance",
}

-- A raider's new model reports its decisions before it makes its first one.
local demo_raiders_base_setAi = setAi
function setAi(object, model)
  local name = raider_named(object)
  if name then
    for _, event in ipairs(deciding_events) do
      local path = object .. ".ai." .. event
      if is_var(path) then engine_SetVar(path, "demo_raiders_Decided(" .. string.format("%q", name) .. ")") end
    end
  end
  demo_raiders_base_setAi(object, model)
end

-- Once a raider and the starbase are placed: its anchor, then its model (the new model
-- keeps the anchor and starts at once).
local function arm(name)
  raiders.armed[name] = true
  local ai = path_of(name) .. ".ai"
  engine_SetVar(ai .. ".curAnchor", engine_GetHex(path_of(demo_raiders.anchor)))
  engine_SetVar(ai .. ".maxAnchorRange", tostring(demo_raiders.anchor_range))
  engine_SetVar(path_of(name) .. ".ai_model", demo_raiders.model)
  -- Their guns: the AI's shooting uses the first fire group, which these fill.
  if type(demo_mount_guns) == "function" then demo_mount_guns(path_of(name), name, "raider_cannon") end
  -- Its equipment (items.lua): a mine layer and a repair pack.
  if type(demo_equipment_FitRaider) == "function" then demo_equipment_FitRaider(path_of(name), name) end
end

function demo_raiders_Tick(ms)
  if not placed(demo_raiders.anchor) then return end
  for _, r in ipairs(demo_raiders.raiders) do
    if not raiders.armed[r.name] and placed(r.name) then arm(r.name) end
    if raiders.armed[r.name] and is_var(path_of(r.name)) and type(demo_equipment_RaiderTick) == "function" then
      demo_equipment_RaiderTick(path_of(r.name), r.name)
    end
  end
end

local demo_raiders_base_beh_Init = beh_Init
function beh_Init()
  demo_raiders_base_beh_Init()
  demo_raiders_Init()
end

local demo_raiders_base_Tick = obj_Tick
function obj_Tick(ms)
  demo_raiders_base_Tick(ms)
  demo_raiders_Tick(ms)
end

-- A repair ship of the raiders' side keeps by the starbase and tends the raider that most
-- needs it (its model, ai.regen, chooses); with no raider left round it, it blows itself up.
demo_raiders.support = { name = "demo_raider_medic", at = { -150, 320, 120 }, max_name = "raider_2", model = "regen" }

if type(demo_scene) == "table" and type(demo_scene.ships) == "table" then
  local s = demo_raiders.support
  local listed = false
  for _, ship in ipairs(demo_scene.ships) do
    if ship.name == s.name then listed = true end
  end
  if not listed then
    table.insert(demo_scene.ships, { name = s.name, at = s.at, max_name = s.max_name, class = 2, fraction = "enemy" })
  end
end

local demo_raiders_base_support_Tick = demo_raiders_Tick
function demo_raiders_Tick(ms)
  demo_raiders_base_support_Tick(ms)
  local s = demo_raiders.support
  if raiders.armed[s.name] or not placed(demo_raiders.anchor) or not placed(s.name) then return end
  raiders.armed[s.name] = true
  local ai = path_of(s.name) .. ".ai"
  engine_SetVar(ai .. ".curAnchor", engine_GetHex(path_of(demo_raiders.anchor)))
  engine_SetVar(ai .. ".maxAnchorRange", tostring(demo_raiders.anchor_range))
  engine_SetVar(path_of(s.name) .. ".ai_model", s.model)
end

-- The demo's ships take their models' damage effects (world.lua) when they are built.
local demo_raiders_base_Template = demo_world_Template
function demo_world_Template(ship)
  demo_raiders_base_Template(ship)
  if type(world_TakeDamageFx) == "function" and type(demo_scene) == "table" then
    world_TakeDamageFx("obj." .. ship.name, ship.model or demo_scene.mesh)
  end
end

-- raiders' choice by the attack score: begin
-- Every two seconds each armed raider weighs the ships of the other side within its
-- anchor range with the engine's attack score (hostility, what its sensors make of the
-- target, less for distance) and names the best as the enemy its model takes at its next
-- look round. The score asks the game's functions below; a content set that brings its
-- own keeps them.
demo_raiders.score = { every = 2000, loyalty = 10, sensibility = 60, invisibility = 0, left = 0 }

local function scene_ship(name)
  for _, ship in ipairs(type(demo_scene) == "table" and demo_scene.ships or {}) do
    if ship.name == name then return ship end
  end
  return nil
end

if type(getAlParam) ~= "function" then
  function getAlParam(name, key)
    if key == "loyalty" then return scene_ship(name) and demo_raiders.score.loyalty or 100 end
    return ""
  end
end
if type(getShipFraction) ~= "function" then
  function getShipFraction(name)
    local ship = scene_ship(name)
    return ship and ship.fraction or "neutral"
  end
end
if type(getShipFractRep) ~= "function" then
  -- The attitude of the ship's side toward the fraction (world.lua sets them).
  function getShipFractRep(name, fraction)
    local path = "fractions." .. getShipFraction(name) .. ".attitudes." .. tostring(fraction)
    if not is_var(path) then return 100 end
    return tonumber(engine_GetVar(path)) or 100
  end
end
if type(getRoundShipParamVar) ~= "function" then
  function getRoundShipParamVar(name, param, kind)
    return demo_raiders.score[param] or 0
  end
end

local function hex_of(name) return engine_GetVar(path_of(name) .. ".hex") end

-- Ships of another side within the anchor range: those the raiders may go for at all.
local function in_reach(ship, side)
  if ship.class ~= 2 or ship.fraction == nil or ship.fraction == side or not placed(ship.name) then return false end
  local range = engine_GetHelperRange(hex_of(demo_raiders.anchor), hex_of(ship.name))
  return type(range) == "number" and range <= demo_raiders.anchor_range
end

local function choose_targets()
  for _, r in ipairs(demo_raiders.raiders) do
    local ai = path_of(r.name) .. ".ai"
    if placed(r.name) and is_var(ai .. ".attackEnemy") then
      local side = getShipFraction(r.name)
      local best, bestScore = nil, 0
      for _, ship in ipairs(demo_scene.ships) do
        if in_reach(ship, side) then
          local range = engine_GetHelperRange(hex_of(r.name), hex_of(ship.name))
          local score = engine_AttackActuality(r.name, ship.name, tonumber(range) or 0)
          if type(score) == "number" and score > bestScore then best, bestScore = ship.name, score end
        end
      end
      if best then engine_SetVar(ai .. ".attackEnemy", engine_GetHex(path_of(best))) end
    end
  end
end

local demo_raiders_base_score_Tick = demo_raiders_Tick
function demo_raiders_Tick(ms)
  demo_raiders_base_score_Tick(ms)
  local s = demo_raiders.score
  s.left = s.left - ms
  if s.left > 0 or type(demo_scene) ~= "table" or not placed(demo_raiders.anchor) then return end
  s.left = s.every
  choose_targets()
end
-- raiders' choice by the attack score: end

-- mission ending: begin
-- With every raider destroyed the mission is won: its objectives are done, the caption
-- says so, and the flight goes on (F5 saves it).
demo_mission = { complete = false, caption = "Mission complete", objectives = { "raiders", "fleet" } }

local function all_raiders_gone()
  for _, r in ipairs(demo_raiders.raiders) do
    local path = path_of(r.name)
    if is_var(path) and tostring(engine_GetVar(path .. ".isDestroyed")) ~= "1" then return false end
  end
  return true
end

function demo_mission_Tick()
  -- Only once the raiders were there to fight: before the outpost is up there are none.
  if demo_mission.complete then return end
  for _, r in ipairs(demo_raiders.raiders) do
    if raiders.armed[r.name] then demo_mission.started = true end
  end
  if not demo_mission.started or not all_raiders_gone() then return end
  demo_mission.complete = true
  for _, id in ipairs(demo_mission.objectives) do
    if is_var("player.objectives." .. id) then engine_Execute("player.objectives", "done", id) end
  end
  engine_Desktop("update", "sceneCaption", "TEXT", demo_mission.caption)
  engine_Desktop("sceneCaption::SHOW")
  log("demo mission: complete")
end

local demo_raiders_base_mission_Tick = demo_raiders_Tick
function demo_raiders_Tick(ms)
  demo_raiders_base_mission_Tick(ms)
  demo_mission_Tick()
end
-- mission ending: end

-- raiders re-armed after a load: begin
-- A loaded save brings back the player's items and empties the rest of "items": the
-- raiders, which the world keeps, would fly on unarmed, and a slot whose item was being
-- linked at that moment would name one that is gone. Each armed raider gets its guns, its
-- equipment and (when it had one) its launcher again before the load ends, its shield,
-- armour and hull kept as they were.
local function rearm(name)
  local path = path_of(name)
  local kept = {}
  for _, part in ipairs({ "shield", "armor", "durability" }) do
    kept[part] = engine_GetVar(path .. ".param." .. part .. ".cur")
  end
  if type(demo_mount_guns) == "function" then demo_mount_guns(path, name, "raider_cannon") end
  if type(demo_equipment_FitRaider) == "function" then demo_equipment_FitRaider(path, name) end
  if is_var(path .. ".slots.gun03") and type(demo_mount_launcher) == "function" then demo_mount_launcher(path, name) end
  for part, value in pairs(kept) do engine_SetVar(path .. ".param." .. part .. ".cur", value) end
end

-- Called by saves.lua at the end of a load.
function demo_raiders_Rearm()
  for _, r in ipairs(demo_raiders.raiders) do
    local path = path_of(r.name)
    if raiders.armed[r.name] and is_var(path) and tostring(engine_GetVar(path .. ".isDestroyed")) ~= "1" then
      local ok, err = pcall(rearm, r.name)
      if not ok then log("demo raiders: " .. tostring(err)) end
    end
  end
end
-- raiders re-armed after a load: end
