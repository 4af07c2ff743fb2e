-- Saved games: what the engine asks of the scripts while it saves and loads a game, and
-- the F5 / F9 keys of the flight. The object files themselves are objects.lua's.

-- Object files of a save hold objects the engine may not have yet: the player's items
-- (a plain list of objects, each made of the class it was written with) and the player's
-- loaded locations (text values). They are made before the table is read back; nothing
-- else is made, so a file cannot put objects of its own into a ship.
local function make_missing(path, data)
  local made = 0
  local function add(parent, name, class)
    if made < 10000 and tostring(engine_IsVar(parent .. "." .. name)) ~= "1" then
      engine_AddVar(parent, name, class)
      made = made + 1
    end
  end
  if data.engineType == "TBaseGameObjectList" then
    for name, child in pairs(data) do
      if type(name) == "string" and type(child) == "table" and type(child.engineType) == "string" then
        add(path, name, child.engineType)
      end
    end
  end
  if data.engineType == "TPlayer" and type(data.loadedLocations) == "table" then
    for name, value in pairs(data.loadedLocations) do
      if type(name) == "string" and name ~= "engineType" and type(value) == "string" then
        add(path .. ".loadedLocations", name, "TGameObjectStringParam")
      end
    end
  end
  -- The enemies the pilot destroyed, each a counter of the statistics.
  local killed = type(data.statistics) == "table" and data.statistics.destroyedEnemyes
  if data.engineType == "TPlayer" and type(killed) == "table" then
    for name, entry in pairs(killed) do
      if type(name) == "string" and type(entry) == "table" and entry.engineType == "TGameStastisticEnemyCounter" then
        add(path .. ".statistics.destroyedEnemyes", name, "TGameStastisticEnemyCounter")
      end
    end
  end
  -- The objectives of the save: their texts come back through the list, which shows them.
  if data.engineType == "TPlayer" and type(data.objectives) == "table" then
    for name, value in pairs(data.objectives) do
      if type(name) == "string" and name ~= "engineType" and type(value) == "string" then
        add(path .. ".objectives", name, "TGameObjective")
      end
    end
  end
end

local plainLoadData = loadData
function loadData(path, file)
  local chunk = loadfile(file)
  local ok, data = false, nil
  if chunk then ok, data = pcall(chunk) end
  if ok and type(data) == "table" then make_missing(path, data) end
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
  -- The items its slots name are the save's, read after the ship: the ones of the flight
  -- go first, or the slots would hold those, which the load then replaces, and end empty.
  for _, slot in pairs(type(data.slots) == "table" and data.slots or {}) do
    local item = type(slot) == "table" and slot.item
    if type(item) == "string" and item ~= "" and tostring(engine_IsVar("items." .. item)) == "1" then
      engine_DelVar("items." .. item)
    end
  end
  loadData("obj." .. name, file)
  engine_UpdatePlayerShip()
end

-- The names of an object's children, in order; nil when there is no such object.
local function child_names(path)
  if tostring(engine_IsVar(path)) ~= "1" then return nil end
  local chunk = loadstring("return " .. tostring(engine_GetTable(path)))
  local ok, names = false, nil
  if chunk then ok, names = pcall(chunk) end
  if ok and type(names) == "table" then return names end
  return nil
end

-- The scene of a save: the subsystem stays; of its locations, those the loaded player lists
-- are loaded and the others unloaded. A location the subsystem lacks is named in the log
-- and left out, and a subsystem the scene lacks leaves the scene as it was.
function loadSavedScene(subsystem, location)
  local locations = "scene." .. tostring(subsystem) .. ".locations"
  local all = type(subsystem) == "string" and subsystem ~= "" and child_names(locations)
  if not all then
    log("saves: the subsystem \"" .. tostring(subsystem) .. "\" of the save is not in the scene; the scene stays as it was")
    return
  end
  -- Only children that are locations (they have a load and an unload) take part.
  local known, real = {}, {}
  for _, name in ipairs(all) do
    local l = locations .. "." .. name
    if tostring(engine_IsVar(l .. ".loaded")) == "1" and tostring(engine_IsVar(l .. ".load")) == "1" and
       tostring(engine_IsVar(l .. ".unload")) == "1" then
      known[name] = true
      table.insert(real, name)
    else
      log("saves: \"" .. l .. "\" is no location; the scene leaves it alone")
    end
  end
  all = real
  local wanted = {}
  for _, name in ipairs(child_names("player.loadedLocations") or {}) do
    if not known[name] then
      log("saves: the location \"" .. tostring(name) .. "\" of the save is not in the subsystem \"" .. subsystem .. "\"")
    else
      wanted[name] = true
    end
  end
  -- The scene may change what is wanted; the locations load in the subsystem's order.
  if type(scene_SavedSceneHook) == "function" then scene_SavedSceneHook(subsystem, wanted) end
  local order = {}
  for _, name in ipairs(all) do
    if wanted[name] then table.insert(order, name) end
  end
  local function loaded(name) return tostring(engine_GetVar(locations .. "." .. name .. ".loaded")) == "1" end
  local function list(name)
    if tostring(engine_IsVar("player.loadedLocations." .. name)) ~= "1" then
      engine_AddVar("player.loadedLocations", name, "TGameObjectStringParam")
      engine_SetVar("player.loadedLocations." .. name, name)
    end
  end
  -- A loaded location is listed by the player until its unload takes it off; the load of
  -- the save emptied the list, so what is to go is listed again first.
  for _, name in ipairs(all) do
    if not wanted[name] and loaded(name) then
      list(name)
      engine_Execute(locations .. "." .. name .. ".unload")
    end
  end
  for _, name in ipairs(order) do
    if loaded(name) then list(name) else engine_Execute(locations .. "." .. name .. ".load") end
  end
  -- The player lists the subsystem's locations that are loaded, and none other of them: a
  -- location the scene left out would name the next save and come back with it. Names the
  -- subsystem does not have stay as the save had them.
  for _, name in ipairs(child_names("player.loadedLocations") or {}) do
    if known[name] and not wanted[name] then engine_DelVar("player.loadedLocations." .. name) end
  end
  log("saves: scene " .. subsystem .. " with " .. table.concat(order, ", "))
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
  if type(pilot_Refresh) == "function" then pilot_Refresh() end
end

function saves_LoadLast()
  local id = engine_GetVar("playerSettings.curSave")
  if id == nil or id == "" then
    log("saves: nothing saved yet")
    return
  end
  engine_Execute("player", "load", id)
  if type(pilot_Refresh) == "function" then pilot_Refresh() end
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

-- The world's own ships keep flying through a load: what the load took from them, the
-- demo gives back (demo_raiders.lua).
local loadSavedSceneOfSaves = loadSavedScene
function loadSavedScene(subsystem, location)
  loadSavedSceneOfSaves(subsystem, location)
  if type(demo_raiders_Rearm) == "function" then demo_raiders_Rearm() end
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
