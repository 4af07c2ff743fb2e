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
