-- The demo's world: the station location of the planet system, the placement templates of
-- the demo objects, and an enemy fighter that a script destroys after 20 seconds. Ten
-- seconds in, a timer stealths the enemy; a wingman with a detector reveals it when it comes
-- close. The destroyed enemy leaves the world when its destroy effects have played.

demo_world = { location = "data/Locations/demo_outpost.cm", location_helper = "station_point",
               enemy = "demo_enemy", enemy_lifetime = 20000,
               stealth_after = 10, detector = "demo_wing_3", detect_range = 600 }

local elapsed = 0
local enemyGone = false
local armed = false
local lastSeen = nil

function demo_world_Init()
  elapsed = 0
  enemyGone = false
  armed = false
  lastSeen = nil
  local location = engine_LoadLocation(demo_world.location)
  engine_AssignLocationToUHelper(location, demo_world.location_helper)
end

-- The object's placement: at the system's helper "max_name"; a ship (class 2) of its side.
function demo_world_Template(ship)
  local path = "obj." .. ship.name
  if ship.max_name then engine_SetVar(path .. ".max_name", ship.max_name) end
  if ship.class then engine_SetVar(path .. ".SOClass", tostring(ship.class)) end
  if ship.fraction and tostring(engine_IsVar("fractions." .. ship.fraction)) == "1" then
    engine_SetVar(path .. ".fraction", ship.fraction)
  end
end

-- Once the enemy is there: its stealth timer, its leaving the world after destruction, and
-- the detector of one wingman.
local function arm(path)
  armed = true
  engine_SetVar(path .. ".events.onDeleted", "engine_DelVar(" .. string.format("%q", path) .. ")")
  engine_AddVar(path .. ".effects", "demo_stealth", "TGameTimeEffect")
  engine_SetVar(path .. ".effects.demo_stealth.timeMax", tostring(demo_world.stealth_after))
  engine_SetVar(path .. ".effects.demo_stealth.events.onEndTime",
                "engine_SetVar(" .. string.format("%q", path .. ".invisible") .. ", '1') log('demo world: the enemy is stealthed')")
  local detector = "obj." .. demo_world.detector
  if tostring(engine_IsVar(detector)) == "1" then
    engine_SetVar(detector .. ".detectRange", tostring(demo_world.detect_range))
    engine_SetVar(detector .. ".isDetector", "1")
  end
end

-- Says when the stealthed enemy is revealed and when it hides again.
local function watch_stealth(path)
  local seen = tostring(engine_GetVar(path .. ".invisible.detected")) == "1"
  local hidden = tostring(engine_GetVar(path .. ".invisible.active")) == "1"
  if not hidden then return end
  if seen ~= lastSeen then
    log(seen and "demo world: the wingman's detector reveals the enemy" or "demo world: the enemy is hidden")
    lastSeen = seen
  end
end

function demo_world_Tick(ms)
  if enemyGone then return end
  local path = "obj." .. demo_world.enemy
  if tostring(engine_IsVar(path)) ~= "1" then return end
  if not armed then arm(path) end
  watch_stealth(path)
  elapsed = elapsed + ms
  if elapsed < demo_world.enemy_lifetime then return end
  enemyGone = true
  -- Destroyed: its destroy effects play, and its "onDeleted" takes it out when they end.
  engine_Execute(path .. ".events.onDestroyed")
end
