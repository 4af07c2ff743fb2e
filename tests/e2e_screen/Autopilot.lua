-- The autopilot of the whole-mission run: dropped into a scratch copy's autorun folder, it
-- plays the demo as a player does, through the functions the menu's buttons, the name
-- field and the flight keys call. The test puts `autopilot_run = 1` (a new pilot, the
-- mission, a save) or `autopilot_run = 2` (the pilot again, the save loaded) before it.
--
-- It writes what it sees to "autopilot_facts.txt" (each line "name value"; written to a
-- temporary file and renamed, so that a reader never sees half of it). In the first run it
-- waits at the menu and in flight for "autopilot_go.txt" (the test's pictures are taken)
-- and for the name the test types. Every stage has a time limit in game time; a stage that
-- runs out writes "failed <stage>" and quits the game.

autopilot = {
  run = autopilot_run or 1,
  pilot = "Auto Pilot",
  stage = "menu",
  -- Game time in the stage, and the limits (ms) of each stage.
  clock = 0, total = 0,
  limits = { menu = 30000, menu_picture = 60000, name = 60000, briefing = 10000, flyby = 60000,
             flight_picture = 60000, dogfight = 90000, ending = 20000, save = 10000, load = 90000, quit = 10000 },
  facts = {}, log = {}, dialog = {},
}

local ap = autopilot

local function is_var(path) return tostring(engine_IsVar(path)) == "1" end
local function get(path) if is_var(path) then return tostring(engine_GetVar(path)) end return "" end
local function note(text) table.insert(ap.log, text) end

-- The names of an object's children, in order.
local function children(path)
  if not is_var(path) then return {} end
  local chunk = loadstring("return " .. tostring(engine_GetTable(path)))
  local ok, names = false, nil
  if chunk then ok, names = pcall(chunk) end
  if ok and type(names) == "table" then return names end
  return {}
end

local function write()
  local f = io.open("autopilot_facts.tmp", "w")
  if not f then return end
  f:write("run ", ap.run, "\n", "stage ", ap.stage, "\n", "time ", ap.total, "\n")
  local keys = {}
  for k in pairs(ap.facts) do table.insert(keys, k) end
  table.sort(keys)
  for _, k in ipairs(keys) do f:write(k, " ", ap.facts[k], "\n") end
  for i, line in ipairs(ap.dialog) do f:write("dialog", i, " ", line, "\n") end
  for _, line in ipairs(ap.log) do f:write("log ", line, "\n") end
  f:close()
  os.rename("autopilot_facts.tmp", "autopilot_facts.txt")
end

local function go(stage)
  note("stage " .. stage .. " at " .. ap.total)
  ap.stage, ap.clock = stage, 0
end

local function placed(name) return is_var("obj." .. name) and get("obj." .. name .. ".hex") ~= "0" end

local function destroyed(name)
  return not is_var("obj." .. name) or get("obj." .. name .. ".isDestroyed") == "1"
end

-- What a save must bring back: the ship's parameters, the player's items and where they
-- sit, the loaded locations and the statistics. Spaces in values become "_".
-- The ship's parameters change as the flight goes on: `params` reads them, else the rest.
local function state_facts(params)
  local s = {}
  local ship = player and player.ship or ""
  local p = "obj." .. ship
  s["state.ship"] = ship
  if params then
    for _, part in ipairs({ "shield", "armor", "durability", "p_engine" }) do
      for _, v in ipairs({ "max", "cur" }) do
        s["state.param." .. part .. "." .. v] = get(p .. ".param." .. part .. "." .. v)
      end
    end
  else
    for _, slot in ipairs(children(p .. ".slots")) do
      local item = get(p .. ".slots." .. slot .. ".item")
      s["state.slot." .. slot] = item
      if item ~= "" then s["state.item." .. item] = get("items." .. item .. ".class") end
    end
    for _, name in ipairs(children("player.loadedLocations")) do s["state.location." .. name] = "1" end
    -- The counters, and per enemy destroyed its name and count (a list: its value is no text).
    for _, name in ipairs(children("player.statistics")) do
      if name ~= "destroyedEnemyes" then s["state.statistics." .. name] = get("player.statistics." .. name) end
    end
    local killed = "player.statistics.destroyedEnemyes"
    for _, entry in ipairs(children(killed)) do
      s["state.killed." .. get(killed .. "." .. entry .. ".name")] = get(killed .. "." .. entry .. ".counter")
    end
  end
  for k, v in pairs(s) do ap.facts[(string.gsub(k, "%s", "_"))] = (string.gsub(tostring(v), "%s", "_")) end
end

-- The briefing panel shows each state the dialog gives; the autopilot reads them too.
local briefing_Show_before = briefing_Show
function briefing_Show(state)
  if ap.reading then table.insert(ap.dialog, (string.gsub(tostring(state), "[\r\n]", " "))) end
  briefing_Show_before(state)
end

local function answer_index(state, text)
  local i = 1
  while true do
    local _, _, answer = string.find(state, "Answer_" .. i .. "=([^%^]*)%^")
    if not answer then return nil end
    if string.find(answer, text, 1, true) then return i end
    i = i + 1
  end
end

local stages = {}

-- Whether the test has said it took its picture (run 1 only waits for it).
local function test_done()
  if ap.run ~= 1 then return true end
  local f = io.open("autopilot_go.txt", "r")
  if not f then return false end
  f:close()
  os.remove("autopilot_go.txt")
  return true
end

function stages.menu()
  if iMenu and iMenu.shown and is_var("playerSettings.PlayerName") then go("menu_picture") end
end

-- The menu is up: the Options button opens the name field. In the first run the test
-- types the new pilot's name there with the keyboard; in the second the field's Enter
-- picks the pilot again by name.
function stages.menu_picture()
  if not test_done() then return end
  iMenu.ToggleOptions()
  if ap.run == 1 then return go("name") end
  EditText = ap.pilot
  iMenu.playerName = EditText
  pilot_New(EditText)
  go("name")
end

function stages.name()
  if get("playerSettings.PlayerName") ~= ap.pilot then return end
  iMenu.ToggleOptions()
  ap.facts["pilot.name"] = (string.gsub(get("playerSettings.PlayerName"), " ", "_"))
  ap.facts["pilot.typed"] = (string.gsub(tostring(iMenu.playerName), " ", "_"))
  ap.facts["pilot.saves"] = table.getn(pilot.saves or {})
  if ap.run == 1 then go("briefing") else go("load") end
end

-- The flight leader's briefing, read through engine_GetDialog: "ready to launch", then on
-- until the dialog ends.
function stages.briefing()
  ap.reading = true
  briefing_Start()
  local state = ap.dialog[table.getn(ap.dialog)] or ""
  local launch = answer_index(state, "ready to launch")
  if not launch then
    ap.facts.failed = "briefing_has_no_launch_answer"
    return go("quit")
  end
  briefing_Choose(launch)
  for _ = 1, 8 do
    if not briefing.running then break end
    briefing_Choose(1)
  end
  ap.reading = false
  ap.facts["briefing.done"] = tostring(briefing.done == true)
  ap.facts["briefing.running"] = tostring(briefing.running == true)
  -- The Start button.
  iMenu.Show(false)
  go("flyby")
end

-- Whether the fly-by has ended, the outpost is up, the ship is the player's and the HUD
-- shows.
local function in_flight()
  if scene_intro and scene_intro.running then return false end
  if not (player and player.ship and placed(player.ship)) then return false end
  for _, r in ipairs(demo_raiders.raiders) do if not placed(r.name) then return false end end
  return iHud and iHud.lists and iHud.lists.started
end

function stages.flyby()
  if not in_flight() then return end
  -- F7: the controls are the player's; W twice: faster.
  iMenu.ToggleFlight()
  engine_Serv("SHIP", "SPEED", "UP")
  engine_Serv("SHIP", "SPEED", "UP")
  engine_Serv("TARGET", "NEARESTENEMY")
  ap.facts["flight.control"] = get("player.selfShipControl")
  ap.facts["flight.target"] = tostring(engine_Serv("TARGET", "GETID"))
  go("flight_picture")
end

-- The test takes its picture of the flight and says so.
function stages.flight_picture()
  if not test_done() then return end
  -- The demo's camera stops changing views: the aim follows the player's own.
  demo_camera_Tick = function() end
  if type(demo_rockets) == "table" then demo_rockets.volley_at = 1000000000 end
  cockpit_Toggle()
  ap.kills = get("player.statistics.destroyedEnemyCounter")
  go("dogfight")
end

local hold = {}
local function helper(at, distance)
  hold.n = (hold.n or 0) + 1
  return engine_AddEncounterHelper(at, "autopilot_" .. hold.n, distance)
end

-- Each raider in turn, selected the way the target keys select, is met in front of the
-- guns and fired at until it is destroyed.
function stages.dogfight()
  local current
  for _, r in ipairs(demo_raiders.raiders) do
    if not destroyed(r.name) then current = r.name break end
  end
  if not current then
    flight_keys_Fire(false)
    if hold.h then engine_DelGlobalHelper(hold.h) hold.h = nil end
    ap.facts["dogfight.kills"] = get("player.statistics.destroyedEnemyCounter")
    return go("ending")
  end
  if hold.name ~= current then
    hold.name = current
    engine_Serv("TARGET", "SETID", current)
    ap.facts["dogfight.selected." .. current] = tostring(engine_Serv("TARGET", "GETID"))
    for _, part in ipairs({ "shield", "armor" }) do
      local value = "obj." .. current .. ".param." .. part .. ".cur"
      if is_var(value) then engine_SetVar(value, "0") end
    end
    flight_keys_Fire(true)
  end
  local hex = get("obj." .. player.ship .. ".hex")
  local h = helper(hex, 150)
  if h then
    engine_PhCommand("obj." .. current, "teleport", "autopilot", h)
    engine_PhCommand("obj." .. current, "stop", "autopilot", 0)
  end
  if hold.h then engine_DelGlobalHelper(hold.h) end
  hold.h = h
end

-- The mission's own ending: the objectives are met and it says so.
function stages.ending()
  if not (type(demo_mission) == "table" and demo_mission.complete) then return end
  ap.facts["ending.objectives"] = table.getn(children("player.objectives"))
  go("save")
end

-- F5's save, then what it holds.
function stages.save()
  saves_Quick()
  ap.facts["save.id"] = get("playerSettings.curSave")
  state_facts(true)
  state_facts(false)
  go("quit")
end

-- The pilot's last save from the pilot panel's list, loaded in flight once the world has
-- settled (the load keeps the world and brings back the player).
function stages.load()
  if ap.loading then
    if not (player and player.ship and placed(player.ship)) then return end
    -- The slots link their items at the next ticks.
    ap.loaded = (ap.loaded or 0) + 1
    if ap.loaded < 10 then return end
    state_facts(false)
    -- The raiders the world kept, armed before the load: their guns are theirs again.
    for _, r in ipairs(demo_raiders.raiders) do
      if not destroyed(r.name) then
        ap.facts["world." .. r.name .. ".gun01"] = get("obj." .. r.name .. ".slots.gun01.item")
      end
    end
    ap.facts["save.id"] = get("playerSettings.curSave")
    return go("quit")
  end
  if table.getn(pilot.saves or {}) == 0 then
    ap.facts.failed = "no_save_listed"
    return go("quit")
  end
  if not in_flight() then ap.settled = 0 return end
  ap.settled = (ap.settled or 0) + 1
  if ap.settled < 30 then return end
  ap.loading = true
  iMenu.Show(false)
  pilot_Load(4)
  state_facts(true)
end

function stages.quit()
  ap.facts.done = ap.facts.failed and "0" or "1"
  write()
  ap.stage = "quitting"
  engine_Serv("GAME", "QUIT")
end

local function tick(ms)
  ap.clock = ap.clock + ms
  ap.total = ap.total + ms
  local step = stages[ap.stage]
  if not step then return end
  if ap.stage ~= "quit" and ap.clock > (ap.limits[ap.stage] or 30000) then
    ap.facts.failed = ap.stage
    return go("quit")
  end
  step()
end

local autopilot_base_Tick = obj_Tick
function obj_Tick(ms)
  autopilot_base_Tick(ms)
  local ok, err = pcall(tick, ms)
  if not ok then
    note(tostring(err))
    ap.facts.failed = ap.facts.failed or ("error_in_" .. ap.stage)
    ap.stage = "quit"
  end
  write()
end
