-- Saved games: what the engine asks of the scripts while it saves and loads a game, and
-- the F5 / F9 keys of the flight. The object files themselves are objects.lua's.

-- Object files hold, in plain lists (the player's items of a save, its loaded locations),
-- objects the list may not have yet: each is made before the table is read back, of the
-- class it was written with (a text entry is a text value).
local made = 0
local function make_missing(path, data, depth)
  if depth > 8 then return end
  for name, child in pairs(data) do
    if type(name) == "string" and made < 10000 then
      local at = path .. "." .. name
      local exists = tostring(engine_IsVar(at)) == "1"
      if type(child) == "table" and type(child.engineType) == "string" then
        if not exists and data.engineType == "TBaseGameObjectList" then
          engine_AddVar(path, name, child.engineType)
          made = made + 1
          exists = true
        end
        if exists then make_missing(at, child, depth + 1) end
      elseif type(child) == "string" and not exists and data.engineType == "TBaseGameObjectList" then
        engine_AddVar(path, name, "TGameObjectStringParam")
        made = made + 1
      end
    end
  end
end

local plainLoadData = loadData
function loadData(path, file)
  local chunk = loadfile(file)
  local ok, data = false, nil
  if chunk then ok, data = pcall(chunk) end
  if ok and type(data) == "table" then
    made = 0
    make_missing(path, data, 0)
  end
  return plainLoadData(path, file)
end

-- The object counter a save keeps.
service = service or {}
service.objcount = service.objcount or 0
function getUniqId()
  service.objcount = service.objcount + 1
  return service.objcount
end

-- The player ship of a save: the ship of that name is read back from the file (and made
-- when it is not there).
function loadPlayershipToLua(file)
  local name = player and player.ship
  if type(name) ~= "string" or name == "" then
    log("saves: the loaded player names no ship")
    return
  end
  local chunk = loadfile(file)
  local ok, data = false, nil
  if chunk then ok, data = pcall(chunk) end
  if not ok or type(data) ~= "table" then
    log("saves: " .. tostring(file) .. " holds no ship")
    return
  end
  if tostring(engine_IsVar("obj." .. name)) ~= "1" then
    engine_AddVar("obj", name, data.engineType or "TGameObject")
  end
  loadData("obj." .. name, file)
  engine_UpdatePlayerShip()
end

-- The scene of a save: the demo has one system, which stays loaded.
function loadSavedScene(subsystem, location)
  log("saves: scene " .. tostring(subsystem) .. " " .. tostring(location))
end

-- A new pilot's first game.
function saveGameAdv(kind, a, b)
  log("saves: a new game of kind " .. tostring(kind))
end

-- F5 saves the flight under a new id; F9 loads the last save of the profile.
function saves_Quick()
  local id = engine_Execute("player", "getNewSaveId")
  local saved = engine_Execute("player", "save", id)
  if saved ~= nil and saved ~= "" then
    log("saves: saved " .. saved)
  end
end

function saves_LoadLast()
  local id = engine_GetVar("playerSettings.curSave")
  if id == nil or id == "" then
    log("saves: nothing saved yet")
    return
  end
  engine_Execute("player", "load", id)
end

function saves_HotKeys()
  engine_Desktop("insert", "SaveHotKey", "desktop", "", "THotKeyNode")
  engine_Desktop("update", "SaveHotKey", "HOTKEY", "F5", "ONKEYDOWN", "saves_Quick()")
  engine_Desktop("insert", "LoadHotKey", "desktop", "", "THotKeyNode")
  engine_Desktop("update", "LoadHotKey", "HOTKEY", "F9", "ONKEYDOWN", "saves_LoadLast()")
end

-- Frame capture moves to F11: F9 loads.
function capture_HotKey()
  engine_Desktop("insert", "CaptureHotKey", "desktop", "", "THotKeyNode")
  engine_Desktop("update", "CaptureHotKey", "HOTKEY", "F11", "ONKEYDOWN", "capture_Toggle()")
end

dofile((string.gsub(debug.getinfo(1, "S").source, "^@?(.-)[^/\\]*$", "%1")) .. "pilot.lua")

-- The menu gets the pilot panel, the briefing starts, and F5 / F9 save and load.
if type(beh_Init) == "function" then
  local behInitWithoutPilot = beh_Init
  function beh_Init()
    behInitWithoutPilot()
    saves_HotKeys()
    pilot_Build()
    briefing_Build()
    briefing_Start()
  end
end
