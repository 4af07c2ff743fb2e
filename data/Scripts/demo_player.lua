-- The player's own fighter: placed near the fleet's start, bound as the player's ship once
-- the world has placed it, armed with the twin guns and fitted with a cockpit (C toggles
-- the cockpit view), with the raider nearest to it selected.

demo_player = {
  name = "demo_player",
  -- The system's helper the world places it at ("at" is that helper's point, for reading).
  at = { -950, -200, 40 },
  max_name = "player_start",
  -- Names of the items made for it in "items".
  prefix = "player",
  cockpit = "player_cockpit",
}

-- The engine keeps the selection and the cursor in this table and tells the scripts when
-- the ship or the selection changes.
player = player or {}
if type(updatePlayerShip) ~= "function" then
  function updatePlayerShip() log("demo player: the ship is " .. tostring(player.ship)) end
end
if type(updateSelectedShip) ~= "function" then
  function updateSelectedShip() log("demo player: selected " .. tostring(player.selected)) end
end

-- The cockpit's model is demo_cockpit.cm, in the folder of the mesh entry it names.
gunmodel = gunmodel or {}
gunmodel.demo_cockpit = { type = "gun", mesh = "demo_ship" }

local state = { bound = false }

local function path_of(name) return "obj." .. name end

local function is_var(path) return tostring(engine_IsVar(path)) == "1" end

local function placed(name)
  return is_var(path_of(name)) and engine_GetVar(path_of(name) .. ".hex") ~= "0"
end

-- The player's ship is a ship of the demo scene: the world places it with the rest.
if type(demo_scene) == "table" and type(demo_scene.ships) == "table" then
  local listed = false
  for _, ship in ipairs(demo_scene.ships) do
    if ship.name == demo_player.name then listed = true end
  end
  if not listed then
    table.insert(demo_scene.ships, { name = demo_player.name, at = demo_player.at, max_name = demo_player.max_name,
                                     class = 2, fraction = "player" })
  end
end

local function set(path, values)
  for key, value in pairs(values) do engine_SetVar(path .. "." .. key, tostring(value)) end
end

-- The cockpit item in the ship's "cockpit" slot, at the hull's "slot_cockpit" object. One
-- charge lets its use start; mounted, it stays hidden until the view is switched on.
local function mount_cockpit(path)
  local item = "items." .. demo_player.cockpit
  if not is_var(item) then
    engine_AddVar("items", demo_player.cockpit, "TGameItemCockpit")
    set(item, { mesh = "demo_cockpit", weaponType = 0, name = "Cockpit" })
    set(item .. ".charge", { max = 1, cur = 1 })
  end
  local at = path .. ".slots.cockpit"
  if not is_var(at) then engine_AddVar(path .. ".slots", "cockpit") end
  set(at, { helper = "slot_cockpit", class = "gun", itemType = engine_GetVar(item .. ".class"), weaponType = 0 })
  engine_SetVar(at .. ".item", demo_player.cockpit)
end

-- The raider nearest to the player's start: the raiders are placed at their own start
-- points at the same time as the player.
local function nearest_raider()
  if type(demo_raiders) ~= "table" or type(demo_raiders.raiders) ~= "table" then return nil end
  local best, best_d
  local p = demo_player.at
  for _, r in ipairs(demo_raiders.raiders) do
    if is_var(path_of(r.name)) then
      local dx, dy, dz = r.at[1] - p[1], r.at[2] - p[2], r.at[3] - p[3]
      local d = dx * dx + dy * dy + dz * dz
      if not best_d or d < best_d then best, best_d = r.name, d end
    end
  end
  return best
end

-- Once placed: the ship becomes the player's, gets its guns and cockpit, and the nearest
-- raider is selected. Done once; what the engine refuses it reports itself.
local function bind()
  state.bound = true
  local path = path_of(demo_player.name)
  player.ship = demo_player.name
  engine_UpdatePlayerShip()
  if type(demo_mount_guns) == "function" then
    demo_mount_guns(path, demo_player.prefix)
  else
    log("demo player: demo_mount_guns is not defined, no guns mounted")
  end
  mount_cockpit(path)
  -- Its equipment (items.lua): an armour module and a magnet.
  if type(demo_equipment_FitPlayer) == "function" then demo_equipment_FitPlayer(path, demo_player.prefix) end
  local raider = nearest_raider()
  if raider then
    engine_UpdateSelectedShip(engine_GetHex(path_of(raider)))
  else
    log("demo player: no raider to select")
  end
end

-- Held fire: the player's start and end of shooting, which use the ship's first fire
-- group (the twin guns) at the cursor. Bound to space and joystick button 0.
function demo_player_fire_start()
  if is_var("player.events.onStartShooting") then engine_Execute("player.events.onStartShooting") end
end

function demo_player_fire_stop()
  if is_var("player.events.onEndShooting") then engine_Execute("player.events.onEndShooting") end
end

-- Rockets: every 15 s a raider's launcher fires a homing rocket at the player; after a
-- minute a volley of the player's own rockets destroys the other raider.
demo_rockets = {
  raider = "demo_raider_1",
  -- Seconds of game time before the volley, its rockets and their target.
  volley_at = 60, volley_count = 4, volley_target = "demo_raider_2",
  -- The fighter's magnet takes every rocket within its reach, the fighter's own as they
  -- leave and the raider's before they can burst on it: from the first launch on, its reach
  -- is held below any distance between two objects.
  magnet = "items." .. demo_player.prefix .. "_magnet.effects.magnet.splash", magnet_reach = -1000000,
}

local rockets = { time = 0, stage = 0, volley_start = 0 }

local function hex(name) return engine_GetHex(path_of(name)) end

-- The launcher's item has its unit once it is mounted: only then can it fire.
local function mounted(item) return is_var("items." .. item) and engine_GetVar("items." .. item .. ".hex") ~= "0" end

local function start_use(item, target)
  engine_Execute("items." .. item .. ".events.onStartUse", "0", hex(target))
end

local function rockets_tick(ms)
  rockets.time = rockets.time + ms / 1000
  local r = demo_rockets
  local raider_launcher = r.raider .. "_launcher"
  if rockets.stage == 0 and placed(r.raider) and type(demo_mount_launcher) == "function" then
    demo_mount_launcher(path_of(r.raider), r.raider)
    demo_mount_launcher(path_of(demo_player.name), demo_player.prefix)
    -- The player's rockets fly one after another.
    engine_SetVar("items." .. demo_player.prefix .. "_launcher.reloading.max", "0.6")
    rockets.stage = 1
  elseif rockets.stage == 1 and mounted(raider_launcher) then
    -- Mounted this frame: the launcher has its place in the world at the next.
    rockets.stage = 1.5
  end
  -- Its own attacks aim the raider's rockets elsewhere: they stay on the player.
  if rockets.stage >= 1.5 and placed(r.raider) then engine_SetVar(path_of(r.raider) .. ".rocketTarget", hex(demo_player.name)) end
  if rockets.stage == 1.5 then
    if is_var(r.magnet) then engine_SetVar(r.magnet, tostring(r.magnet_reach)) end
    start_use(raider_launcher, demo_player.name)
    rockets.stage = 2
  end
  local player_launcher = demo_player.prefix .. "_launcher"
  if rockets.stage == 2 and rockets.time >= r.volley_at and placed(r.volley_target) and mounted(player_launcher) then
    engine_SetVar(path_of(demo_player.name) .. ".rocketTarget", hex(r.volley_target))
    engine_SetVar("items." .. player_launcher .. ".reloading.cur", "0.6")
    start_use(player_launcher, r.volley_target)
    rockets.volley_start = rockets.time
    rockets.stage = 3
    log("demo rockets: a volley at " .. r.volley_target)
  elseif rockets.stage == 3 then
    engine_SetVar(path_of(demo_player.name) .. ".rocketTarget", hex(r.volley_target))
    -- One rocket at once, then one each 0.6 s of reloading.
    if rockets.time >= rockets.volley_start + 0.6 * (r.volley_count - 0.5) or not placed(r.volley_target) then
      engine_Execute("items." .. player_launcher .. ".events.onEndUse")
      engine_SetVar(path_of(demo_player.name) .. ".rocketTarget", "0")
      rockets.stage = 4
    end
  end
end

function demo_player_Init()
  state.bound = false
  rockets.time, rockets.stage = 0, 0
end

function demo_player_Tick(ms)
  if state.bound and is_var(path_of(demo_player.name)) and type(demo_equipment_PlayerTick) == "function" then
    demo_equipment_PlayerTick(path_of(demo_player.name), demo_player.prefix)
  end
  if state.bound then
    local ok, err = pcall(rockets_tick, ms)
    if not ok then log("demo rockets: " .. tostring(err)) end
  end
  if state.bound or not placed(demo_player.name) then return end
  local ok, err = pcall(bind)
  if not ok then log("demo player: " .. tostring(err)) end
end

local demo_player_base_beh_Init = beh_Init
function beh_Init()
  demo_player_base_beh_Init()
  demo_player_Init()
end

local demo_player_base_Tick = obj_Tick
function obj_Tick(ms)
  demo_player_base_Tick(ms)
  demo_player_Tick(ms)
end
