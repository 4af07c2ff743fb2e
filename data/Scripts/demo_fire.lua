-- The demo fleet's fire: every couple of seconds two wingmen each shoot a bullet, by turns at
-- the enemy fighter and at the station. A bullet is a game object the script fills in:
-- the shooter, its gun (the ship's render unit and a muzzle helper), the aim and the effects.
demo_fire = { shooters = { "demo_wing_1", "demo_wing_2" }, targets = { "demo_enemy", "demo_starbase" },
              period = 2000, helpers = { "gun01", "gun02" }, names = 16 }

local fire = { left = demo_fire.period, turn = 0, next_name = 0 }

local function path_of(name) return "obj." .. name end

local function placed(name)
  return tostring(engine_IsVar(path_of(name))) == "1" and engine_GetVar(path_of(name) .. ".hex") ~= "0"
end

-- Bullets take their names from a short ring; a name still flying is skipped this time.
local function free_name()
  for _ = 1, demo_fire.names do
    fire.next_name = fire.next_name % demo_fire.names + 1
    local name = "demo_fire_" .. fire.next_name
    if tostring(engine_IsVar(path_of(name))) ~= "1" then return name end
  end
  return nil
end

local function hex_of(id) return type(fx) == "table" and type(fx[id]) == "table" and fx[id].hex or nil end

-- The second wingman's guns beam at the target as they fire; the targets carry shields,
-- which flash where the shots cross them.
demo_fire.beams = { demo_wing_2 = "fx_demo_laser" }
demo_fire.shield = 100

local function shielded(target)
  local shield = path_of(target) .. ".param.shield"
  if tostring(engine_IsVar(shield)) ~= "1" or tonumber(engine_GetVar(shield .. ".max")) ~= 0 then return end
  engine_SetVar(shield .. ".max", tostring(demo_fire.shield))
  engine_SetVar(shield .. ".cur", tostring(demo_fire.shield))
end

local function shoot(shooter, target, helper)
  local shot = hex_of("fx_demo_shot")
  if not shot then return end
  local name = free_name()
  if not name then return end
  local path = path_of(name)
  engine_AddVar("obj", name, "TGameObjectBullet")
  engine_SetVar(path .. ".spawner", engine_GetHex(path_of(shooter)))
  engine_SetVar(path .. ".gunId", engine_GetVar(path_of(shooter) .. ".hex"))
  engine_SetVar(path .. ".helperId", helper)
  engine_SetVar(path .. ".curTarget", engine_GetHex(path_of(target)))
  engine_SetVar(path .. ".mainFx", "fx_demo_shot")
  engine_SetVar(path .. ".mainFxLink", shot)
  engine_SetVar(path .. ".startFxLink", hex_of(demo_fire.beams[shooter] or "fx_demo_muzzle") or "0")
  engine_SetVar(path .. ".defectFxLink", hex_of("fx_demo_mark") or "0")
end

function demo_fire_Tick(ms)
  fire.left = fire.left - ms
  if fire.left > 0 then return end
  fire.left = demo_fire.period
  fire.turn = fire.turn % #demo_fire.targets + 1
  local target = demo_fire.targets[fire.turn]
  if not placed(target) then return end
  shielded(target)
  for i, shooter in ipairs(demo_fire.shooters) do
    if placed(shooter) then shoot(shooter, target, demo_fire.helpers[i]) end
  end
end

-- Fire with the rest of the demo's game tick.
local demo_fire_base_Tick = obj_Tick
function obj_Tick(ms)
  demo_fire_base_Tick(ms)
  demo_fire_Tick(ms)
end
