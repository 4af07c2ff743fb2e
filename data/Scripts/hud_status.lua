-- The in-flight status displays: the player ship's panel (shield, armour and hull icons,
-- numbers and bars, the damage total), the speed and "energy" gauges with their labels,
-- the temperature bar, the afterburner and speed-matching marks, and the target panel
-- (ship view, name, speed, range, bars, kill message) with the aim mark. The engine fills
-- them each frame; the scripts here give it the warning sounds and hear the regime
-- changes.
iHud = iHud or { marked = {} }
iHud.status = iHud.status or { clock = 0, played = {} }

local function insert(name, parent, class)
  engine_Desktop("insert", name, parent, "", class or "TMegaButton")
end

local function update(name, ...)
  engine_Desktop("update", name, ...)
end

-- A plain rectangle of a picture, `w` by `h`, that takes no clicks.
local function plate(name, parent, left, top, w, h, image, colour, class)
  insert(name, parent, class)
  update(name, "LEFT", left, "TOP", top, "WIDTH", w, "HEIGHT", h, "COLOR", "00000000", "FRAMECOLOR", "00000000",
         "ENABLED", 0)
  if image then
    update(name, "IMAGE", image, "IMAGEWIDTH", w, "IMAGEHEIGHT", h, "IMAGECOLOR", colour or "FFFFFFFF")
  end
end

-- A line of text.
local function label(name, parent, left, top, w, colour, text, align)
  plate(name, parent, left, top, w, 14)
  update(name, "FONTSIZE", 11, "TEXTWIDTH", w, "TEXTHEIGHT", 14, "TEXTALIGN", align or "LEFT",
         "TEXTCOLOR", colour or "FFD0E0FF")
  if text then update(name, "TEXT", text) end
end

-- A bar the engine sets between 0 and 1.
local function bar(name, parent, left, top, class)
  plate(name, parent, left, top, 90, 6, nil, nil, class)
  update(name, "COLOR", "40203040", "DCOLOR1_100", "FF40E060", "DCOLOR1_50", "FFE0C040", "DCOLOR1_25", "FFFF4030",
         "DCOLOR2_100", "60303030", "DCOLOR2_50", "60303030", "DCOLOR2_25", "60303030")
  -- A bar draws through its two parts, found by these names under it.
  for _, part in ipairs({ "Bar_1", "Bar_2" }) do
    engine_Desktop("insert", name .. "_" .. part, name, "", "TMegaButton")
    update(name .. "_" .. part, "FRAMECOLOR", "00000000", "ENABLED", 0, "NAME", part)
  end
end

local bar_image = "interface/bar.bmp"

function iHud.BuildStatus()
  -- The ship's own panel, on the right under the target panel.
  plate("ParametersPanel", "desktop", 812, 440, 200, 110, "interface/panel.bmp", "80304060")
  plate("p_back_icon", "ParametersPanel", 0, 0, 200, 110, "interface/panel.bmp", "B3FF6040")
  local rows = { { "sp", "SHIELD", "FF60C0FF" }, { "ap", "ARMOUR", "FFFFD060" }, { "dp", "HULL", "FF80FF80" } }
  for i, r in ipairs(rows) do
    local top = 10 + (i - 1) * 28
    plate(r[1] .. "_icon", "ParametersPanel", 8, top, 20, 20, "interface/emblem.bmp", r[3])
    label(r[1] .. "_caption", "ParametersPanel", 34, top, 60, r[3], r[2])
    label(r[1] .. "_label", "ParametersPanel", 150, top, 44, r[3], "0", "RIGHT")
    bar(r[1] .. "_bar", "ParametersPanel", 34, top + 15, "TActiveHelperBar")
  end
  label("itCriticalDamageValue", "ParametersPanel", 8, 92, 100, "FFFFFFFF", "100%")

  -- The speed scale, with the engine's labels riding it, and the "energy" scale beside it,
  -- left of the sight: the engine places the labels by the panel's own corner.
  plate("GaugePanel", "desktop", 220, 0, 200, 600)
  plate("bar_Speed", "GaugePanel", 30, 300, 12, 200, bar_image, "FF40A0FF")
  plate("point_Speed", "GaugePanel", 26, 300, 20, 200, bar_image, "FFFFFFFF")
  plate("point_MaxSpeed", "GaugePanel", 26, 300, 20, 200, bar_image, "FFFF6040")
  label("MaxSpeed", "GaugePanel", 60, 300, 40, "FF40A0FF")
  label("MinSpeed", "GaugePanel", 60, 480, 40, "FF40A0FF")
  label("P_SpeedValue", "GaugePanel", 60, 400, 40, "FFFFFFFF")
  label("cur_MaxSpeed", "GaugePanel", 60, 340, 40, "FFFF6040")
  plate("panel_Energy", "GaugePanel", 126, 296, 20, 208, bar_image, "60FFA040")
  plate("bar_Energy", "GaugePanel", 130, 300, 12, 200, bar_image, "FFFFA040")
  label("MaxEnergy", "GaugePanel", 95, 300, 30, "FFFFA040", nil, "RIGHT")
  label("MinEnergy", "GaugePanel", 95, 500, 30, "FFFFA040", "0", "RIGHT")
  label("P_PowerValue", "GaugePanel", 95, 400, 30, "FFFFFFFF", nil, "RIGHT")
  label("Overheat", "GaugePanel", 100, 280, 80, "FFFF4020", "OVERHEAT")
  update("Overheat", "VISIBLE", 0)
  plate("bar_Temperature", "GaugePanel", 20, 520, 160, 8, bar_image, "FF808080")
  label("ForsageTransporant", "GaugePanel", 20, 536, 100, "FFFF8040", "AFTERBURNER")
  update("ForsageTransporant", "VISIBLE", 0)
  label("MachSpeedIcon", "GaugePanel", 20, 552, 100, "FF60FFC0", "SPEED MATCH")
  update("MachSpeedIcon", "VISIBLE", 0, "FLASHVISIBLE", 1, "FLASHFREQUENCY", 250)

  -- The target panel, on the right under the tactical map.
  plate("TargetPanel", "desktop", 812, 222, 200, 210, "interface/panel.bmp", "80304060")
  plate("TargetAnimationPanel", "TargetPanel", 60, 50, 80, 80, "interface/sight.bmp", "8060C0FF")
  plate("TargetViewport", "TargetPanel", 10, 10, 180, 120, nil, nil, "TViewportNode")
  update("TargetViewport", "VISIBLE", 0)
  plate("EnemyShipInfo", "TargetPanel", 0, 132, 200, 78)
  update("EnemyShipInfo", "VISIBLE", 0)
  label("ShipName", "EnemyShipInfo", 10, 0, 180, "FFFF8060")
  label("SpeedValue", "EnemyShipInfo", 10, 16, 80, "FFD0D0D0")
  label("RangeValue", "EnemyShipInfo", 110, 16, 80, "FFD0D0D0", nil, "RIGHT")
  bar("TargetShieldBar", "EnemyShipInfo", 10, 38, "TAHObjParamBar")
  bar("TargetArmorBar", "EnemyShipInfo", 10, 50, "TAHObjParamBar")
  bar("TargetDurabilityBar", "EnemyShipInfo", 10, 62, "TAHObjParamBar")
  label("KillMessage", "TargetPanel", 10, 60, 180, "FFFF4030", "TARGET DESTROYED", "CENTER")
  update("KillMessage", "VISIBLE", 0)

  -- The aim mark: where to shoot to meet the selected enemy.
  plate("Deflection", "desktop", 0, 0, 24, 24, "interface/hud_pointer.bmp", "FFFFE040")
  update("Deflection", "VISIBLE", 0)
end

-- The warning sounds. The engine asks every frame a warning holds; a sound is started
-- again only once the last one is over.
i_sound = i_sound or {}
local beeps = {
  event_collision = { file = "data/Sounds/fx/fx_hit.wav", every = 400 },
  event_incoming_missile = { file = "data/Sounds/fx/fx_shot.wav", every = 700 },
  event_mine_field = { file = "data/Sounds/fx/fx_hum.wav", every = 1500 },
  event_on_aim = { file = "data/Sounds/fx/fx_hum.wav", every = 3000 },
  event_critical_damage = { file = "data/Sounds/fx/fx_hit.wav", every = 2000 },
  event_target_lock = { file = "data/Sounds/fx/fx_shot.wav", every = 200 },
}
for name, beep in pairs(beeps) do
  if i_sound[name] == nil then i_sound[name] = beep end
end

if type(play_ex) ~= "function" then
  function play_ex(sound)
    if type(sound) ~= "table" or type(sound.file) ~= "string" then return end
    local st = iHud.status
    local last = st.played[sound]
    if last and st.clock - last < (sound.every or 1000) then return end
    st.played[sound] = st.clock
    engine_PlaySound(sound.file, "interface")
  end
end

-- The nearest missile's distance, in thousands, as the engine formats it.
function showDistanceToRocket(text)
  iHud.status.rocketDistance = text
end

-- Regime changes of the automatic slot.
iGame = iGame or {}
for _, name in ipairs({ "StealthModeOn", "StealthModeOff", "CorterModeOn", "CorterModeOff" }) do
  iGame[name] = iGame[name] or function()
    if type(log) == "function" then log("iGame." .. name) end
  end
end

local statusBeforeBuild = iHud.Build
function iHud.Build()
  statusBeforeBuild()
  iHud.BuildStatus()
end

local statusBeforeTick = obj_Tick
function obj_Tick(ms)
  if statusBeforeTick then statusBeforeTick(ms) end
  local st = iHud.status
  st.clock = st.clock + (tonumber(ms) or 0)
end
