-- The starbase defends itself: a turret on its hull's top fires at raiders that come within
-- its range. Its own model (the turret gun's "ai") chooses the nearest hostile ship it can
-- aim at and fires one shot each time it has turned onto it.

demo_turret = {
  station = "demo_starbase",
  -- The station's side: the turret's targets are the ships hostile to it.
  fraction = "player",
  slot = "turret", helper = "turret", item = "demo_starbase_turret",
  range = 900,
  -- Seconds between shots, the random wait before one leaves, and what it does.
  reload = 1, delay = { 0, 0.05 }, lifetime = 2,
  damage = { damage = 8, shieldDamage = 12, armorDamage = 6 },
}

-- Its model and how it turns (degrees a second; limits in degrees, above its mount).
gunmodel.demo_turret = {
  type = "turret", mesh = "demo_ship",
  physic_params = { TurretRotV = 120, BurrelRotV = 90, RighTurretAngle = 170, LefTurretAngle = -170,
                    UpBurrelAngle = 85, DownBurrelAngle = 0 },
}

local armed = false

local function is_var(path) return tostring(engine_IsVar(path)) == "1" end

local function set(path, values)
  for key, value in pairs(values) do engine_SetVar(path .. "." .. key, tostring(value)) end
end

-- The turret item: a turret gun with one shot definition, like the ships' guns (the same
-- effect templates), charged for good.
local function build(item)
  local t = demo_turret
  for _, name in ipairs({ "fx_raider_shot", "fx_gun_hit", "fx_demo_muzzle", "fx_demo_mark" }) do
    if type(fx) ~= "table" or type(fx[name]) ~= "table" or fx[name].hex == nil then
      log("demo turret: the effect template " .. name .. " is not loaded, the turret is not built")
      return false
    end
  end
  engine_AddVar("items", t.item, "TGameItem")
  set(item, { mesh = "demo_turret", class = 1, weaponType = 0, bulletType = 2, name = "Defence turret",
              range = t.range, energyTake = 0, mass = 10 })
  set(item .. ".charge", { max = 100, cur = 100, speed = 0 })
  set(item .. ".reloading", { max = t.reload, cur = t.reload })
  engine_AddVar(item .. ".effects", "gun", "TGameObjectTurretEffect")
  local gun = item .. ".effects.gun"
  engine_AddVar(gun .. ".shots", "shot", "TGameObjectShotEffect")
  local shot = gun .. ".shots.shot"
  set(shot, { mainFx = "fx_raider_shot", endFx = "fx_gun_hit", startFx = "fx_demo_muzzle", defectFx = "fx_demo_mark",
              helperId = "weapon", lifetime = t.lifetime, shotMinDelay = t.delay[1], shotMaxDelay = t.delay[2],
              bulletType = "TGameObjectBullet" })
  engine_AddVar(shot .. ".effects", "dmg", "TDamageEffect")
  set(shot .. ".effects.dmg", t.damage)
  return true
end

-- Once the station is placed: its side, the item and the slot at its turret helper.
-- Turrets choose targets only while the settings' "turretsEnabled" is 1: the demo turns it on.
function demo_turret_Arm()
  local t = demo_turret
  local station = "obj." .. t.station
  if armed or not is_var(station) or engine_GetVar(station .. ".hex") == "0" then return end
  armed = true
  local item = "items." .. t.item
  if not is_var(item) and not build(item) then return end
  if is_var("fractions." .. t.fraction) then engine_SetVar(station .. ".fraction", t.fraction) end
  if is_var("ini.turretsEnabled") then engine_SetVar("ini.turretsEnabled", "1") end
  local at = station .. ".slots." .. t.slot
  if not is_var(at) then engine_AddVar(station .. ".slots", t.slot) end
  set(at, { helper = t.helper, class = "turret", itemType = 1, weaponType = 0 })
  engine_SetVar(at .. ".item", t.item)
end

local demo_turret_base_Tick = obj_Tick
function obj_Tick(ms)
  demo_turret_base_Tick(ms)
  demo_turret_Arm()
end

local demo_turret_base_beh_Init = beh_Init
function beh_Init()
  demo_turret_base_beh_Init()
  armed = false
end

-- turret limits by script: begin
-- Once the turret stands, the station narrows its arc so the barrel never sweeps across
-- its own hull: limits in whole degrees; the empty speeds keep what the model gives.
demo_turret.limits = { right = 150, left = -150, up = 80, down = 0 }

local limited = false

function demo_turret_Limit()
  if limited or not armed then return end
  local item = "items." .. demo_turret.item
  if not is_var(item) then return end
  local hex = engine_GetVar(item .. ".hex")
  if hex == "" or hex == "0" then return end
  limited = true
  local l = demo_turret.limits
  engine_SetTurretParams(hex, "", "", l.right, l.left, l.up, l.down)
end

local demo_turret_limits_base_Tick = obj_Tick
function obj_Tick(ms)
  demo_turret_limits_base_Tick(ms)
  demo_turret_Limit()
end

local demo_turret_limits_base_beh_Init = beh_Init
function beh_Init()
  demo_turret_limits_base_beh_Init()
  limited = false
end
-- turret limits by script: end
