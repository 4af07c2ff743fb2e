-- The weapons panel of the in-flight screen: five gun places bottom left, five launcher
-- places bottom right (the engine fills the lowest ones), each a label with a reload bar
-- under it; the usable item beside the guns; two hidden labels whose colours give the
-- look of active and inactive entries. The player's fighter gets a second gun pair, a
-- rocket launcher and a repair pack to show on it.
--
--   3 to 6     the gun in that place alone      V          the next gun alone
--   F          the first gun on or off          B          the next launcher
--   L          launch a rocket                  U          the repair pack on or off
--   SPACE, joystick button 0: fire (through the panel, so a launch goes back to firing)

hud_weapons = {
  guns = { left = 16, top = 620, width = 170, height = 18, step = 22 },
  rockets = { left = 838, top = 632, width = 170, height = 18, step = 22 },
  item = { left = 200, top = 708, width = 110, height = 18 },
  on = { fill = "6030A0FF", frame = "FF40C0FF", text = "FFFFFFFF" },
  off = { fill = "30202020", frame = "FF505050", text = "FF808080" },
  bar = "C0FFC040",
  -- What the player's fighter gets besides its twin cannons (items.lua).
  extra_guns = { { "gun01b", "slot_left", "Cannon L2" }, { "gun02b", "slot_right", "Cannon R2" } },
  short_names = { gun01 = "Cannon L", gun02 = "Cannon R" },
  launcher = { slot = "rockets", object = "slot_left", rockets = 8, reload = 4, short_name = "Rockets" },
  repair = { slot = "repairpack", object = "slot_right", charge = 20, rate = 8 },
  -- The player's modules are no weapons: the panel would stop at them, and firing must not
  -- start or end their use.
  module_class = 3,
  keys = {
    { "3", "engine_Serv('GUNS', 'SELECT', 0)" },
    { "4", "engine_Serv('GUNS', 'SELECT', 1)" },
    { "5", "engine_Serv('GUNS', 'SELECT', 2)" },
    { "6", "engine_Serv('GUNS', 'SELECT', 3)" },
    { "V", "engine_Serv('GUNS', 'REVOLVE')" },
    { "F", "engine_Serv('GUNS', 'SWITCH', 0)" },
    { "B", "engine_Serv('ROCKETS', 'REVOLVE')" },
    { "L", "hud_weapons_Launch()" },
    { "U", "engine_Serv('USESLOT', 'USE')" },
  },
}

-- The panel's sounds; the demo has none of its own yet.
i_sound = i_sound or {}
i_sound.event_weapon_select = i_sound.event_weapon_select or "weapon_select"
i_sound.event_missile_select = i_sound.event_missile_select or "missile_select"
i_sound.event_packet_use = i_sound.event_packet_use or "packet_use"
if type(play_ex) ~= "function" then
  function play_ex(event) end
end

local function insert(name, parent, class)
  engine_Desktop("insert", name, parent, "", class)
end

local function update(name, ...)
  engine_Desktop("update", name, ...)
end

local function style(name, look)
  insert(name, "desktop", "TLabelNode")
  update(name, "WIDTH", 0, "HEIGHT", 0, "COLOR", look.fill, "FRAMECOLOR", look.frame, "TEXTCOLOR", look.text,
         "VISIBLE", 0, "TICKED", 0, "ENABLED", 0)
end

-- Entry n of a kind: a label at its place and its bar along the label's foot. The bar's
-- IMAGELEFT is its full width.
local function entry(kind, n, at)
  local name = kind .. "_" .. n
  insert(name, "desktop", "TLabelNode")
  update(name, "LEFT", at.left, "TOP", at.top + n * at.step, "WIDTH", at.width, "HEIGHT", at.height,
         "COLOR", "00000000", "FRAMECOLOR", "FF505050", "FONTSIZE", 12, "TEXTLEFT", 6, "TEXTTOP", 1,
         "TEXTWIDTH", at.width - 8, "TEXTHEIGHT", at.height, "TEXTCOLOR", hud_weapons.off.text,
         "FLASHFREQUENCY", 250, "TOGGLEONCOLOR", "A0FF4030", "TOGGLEOFFCOLOR", "00000000",
         "VISIBLE", 0, "ENABLED", 0)
  local bar = kind .. "_Bar_" .. n
  insert(bar, name, "TImageNode")
  update(bar, "LEFT", 0, "TOP", at.height - 3, "WIDTH", 0, "HEIGHT", 3, "COLOR", hud_weapons.bar,
         "FRAMECOLOR", "00000000", "IMAGELEFT", at.width, "ENABLED", 0)
end

function hud_weapons_Build()
  style("dataWeaponOn", hud_weapons.on)
  style("dataWeaponOff", hud_weapons.off)
  for n = 0, 4 do
    entry("Gun", n, hud_weapons.guns)
    entry("Rocket", n, hud_weapons.rockets)
  end
  local at = hud_weapons.item
  insert("Items_Panel_Left", "desktop", "TImageNode")
  update("Items_Panel_Left", "LEFT", at.left, "TOP", at.top, "WIDTH", 0, "HEIGHT", 0, "COLOR", "00000000",
         "FRAMECOLOR", "00000000", "ENABLED", 0)
  local kinds = { "Repair", "Cooling", "Shield", "Decoy" }
  for i = 1, 4 do
    local name = "LItems_" .. i
    insert(name, "Items_Panel_Left", "TLabelNode")
    update(name, "LEFT", 0, "TOP", 0, "WIDTH", at.width, "HEIGHT", at.height, "COLOR", "4040FF60",
           "FRAMECOLOR", "FF40FF60", "FONTSIZE", 12, "TEXTLEFT", 6, "TEXTTOP", 1, "TEXTWIDTH", 60,
           "TEXTHEIGHT", at.height, "TEXTCOLOR", "FFFFFFFF", "TEXT", kinds[i], "FLASHFREQUENCY", 300,
           "TOGGLEONCOLOR", "C040FF60", "TOGGLEOFFCOLOR", "2040FF60", "VISIBLE", 0, "TICKED", 0, "ENABLED", 0)
    insert(name .. "_count", name, "TLabelNode")
    update(name .. "_count", "LEFT", 66, "TOP", 0, "WIDTH", 40, "HEIGHT", at.height, "COLOR", "00000000",
           "FRAMECOLOR", "00000000", "FONTSIZE", 12, "TEXTTOP", 1, "TEXTWIDTH", 40, "TEXTHEIGHT", at.height,
           "TEXTCOLOR", "FFFFFFFF", "ENABLED", 0)
  end
  for i, k in ipairs(hud_weapons.keys) do
    local name = "WeaponKey" .. i
    insert(name, "desktop", "THotKeyNode")
    update(name, "HOTKEY", k[1], "ONKEYDOWN", k[2])
  end
end

-- ---------------------------------------------------------------- the player's weapons

local function is_var(path) return tostring(engine_IsVar(path)) == "1" end

local function set(path, values)
  for key, value in pairs(values) do engine_SetVar(path .. "." .. key, tostring(value)) end
end

local function add(parent, name, class)
  local path = parent .. "." .. name
  if not is_var(path) then engine_AddVar(parent, name, class) end
  return path
end

local function slot(path, name, object, item, class)
  local at = add(path .. ".slots", name)
  set(at, { helper = object, class = "gun", itemType = class, weaponType = 0 })
  engine_SetVar(at .. ".item", item)
end

local function short_name(item, text)
  add("items." .. item, "shortName", "TGameObjectStringParam")
  engine_SetVar("items." .. item .. ".shortName", text)
end

local state = { reset = false, launched = false, off = {} }

function hud_weapons_FitPlayer(path, prefix)
  local w = hud_weapons
  -- The modules the player has already: out of the fire group, kept in their slots.
  for _, kind in ipairs({ "armour", "magnet" }) do
    local item = "items." .. prefix .. "_" .. kind
    if is_var(item) then
      engine_SetVar(item .. ".class", w.module_class)
      if is_var(path .. ".slots." .. kind) then engine_SetVar(path .. ".slots." .. kind .. ".itemType", w.module_class) end
    end
  end
  for slot_name, text in pairs(w.short_names) do
    if is_var("items." .. prefix .. "_" .. slot_name) then short_name(prefix .. "_" .. slot_name, text) end
  end
  -- The second gun pair.
  for _, g in ipairs(w.extra_guns) do
    local item = prefix .. "_" .. g[1]
    if not is_var("items." .. item) then
      engine_AddVar("items", item, "TGameItem")
      set("items." .. item, { mesh = "demo_gun", class = 1, weaponType = 0, bulletType = 2, name = "Twin cannon",
                               range = 1500, energyTake = 5, mass = 2 })
      if type(demo_arm_gun) == "function" then demo_arm_gun("items." .. item, "cannon") end
      short_name(item, g[3])
    end
    slot(path, g[1], g[2], item, 1)
  end
  -- The launcher: counted rockets, one a launch.
  local l = w.launcher
  local rockets = prefix .. "_rockets"
  if not is_var("items." .. rockets) then
    engine_AddVar("items", rockets, "TGameItem")
    set("items." .. rockets, { mesh = "demo_launcher", class = 1, weaponType = 0, bulletType = 1, name = "Launcher",
                                range = 3000, energyTake = 5, mass = 3 })
    if type(demo_arm_gun) == "function" then demo_arm_gun("items." .. rockets, "launcher") end
    set("items." .. rockets .. ".charge", { max = l.rockets, cur = l.rockets, speed = -1 })
    set("items." .. rockets .. ".reloading", { max = l.reload, cur = l.reload })
    short_name(rockets, l.short_name)
  end
  slot(path, l.slot, l.object, rockets, 1)
  -- The repair pack: the usable item, 20 seconds of repair.
  local r = w.repair
  local pack = prefix .. "_repairpack"
  if not is_var("items." .. pack) then
    engine_AddVar("items", pack, "TGameItem")
    set("items." .. pack, { mesh = "demo_module", class = w.module_class, weaponType = 0, functionalType = 1,
                             name = "Repair pack" })
    set("items." .. pack .. ".charge", { max = r.charge, cur = r.charge, speed = -1 })
    set(add("items." .. pack .. ".effects", "repair", "TRegeneratorEffect"),
        { DPRegen = r.rate, APRegen = r.rate, SPRegen = r.rate })
  end
  slot(path, r.slot, r.object, pack, w.module_class)
  state.reset, state.launched, state.off = false, false, {}
end

local hud_weapons_base_FitPlayer = demo_equipment_FitPlayer
function demo_equipment_FitPlayer(path, prefix)
  if hud_weapons_base_FitPlayer then hud_weapons_base_FitPlayer(path, prefix) end
  hud_weapons_FitPlayer(path, prefix)
end

-- The second gun pair and the launcher start switched off once mounted (the launcher
-- fires through the panel alone); once the launcher is mounted the panel starts from the
-- first gun pair and the launcher: every weapon off, then both cannons of the first pair on.
local function mounted(item)
  return is_var("items." .. item) and engine_GetVar("items." .. item .. ".hex") ~= "0"
end

local function stand_by(item)
  if state.off[item] or not mounted(item) or engine_GetVar("items." .. item .. ".status") ~= "1" then return end
  state.off[item] = true
  engine_Execute("items." .. item .. ".events.onDisable")
end

function hud_weapons_Tick()
  if type(demo_player) ~= "table" then return end
  local prefix = demo_player.prefix
  for _, g in ipairs(hud_weapons.extra_guns) do stand_by(prefix .. "_" .. g[1]) end
  stand_by(prefix .. "_rockets")
  if state.reset or not mounted(prefix .. "_rockets") then return end
  state.reset = true
  engine_Serv("GUNENGINE", "RESET")
  engine_Serv("GUNS", "SWITCH", 1)
end

-- The magnet round the fighter would take its own rockets as they leave: the first
-- launch stands it down, as the rocket demo's first launch does.
function hud_weapons_Launch()
  if not state.launched and type(demo_rockets) == "table" and is_var(demo_rockets.magnet) then
    engine_SetVar(demo_rockets.magnet, tostring(demo_rockets.magnet_reach))
  end
  state.launched = true
  engine_Serv("ROCKETS", "LAUNCH")
end

-- Fire goes through the panel too, which then knows to go back to firing after a launch;
-- where the panel does not fire (no in-flight screen) the ship's own events still do, and
-- a second start or end of the same use changes nothing.
local hud_weapons_base_fire_start = demo_player_fire_start
function demo_player_fire_start()
  engine_Serv("GUNS", "SHOOTON")
  if hud_weapons_base_fire_start then hud_weapons_base_fire_start() end
end
local hud_weapons_base_fire_stop = demo_player_fire_stop
function demo_player_fire_stop()
  engine_Serv("GUNS", "SHOOTOFF")
  if hud_weapons_base_fire_stop then hud_weapons_base_fire_stop() end
end

local hud_weapons_base_Build = iHud.Build
function iHud.Build()
  hud_weapons_base_Build()
  hud_weapons_Build()
end

-- With the player's own tick, once its ship is bound.
local hud_weapons_base_Tick = demo_player_Tick
function demo_player_Tick(ms)
  if hud_weapons_base_Tick then hud_weapons_base_Tick(ms) end
  local ok, err = pcall(hud_weapons_Tick)
  if not ok then log("hud weapons: " .. tostring(err)) end
end
