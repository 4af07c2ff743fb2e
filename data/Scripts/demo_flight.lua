-- The demo fleet's flight: the leader flies a loop of waypoints past the station and three
-- wingmen follow it in formation. Every order goes through engine_PhCommand by object path.
--
-- Each waypoint is a trigger at a helper of the system (wp_1 ...). A range effect on the
-- leader watches the next trigger; when the leader comes within "reach_radius" of it, the
-- effect's "onAllInRange" orders the next leg, so the fleet turns a little before the point
-- and rounds the corner.

demo_flight = {
  leader = "demo_leader",
  wingmen = { "demo_wing_1", "demo_wing_2", "demo_wing_3" },
  -- The leader's speed, below the wingmen's top speed so that they can close up.
  cruise = 110,
  -- Wingmen keep their slot this far beyond their own hull and match the leader's speed.
  slot_distance = 100,
  -- The loop (x, y, z; z up) and the system's helpers at its points. Its first leg passes
  -- the station at the origin close by.
  waypoints = {
    { 800, -260, 60, helper = "wp_1" },
    { 1100, 500, 150, helper = "wp_2" },
    { -1100, 500, 150, helper = "wp_3" },
    { -1100, -260, 0, helper = "wp_4" },
  },
  -- How near the leader comes to a waypoint before the next one is ordered.
  reach_radius = 120,
}

local flight = { started = false, leg = 0, watches = 0 }

local function path_of(name) return "obj." .. name end

-- A fleet ship has its physics unit once the world has placed it.
local function placed(name)
  return engine_IsVar(path_of(name)) == 1 and engine_GetVar(path_of(name) .. ".ph") ~= "0"
end

local function trigger_of(leg) return "demo_wp_" .. leg end

-- The waypoints' triggers take their helpers when they are created.
local function make_triggers()
  for leg, p in ipairs(demo_flight.waypoints) do
    local name = trigger_of(leg)
    if engine_IsVar(path_of(name)) ~= 1 then
      engine_AddVar("obj", name, "TGameTrigger")
      engine_SetVar(path_of(name) .. ".max_name", p.helper)
    end
  end
end

-- A range effect on the leader that orders the next leg when the leader reaches the trigger
-- of this one; it goes by itself once it fired.
local function watch(leg)
  flight.watches = flight.watches + 1
  local effect = path_of(demo_flight.leader) .. ".effects.demo_reach_" .. flight.watches
  engine_AddVar(path_of(demo_flight.leader) .. ".effects", "demo_reach_" .. flight.watches, "TGameUniversalRangeEffect")
  engine_AddVar(effect .. ".objs1", "leader")
  engine_SetVar(effect .. ".objs1.leader.obj", demo_flight.leader)
  engine_AddVar(effect .. ".objs2", "waypoint")
  engine_SetVar(effect .. ".objs2.waypoint.obj", trigger_of(leg))
  engine_SetVar(effect .. ".objs2.waypoint.radius", tostring(demo_flight.reach_radius))
  engine_SetVar(effect .. ".events.onAllInRange", "demo_flight_Reached()")
  engine_Execute(effect .. ".events.onEnable")
end

local function next_leg()
  local points = demo_flight.waypoints
  flight.leg = math.mod(flight.leg, table.getn(points)) + 1
  local p = points[flight.leg]
  engine_PhCommand(path_of(demo_flight.leader), "goToPoint", "demo leg " .. flight.leg, p[1], p[2], p[3])
  watch(flight.leg)
end

-- The leader reached the waypoint it was flying to.
function demo_flight_Reached()
  log("demo flight: waypoint " .. flight.leg .. " reached")
  next_leg()
end

local function start()
  for _, name in ipairs(demo_flight.wingmen) do
    engine_PhCommand(path_of(name), "followToObj", "demo formation", demo_flight.leader, demo_flight.slot_distance,
                     "", "1")
  end
  make_triggers()
  next_leg()
  -- The speed order keeps the point order it follows.
  engine_PhCommand(path_of(demo_flight.leader), "stop", "demo cruise", demo_flight.cruise)
  flight.started = true
end

-- Called with the game time of each script tick, in milliseconds.
function demo_flight_Tick(ms)
  if type(demo_flight) ~= "table" then return end
  if not flight.started then
    if not placed(demo_flight.leader) then return end
    for _, name in ipairs(demo_flight.wingmen) do
      if not placed(name) then return end
    end
    start()
  end
end
