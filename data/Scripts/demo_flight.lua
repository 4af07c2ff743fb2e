-- The demo fleet's flight: the leader flies a loop of waypoints past the station and three
-- wingmen follow it in formation. Every order goes through engine_PhCommand by object path.
--
-- Scripts cannot read where a ship is, so a waypoint counts as reached when the leader has
-- flown the leg's length at its cruise speed; the next order then turns it toward the
-- following point, a little before the point itself, so it rounds the corner.

demo_flight = {
  leader = "demo_leader",
  wingmen = { "demo_wing_1", "demo_wing_2", "demo_wing_3" },
  -- The leader's speed, below the wingmen's top speed so that they can close up.
  cruise = 110,
  -- Wingmen keep their slot this far beyond their own hull and match the leader's speed.
  slot_distance = 100,
  -- The loop (x, y, z; z up). Its first leg passes the station at the origin close by.
  waypoints = {
    { 800, -260, 60 },
    { 1100, 500, 150 },
    { -1100, 500, 150 },
    { -1100, -260, 0 },
  },
  -- The share of a leg's flying time after which the next point is ordered.
  reach = 0.9,
}

local flight = { started = false, leg = 0, left = 0, from = nil }

local function path_of(name) return "obj." .. name end

-- A fleet ship has its physics unit once the world has placed it.
local function placed(name)
  return engine_IsVar(path_of(name)) == 1 and engine_GetVar(path_of(name) .. ".ph") ~= "0"
end

local function start_of(name)
  for _, ship in ipairs(type(demo_scene) == "table" and demo_scene.ships or {}) do
    if ship.name == name and type(ship.at) == "table" then return ship.at end
  end
  return { 0, 0, 0 }
end

local function distance(a, b)
  local dx, dy, dz = b[1] - a[1], b[2] - a[2], b[3] - a[3]
  return math.sqrt(dx * dx + dy * dy + dz * dz)
end

local function next_leg()
  local points = demo_flight.waypoints
  flight.leg = math.mod(flight.leg, table.getn(points)) + 1
  local p = points[flight.leg]
  engine_PhCommand(path_of(demo_flight.leader), "goToPoint", "demo leg " .. flight.leg, p[1], p[2], p[3])
  flight.left = flight.left + distance(flight.from, p) / demo_flight.cruise * 1000 * demo_flight.reach
  flight.from = p
end

local function start()
  for _, name in ipairs(demo_flight.wingmen) do
    engine_PhCommand(path_of(name), "followToObj", "demo formation", demo_flight.leader, demo_flight.slot_distance,
                     "", "1")
  end
  flight.from = start_of(demo_flight.leader)
  flight.left = 0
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
    return
  end
  flight.left = flight.left - ms
  if flight.left <= 0 then next_leg() end
end
