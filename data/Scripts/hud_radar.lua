-- The radar, the warning lights and the markers' bars and readouts of the in-flight screen.
-- The radar "Radar" sits at the bottom middle; the engine adds a dot to it for each raider,
-- ship of the fleet and patrol point it marks, from the four "RadarLabel_" patterns.
-- The lights of "IndicatorArray" stand in a block at the top middle and show only while
-- lit.
-- The ship markers' durability, shield and armor become bars over the frame, their distances and speeds
-- readouts the engine keeps up to date.
iHud = iHud or { marked = {} }

local function insert(name, parent, class, pattern)
  engine_Desktop("insert", name, parent, pattern or "", class)
end

local function update(name, ...)
  engine_Desktop("update", name, ...)
end

-- The dot patterns by kind: picture, picture of the selection, colours in front and
-- behind, range.
local radar_kinds = {
  { "RadarLabel_enemy", "interface/marker.bmp", "interface/hud_waypoint.bmp", "FFFF4030", "70FF4030", 40000 },
  { "RadarLabel_friend", "interface/marker.bmp", "interface/hud_waypoint.bmp", "FF40FF70", "7040FF70", 40000 },
  { "RadarLabel_Waypoint", "interface/hud_waypoint.bmp", "interface/marker.bmp", "FF60C8FF", "7060C8FF", 80000 },
  { "RadarLabel_ShipWaypoint", "interface/hud_waypoint.bmp", "interface/marker.bmp", "FF60C8FF", "7060C8FF", 80000 },
}

function iHud.BuildRadar()
  insert("Radar", "desktop", "TRadar")
  update("Radar", "LEFT", 448, "TOP", 632, "WIDTH", 128, "HEIGHT", 128, "COLOR", "00000000",
         "FRAMECOLOR", "00000000", "IMAGE", "interface/hud_radar.bmp", "IMAGEWIDTH", 128, "IMAGEHEIGHT", 128,
         "IMAGECOLOR", "FFFFFFFF", "ENABLED", 0)
  for _, k in ipairs(radar_kinds) do
    insert(k[1], "HudPatterns", "TRadarNode")
    update(k[1], "WIDTH", 0, "HEIGHT", 0, "COLOR", "00000000", "FRAMECOLOR", "00000000", "ENABLED", 0,
           "IMAGE", k[2], "SELECTEDIMAGE", k[3], "IMAGECOLOR", k[4], "BACKCOLOR", k[5], "IMAGESIZE", 10,
           "BACKIMAGESIZE", 6, "VISIBLERANGE", k[6])
  end
end

-- The lights in the engine's order; those that report a moment go out by themselves.
local lights = {
  "itApproach", "itShieldOff", "itShieldOffPermanent", "itShieldDismount", "itArmorOff", "itArmorOffPermanent",
  "itArmorDismount", "itFire", "itCriticalDamageValue", "itAutopilot", "itMessage", "itDefendMode", "itAttackMode",
  "itHeatMode", "itFreezeMode", "itNormalizeMode", "itStealthMode", "itBerserkMode", "itIsDetected", "itImpact",
  "itMissileApproach", "itMissileDestroy", "itMineField", "itCriticalDamage", "itRepair", "itFreez", "itSafety",
  "itOnAim", "itOnGunning", "itNewMission", "itMissionComplete", "itMissionFailed", "itProtectWarning",
  "itFormation", "itCheckFormation",
}
local light_times = { itImpact = 1500, itMissileDestroy = 2000, itMessage = 3000, itNewMission = 4000,
                      itMissionComplete = 5000, itMissionFailed = 5000, itShieldOff = 1500, itArmorOff = 1500 }
-- Warnings amber, modes blue.
local light_modes = { itDefendMode = true, itAttackMode = true, itHeatMode = true, itFreezeMode = true,
                      itNormalizeMode = true, itStealthMode = true, itBerserkMode = true, itAutopilot = true,
                      itFormation = true, itSafety = true }

-- A light's caption: its name without the prefix, the long ones shortened to fit a box.
local light_short = {
  itShieldOffPermanent = "ShieldLost", itArmorOffPermanent = "ArmorLost", itShieldDismount = "NoShield",
  itArmorDismount = "NoArmor", itCriticalDamageValue = "CritValue", itCriticalDamage = "Critical",
  itMissileApproach = "Missile!", itMissileDestroy = "MissileDown", itMissionComplete = "MissionDone",
  itMissionFailed = "MissionLost", itNormalizeMode = "Normalize", itProtectWarning = "Protect",
  itCheckFormation = "CheckForm",
}
local function light_caption(name)
  return light_short[name] or string.sub(name, 3)
end

-- Five columns of seven at the top middle, clear of the map and the side panels.
function iHud.BuildIndicators()
  insert("IndicatorArray", "desktop", "TIndicator")
  update("IndicatorArray", "LEFT", 302, "TOP", 6, "WIDTH", 0, "HEIGHT", 0)
  for i, name in ipairs(lights) do
    local colour = light_modes[name] and "A04080C0" or "B0C08020"
    local column, row = math.mod(i - 1, 5), math.floor((i - 1) / 5)
    insert(name, "IndicatorArray", "TMegaButton")
    update(name, "LEFT", column * 84, "TOP", row * 13, "WIDTH", 82, "HEIGHT", 12, "COLOR", colour,
           "FRAMECOLOR", "00000000", "FONTSIZE", 9, "TEXTLEFT", 3, "TEXTWIDTH", 80, "TEXTHEIGHT", 12,
           "TEXTCOLOR", "FFFFFFFF", "TEXT", light_caption(name), "ENABLED", 0, "VISIBLE", 0)
  end
  engine_Desktop("IndicatorArray::INIT")
  for name, ms in pairs(light_times) do
    update("IndicatorArray", "ACTIVEINDICATOR", name, "AUTOOFFTIME", ms)
  end
end

-- The marker parts that become bars and readouts, by the names hud.lua builds them under
-- (before it gives them the names the engine binds by).
local bar_params = { Durability = "durability", Shield = "shield", Armor = "armor" }
local readouts = {
  TESHelper_dist = "TAHRange", TNSHelper_dist = "TAHRange", TFSHelper_dist = "TAHRange",
  TWPHelper_dist = "TAHRange", TESHelper_pdist = "TAHRange", TFSHelper_pdist = "TAHRange",
  TNSHelper_speed = "TAHSpeed", TFSHelper_speed = "TAHSpeed",
}
-- The ships' distances stand above their bars, clear of the frame.
local readout_tops = { TESHelper_dist = -66, TNSHelper_dist = -66, TFSHelper_dist = -66 }
local bars = {}
for _, p in ipairs({ "TESHelper", "TNSHelper", "TFSHelper" }) do
  local i = 0
  for _, part in ipairs({ "Durability", "Shield", "Armor" }) do
    bars[p .. "_" .. part] = { param = bar_params[part], row = i }
    i = i + 1
  end
end

-- A bar over the active frame, above the name: green, amber, red by the value over a dark
-- rest.
local function make_bar(name, bar)
  update(name, "LEFT", 4, "TOP", -50 + bar.row * 5, "WIDTH", 56, "HEIGHT", 3, "TEXT", "", "PARAMID", bar.param,
         "DCOLOR1_100", "FF40E060", "DCOLOR1_50", "FFE0C040", "DCOLOR1_25", "FFFF4030",
         "DCOLOR2_100", "60303030", "DCOLOR2_50", "60303030", "DCOLOR2_25", "60303030")
  for _, part in ipairs({ "Bar_1", "Bar_2" }) do
    insert(name .. "_" .. part, name, "TMegaButton")
    update(name .. "_" .. part, "FRAMECOLOR", "00000000", "ENABLED", 0, "NAME", part)
  end
end

-- hud.lua builds those parts as plain captions; while it does, their class is swapped and
-- the bars get their look and parts right after the caption's own settings.
local function with_readouts(build)
  local real = engine_Desktop
  local shaped = {}
  engine_Desktop = function(...)
    local args = { ... }
    local n = select("#", ...)
    local name = args[2]
    if args[1] == "insert" and n >= 3 and (bars[name] or readouts[name]) then
      args[5] = bars[name] and "TAHObjParamBar" or readouts[name]
      if n < 5 then n = 5 end
      if args[4] == nil then args[4] = "" end
    end
    real(unpack(args, 1, n))
    if args[1] == "update" and not shaped[name] then
      if bars[name] then
        shaped[name] = true
        make_bar(name, bars[name])
      elseif readout_tops[name] then
        shaped[name] = true
        real("update", name, "TOP", readout_tops[name])
      end
    end
  end
  local ok, err = pcall(build)
  engine_Desktop = real
  if not ok then error(err, 0) end
end

local radarBeforeBuild = iHud.Build
function iHud.Build()
  with_readouts(radarBeforeBuild)
  iHud.BuildRadar()
  iHud.BuildIndicators()
end
