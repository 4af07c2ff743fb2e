-- The demo's equipment: a gun model, the guns made from it and the slots that take them.

-- The twin gun: its model is demo_gun.cm in the folder of the mesh entry it names.
gunmodel.demo_gun = { type = "gun", mesh = "demo_ship" }

-- The wing slots of the demo ships' model: the slot's name and the model object it sits at.
demo_gun_slots = { { "gun01", "slot_left" }, { "gun02", "slot_right" } }

local function set(path, values)
  for key, value in pairs(values) do engine_SetVar(path .. "." .. key, tostring(value)) end
end

-- What each kind of gun fires. reload: seconds between shots (the item's "reloading"
-- refills at one a second); delay: the least and most random wait before a shot leaves;
-- the damage of one hit; the effect templates of the shot, its hit, its muzzle flash and
-- the hull mark. A "TGameObjectRocket" gun fires pooled rockets of the mesh entry named
-- by "spacemodel" that home on the ship's rocket target.
demo_guns = {
  cannon = { reload = 0.25, delay = { 0, 0.04 }, lifetime = 1.5, helper = "weapon", bullet = "TGameObjectBullet",
             shot = "fx_gun_shot", hit = "fx_gun_hit", muzzle = "fx_demo_muzzle", mark = "fx_demo_mark",
             damage = { damage = 6, shieldDamage = 8, armorDamage = 4 } },
  raider_cannon = { reload = 0.5, delay = { 0, 0.1 }, lifetime = 1.5, helper = "weapon",
                    bullet = "TGameObjectBullet", shot = "fx_raider_shot", hit = "fx_gun_hit", muzzle = "fx_demo_muzzle",
                    mark = "fx_demo_mark", damage = { damage = 2, shieldDamage = 3, armorDamage = 2 } },
  launcher = { reload = 15, delay = { 0, 0 }, lifetime = 12, helper = "rocket", bullet = "TGameObjectRocket",
               spacemodel = "general_missile", shot = "fx_gun_hit", hit = "fx_rocket_burst", muzzle = "fx_demo_muzzle",
               mark = "fx_demo_mark", damage = { damage = 150, shieldDamage = 120, armorDamage = 60, splash = 60 } },
}

-- Gives the item at `item` (as "items.player_gun01") the gun of that kind: a gun effect
-- with one shot definition and its damage. Nothing when the item has a gun already.
function demo_arm_gun(item, kind)
  local g = demo_guns[kind]
  if type(g) ~= "table" then
    log("demo guns: no gun kind " .. tostring(kind))
    return
  end
  local gun = item .. ".effects.gun"
  if tostring(engine_IsVar(gun)) == "1" then return end
  -- The shot names effect templates by their handles: without the loaded templates the
  -- item stays a gun that does not fire.
  for _, name in ipairs({ g.shot, g.hit, g.muzzle, g.mark }) do
    if type(fx) ~= "table" or type(fx[name]) ~= "table" or fx[name].hex == nil then
      log("demo guns: the effect template " .. tostring(name) .. " is not loaded, " .. item .. " is not armed")
      return
    end
  end
  engine_AddVar(item .. ".effects", "gun", "TGameObjectGunEffect")
  engine_AddVar(gun .. ".shots", "shot", "TGameObjectShotEffect")
  local shot = gun .. ".shots.shot"
  set(shot, { mainFx = g.shot, endFx = g.hit, startFx = g.muzzle, defectFx = g.mark, helperId = g.helper,
              lifetime = g.lifetime, shotMinDelay = g.delay[1], shotMaxDelay = g.delay[2], bulletType = g.bullet })
  if g.spacemodel then set(shot, { spacemodel = g.spacemodel, spacemodel2player = g.spacemodel }) end
  engine_AddVar(shot .. ".effects", "dmg", "TDamageEffect")
  set(shot .. ".effects.dmg", g.damage)
  -- Energy weapons: the charge is never used up.
  set(item .. ".charge", { max = 100, cur = 100, speed = 0 })
  set(item .. ".reloading", { max = g.reload, cur = g.reload })
end

-- What an armed demo ship can take (its shield, armour and hull, each full) and how hard
-- it hits and is hit (in per cent).
demo_ship_strength = { shield = 120, armor = 60, durability = 150, damagefactor = 100, defencefactor = 100 }

function demo_set_strength(path)
  for key, value in pairs(demo_ship_strength) do
    engine_SetVar(path .. ".param." .. key .. ".max", tostring(value))
    engine_SetVar(path .. ".param." .. key .. ".cur", tostring(value))
  end
end

-- Gives the ship at `path` (as "obj.demo_player") its two gun slots and a gun in each,
-- made in "items" as <prefix>_gun01 and <prefix>_gun02, firing as `kind` of demo_guns
-- (the player's cannon when not given). The guns mount when the links resolve, once the
-- ship has its model.
function demo_mount_guns(path, prefix, kind)
  demo_set_strength(path)
  for _, entry in ipairs(demo_gun_slots) do
    local slot, object = entry[1], entry[2]
    local item = prefix .. "_" .. slot
    if tostring(engine_IsVar("items." .. item)) ~= "1" then
      engine_AddVar("items", item, "TGameItem")
      set("items." .. item, { mesh = "demo_gun", class = 1, weaponType = 0, bulletType = 2, name = "Twin cannon",
                               range = 1500, energyTake = 5, mass = 2 })
      set("items." .. item .. ".charge", { max = 100, cur = 100 })
      demo_arm_gun("items." .. item, kind or "cannon")
    end
    local at = path .. ".slots." .. slot
    if tostring(engine_IsVar(at)) ~= "1" then engine_AddVar(path .. ".slots", slot) end
    set(at, { helper = object, class = "gun", itemType = 1, weaponType = 0 })
    engine_SetVar(at .. ".item", item)
  end
end

-- Equipment whose effects act on its own ship: a mine layer, a repair pack, an armour
-- module and a magnet. Each is made once in "items" as <prefix>_<kind> and mounted in a slot
-- of its own kind at one of the hull's slot objects (slots may share an object).
gunmodel.demo_mine_layer = { type = "gun", mesh = "demo_ship" }
gunmodel.demo_module = { type = "gun", mesh = "demo_ship" }

-- A mine leaves its rack slowly (the ship's own speed comes on top) and stops when it arms.
mesh.demo_mine = {
  name = "demo_mine", path = "data/Models", mapMarker = "mine",
  physic_params = {
    ph_StaticRotate90Time = 0.5, ph_StartMoveAngle = 90, ph_MaxPitchAngle = 90, ph_MaxVelocity = 20,
    ph_AccelerateTime = 0.5, ph_RotateDistance = 0, ph_RotateForceMultiply = 0, ph_RotateFading = 0,
    ph_MaxRotateVelocity = 180, ph_RollForceMultiply = 0, ph_RollFading = 0, ph_MaxRollAngle = 0,
    ph_Type = "missile", ph_UseInFindWay = "0",
  },
  minmax_ph_param = {
    rollForceMultiply = { min = 0, max = 0 }, rollFading = { min = 0, max = 0 }, rollAngle = { min = 0, max = 0 },
    rotateVelocity = { min = 180, max = 180 }, rotateMass = { min = 0.25, max = 0.25 },
    maxVelocity = { min = 60, max = 60 }, accelerateTime = { min = 0.5, max = 0.5 },
  },
}

demo_equipment = {
  -- Seconds to arm, the reach (gap between the spheres) and the life of a mine; six mines
  -- a rack, one every `reload` seconds while the raider keeps its use on.
  mine = { arm_after = 3, radius = 150, lifetime = 90, damage = 60, splash = 80, count = 6, reload = 12 },
  -- Repair rates a second while in use, for `charge` seconds of use in all.
  repair = { rate = 8, charge = 20 },
  armour = 50,
  magnet = 60,
}

local function is_var(path) return tostring(engine_IsVar(path)) == "1" end

local function add(parent, name, class)
  local path = parent .. "." .. name
  if not is_var(path) then engine_AddVar(parent, name, class) end
  return path
end

-- The item `kind` of the ship at `path`, made by `build` the first time, in a slot named
-- `kind` at the hull's `object`.
local function mount(path, prefix, kind, object, model, charge, build)
  local name = prefix .. "_" .. kind
  local item = "items." .. name
  if not is_var(item) then
    engine_AddVar("items", name, "TGameItem")
    set(item, { mesh = model, class = 1, weaponType = 0, name = kind })
    set(item .. ".charge", charge)
    build(item)
  end
  local at = path .. ".slots." .. kind
  if not is_var(at) then engine_AddVar(path .. ".slots", kind) end
  set(at, { helper = object, class = "gun", itemType = 1, weaponType = 0 })
  engine_SetVar(at .. ".item", name)
  return item
end

local function mine_layer(item)
  local m = demo_equipment.mine
  set(item .. ".reloading", { max = m.reload })
  local shot = add(add(item .. ".effects", "launcher", "TGameObjectLauncherEffect") .. ".shots", "mine",
                   "TGameObjectLaunchEffect")
  add(shot, "bulletType", "TGameObjectStringParam")
  add(shot, "activateRadius", "TGameObjectSubParam")
  add(shot, "activateTime", "TGameObjectSubParam")
  set(shot, { bulletType = "TGameObjectMine", spacemodel = "demo_mine", helperId = "drop", lifetime = m.lifetime,
              startFx = "fx_demo_muzzle", endFx = "fx_demo_hit", activateRadius = m.radius,
              activateTime = m.arm_after })
  set(add(shot .. ".effects", "blast", "TDamageRocket"),
      { damage = m.damage, shieldDamage = m.damage, armorDamage = m.damage, splash = m.splash })
end

local function repair_pack(item)
  local r = demo_equipment.repair
  set(add(item .. ".effects", "repair", "TRegeneratorEffect"), { DPRegen = r.rate, APRegen = r.rate, SPRegen = r.rate })
end

-- A raider at `path`: a mine layer and a repair pack.
function demo_equipment_FitRaider(path, prefix)
  local m = demo_equipment.mine
  mount(path, prefix, "mines", "slot_left", "demo_mine_layer", { max = m.count, cur = m.count, speed = -1 }, mine_layer)
  local r = demo_equipment.repair
  mount(path, prefix, "repair", "slot_right", "demo_module", { max = r.charge, cur = r.charge, speed = -1 }, repair_pack)
end

-- The player's ship at `path`: an armour module (its bonus holds while the module is
-- mounted: the module keeps its own use on) and a magnet round the ship.
function demo_equipment_FitPlayer(path, prefix)
  mount(path, prefix, "armour", "slot_left", "demo_module", { max = 1, cur = 1 }, function(item)
    set(add(item .. ".effects", "armour", "TModificatorEffect") .. ".param.armor",
        { max = demo_equipment.armour, cur = demo_equipment.armour })
  end)
  mount(path, prefix, "magnet", "slot_right", "demo_module", { max = 1, cur = 1 }, function(item)
    set(add(item .. ".effects", "magnet", "TMagnitEffect"), { splash = demo_equipment.magnet })
  end)
end

-- Starts the use of a mounted item that is not in use, with `on` (an object's path) as the
-- object its effects act on.
local function use(item, on)
  if not is_var(item) or engine_GetVar(item .. ".status") ~= "1" or engine_GetVar(item .. ".used") == "1" then return end
  engine_Execute(item .. ".events.onStartUse", "0", on and engine_GetHex(on) or "0")
end

-- Each tick for a raider: the mine layer stays in use (it launches whenever it has
-- reloaded), the repair pack goes on when the hull is damaged and ends itself when all is
-- full.
function demo_equipment_RaiderTick(path, prefix)
  use("items." .. prefix .. "_mines")
  local durability = path .. ".param.durability"
  if not is_var(durability) then return end
  local cur, max = tonumber(engine_GetVar(durability .. ".cur")), tonumber(engine_GetVar(durability .. ".max"))
  if cur and max and cur < max then use("items." .. prefix .. "_repair") end
end

-- Each tick for the player: the magnet acts round the ship once it is mounted.
function demo_equipment_PlayerTick(path, prefix)
  use("items." .. prefix .. "_magnet", path)
end

-- The HUD marks the mines the engine announces when it has a marker list for them.
iActiveHelpers = iActiveHelpers or {}
if type(iActiveHelpers.i_AddMineAHHers) ~= "function" then
  function iActiveHelpers.i_AddMineAHHers(handle) end
end

-- The rocket launcher: its model is demo_launcher.cm (rockets leave from its "rocket"
-- helper towards "rocket_out"); the rockets are general_missile, a small fast missile.
gunmodel.demo_launcher = { type = "gun", mesh = "demo_ship" }
if type(mesh) == "table" and mesh.general_missile == nil and type(mesh.demo_pulse) == "table" then
  local missile = {}
  for key, value in pairs(mesh.demo_pulse) do missile[key] = value end
  missile.name = "general_missile"
  mesh.general_missile = missile
end

-- Gives the ship at `path` a launcher in a slot "gun03" at its left wing's slot object,
-- made in "items" as <prefix>_launcher (class 2: the AI's fire group 1 leaves it alone).
function demo_mount_launcher(path, prefix)
  local item = prefix .. "_launcher"
  if tostring(engine_IsVar("items." .. item)) ~= "1" then
    engine_AddVar("items", item, "TGameItem")
    set("items." .. item, { mesh = "demo_launcher", class = 2, weaponType = 0, bulletType = 1, name = "Launcher",
                             range = 3000, energyTake = 5, mass = 3 })
    demo_arm_gun("items." .. item, "launcher")
  end
  local at = path .. ".slots.gun03"
  if tostring(engine_IsVar(at)) ~= "1" then engine_AddVar(path .. ".slots", "gun03") end
  set(at, { helper = "slot_left", class = "gun", itemType = 2, weaponType = 0 })
  engine_SetVar(at .. ".item", item)
end
