-- The demo's world: the station location of the planet system, the placement templates of
-- the demo objects, and an enemy fighter that a script destroys after 20 seconds.

demo_world = { location = "data/Locations/demo_outpost.cm", location_helper = "station_point",
               enemy = "demo_enemy", enemy_lifetime = 20000 }

local elapsed = 0
local enemyGone = false

function demo_world_Init()
  elapsed = 0
  enemyGone = false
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

function demo_world_Tick(ms)
  if enemyGone then return end
  elapsed = elapsed + ms
  if elapsed < demo_world.enemy_lifetime then return end
  enemyGone = true
  local path = "obj." .. demo_world.enemy
  if tostring(engine_IsVar(path)) ~= "1" then return end
  -- Destroyed (its destroy effects play), then taken out of the world.
  engine_Execute(path .. ".events.onDestroyed")
  engine_DelVar(path)
end
