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

function demo_player_Init()
  state.bound = false
end

function demo_player_Tick(ms)
  if state.bound and is_var(path_of(demo_player.name)) and type(demo_equipment_PlayerTick) == "function" then
    demo_equipment_PlayerTick(path_of(demo_player.name), demo_player.prefix)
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
