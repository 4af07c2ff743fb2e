-- Two screen parts driven through node handles: the loading screen switched on while a
-- scene loads, and the player ship's speed under the tactical map. The handles are
-- taken when the parts are built; the texts and the switch go through them.
hud_system = { speed = "HudSpeed", loading = "LoadingScreen", every = 500, left = 0, handles = {} }

local function insert(name, parent, class)
  engine_Desktop("insert", name, parent, "", class)
end

local function update(name, ...)
  engine_Desktop("update", name, ...)
end

-- The loading screen is wanted by the start-up's own scene load, which comes before the
-- rest of the HUD is built: it is made by whichever asks for it first.
function hud_system.BuildLoading()
  if hud_system.handles.loading then return end
  insert(hud_system.loading, "desktop", "TLabelNode")
  update(hud_system.loading, "LEFT", 0, "TOP", 0, "WIDTH", 1024, "HEIGHT", 768, "COLOR", "FF05080C",
         "FRAMECOLOR", "00000000", "FONTSIZE", 24, "TEXTLEFT", 0, "TEXTTOP", 360, "TEXTWIDTH", 1024,
         "TEXTHEIGHT", 40, "TEXTALIGN", "CENTER", "TEXTCOLOR", "FFB0D0F0", "TEXT", "Loading...",
         "ENABLED", 0, "VISIBLE", 0)
  hud_system.handles.loading = get_hex(hud_system.loading)
end

function hud_system.Build()
  hud_system.BuildLoading()
  -- Just under the tactical map's place (the map is the menu's; a screen without it still
  -- shows the speed).
  insert(hud_system.speed, "desktop", "TLabelNode")
  update(hud_system.speed, "LEFT", 832, "TOP", 196, "WIDTH", 176, "HEIGHT", 18, "COLOR", "00000000",
         "FRAMECOLOR", "00000000", "FONTSIZE", 13, "TEXTWIDTH", 176, "TEXTHEIGHT", 18, "TEXTALIGN", "CENTER",
         "TEXTCOLOR", "FF90E0A0", "ENABLED", 0)
  hud_system.handles.speed = get_hex(hud_system.speed)
end

local function player_path()
  if type(player) ~= "table" or type(player.ship) ~= "string" or player.ship == "" then return nil end
  local path = "obj." .. player.ship
  if tostring(engine_IsVar(path)) ~= "1" or engine_GetVar(path .. ".hex") == "0" then return nil end
  return path
end

function hud_system.SpeedTick(ms)
  local h = hud_system.handles.speed
  if not h then return end
  hud_system.left = hud_system.left - ms
  if hud_system.left > 0 then return end
  hud_system.left = hud_system.every
  local path = player_path()
  if not path then
    setfast_text(h, "")
    return
  end
  setfast_text(h, "Speed " .. engine_GetObjSpeed(engine_GetHex(path)))
end

local hudSystemBeforeBuild = iHud.Build
function iHud.Build()
  hudSystemBeforeBuild()
  hud_system.Build()
end

local hudSystemBeforeTick = obj_Tick
function obj_Tick(ms)
  if hudSystemBeforeTick then hudSystemBeforeTick(ms) end
  hud_system.SpeedTick(ms)
end

-- A scene loads for a while: its loading screen is switched on for it and drawn at once,
-- before the long work, so the player sees it while the scene loads.
local hudSystemBeforeLoadScene = loadScene
function loadScene(sceneId, text)
  hud_system.BuildLoading()
  local h = hud_system.handles.loading
  if h then
    setfast_visible(h, 1)
    FirstTimeInit()
  end
  if hudSystemBeforeLoadScene then hudSystemBeforeLoadScene(sceneId, text) end
  if h then setfast_visible(h, 0) end
end
