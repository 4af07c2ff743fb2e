-- Flying the player's ship by hand. F7 takes the controls (the mouse and the stick steer
-- while in flight) and hands them back; the hot keys below work while the ship is the
-- player's and do nothing in the menu before it is.
--
--   W / S      speed up / down          X / G / N  slowest / full / back to the throttle
--   A / D      strafe (while held)      Q / E      roll (while held)
--   1 / 2      half-turn left / right   TAB        afterburner (while held)
--   M          attack -> defence -> normal regime
--   H / J / K  heat / freeze / hold the temperature
--   SPACE, joystick button 0: fire

-- The afterburner: 1.6 times the top speed, up in 1.5 s, down in 2 s, a short shake.
engine_SetVar("bal.forsageMaxSpeedCoefficient", 1.6)
engine_SetVar("bal.forsageAccselerationTime", 1.5)
engine_SetVar("bal.forsageDecelerationTime", 2)
engine_SetVar("bal.forsageQuakeTime", 0.6)
engine_SetVar("bal.forsageQuakeAmplitude", 0.4)
engine_SetVar("bal.forsageQuakeFrequency", 30)

flight_keys = {
  -- The throttle the ship starts with, in percent of an engine of power 100.
  throttle = 60,
  slots = {
    pshipRegime = "TPlayerShipBaseRegime",
    pshipRegime2 = "TPlayerShipStabilizationRegime",
    pshipRegimeAuto = "TPlayerShipBaseRegime",
    pshipRegimeForsage = "TPlayerShipBaseRegime",
  },
  keys = {
    { "W", "engine_Serv('SHIP', 'SPEED', 'UP')" },
    { "S", "engine_Serv('SHIP', 'SPEED', 'DOWN')" },
    { "X", "engine_Serv('SHIP', 'SPEED', 'MIN')" },
    { "G", "engine_Serv('SHIP', 'SPEED', 'MAX')" },
    { "N", "engine_Serv('SHIP', 'SPEED', 'NORM')" },
    { "A", "engine_Serv('PHYSICS', 'SHIP', 'STRAFELEFT')", "engine_Serv('PHYSICS', 'SHIP', 'STRAFESTOP')" },
    { "D", "engine_Serv('PHYSICS', 'SHIP', 'STRAFERIGHT')", "engine_Serv('PHYSICS', 'SHIP', 'STRAFESTOP')" },
    { "Q", "engine_Serv('PHYSICS', 'SHIP', 'ROTATELEFT')", "engine_Serv('PHYSICS', 'SHIP', 'STOPROTATE')" },
    { "E", "engine_Serv('PHYSICS', 'SHIP', 'ROTATERIGHT')", "engine_Serv('PHYSICS', 'SHIP', 'STOPROTATE')" },
    { "1", "engine_Serv('PHYSICS', 'SHIP', 'TURNLEFT')" },
    { "2", "engine_Serv('PHYSICS', 'SHIP', 'TURNRIGHT')" },
    { "TAB", "engine_Serv('SHIP', 'FORCING', 'ON')", "engine_Serv('SHIP', 'FORCING', 'OFF')" },
    { "M", "engine_Serv('SHIP', 'MODE', 'TURN')" },
    { "H", "engine_Serv('SHIP', 'MODE', 'HEAT')" },
    { "J", "engine_Serv('SHIP', 'MODE', 'FREEZE')" },
    { "K", "engine_Serv('SHIP', 'MODE', 'NOHEATNOFREEZE')" },
    { "SPACE", "flight_keys_Fire(true)", "flight_keys_Fire(false)" },
    { "JOYSTICK_BUTTON0", "flight_keys_Fire(true)", "flight_keys_Fire(false)" },
  },
}

-- The guns are the demo player's; without them the key does nothing.
function flight_keys_Fire(on)
  if on then
    if demo_player_fire_start then demo_player_fire_start() end
  else
    if demo_player_fire_stop then demo_player_fire_stop() end
  end
end

local function is_var(path) return tostring(engine_IsVar(path)) == "1" end

-- A new player ship gets an engine to throttle and its four regime slots, which the speed,
-- afterburner and regime keys then change.
function flight_keys_Ship()
  if type(player) ~= "table" or not player.ship then return end
  local path = "obj." .. player.ship
  if not is_var(path .. ".param.p_engine") then return end
  if tonumber(engine_GetVar(path .. ".param.p_engine.max")) == 0 then
    engine_SetVar(path .. ".param.p_engine.max", 100)
    engine_SetVar(path .. ".param.p_engine.cur", flight_keys.throttle)
  end
  for slot, class in pairs(flight_keys.slots) do
    if not is_var(path .. ".effects." .. slot) then engine_AddVar(path .. ".effects", slot, class) end
  end
end

function flight_keys_Init()
  for i, k in ipairs(flight_keys.keys) do
    local name = "FlightKey" .. i
    engine_Desktop("insert", name, "desktop", "", "THotKeyNode")
    if k[3] then
      engine_Desktop("update", name, "HOTKEY", k[1], "ONKEYDOWN", k[2], "ONKEYUP", k[3])
    else
      engine_Desktop("update", name, "HOTKEY", k[1], "ONKEYDOWN", k[2])
    end
  end
end

local flight_keys_base_updatePlayerShip = updatePlayerShip
function updatePlayerShip()
  if flight_keys_base_updatePlayerShip then flight_keys_base_updatePlayerShip() end
  flight_keys_Ship()
end

-- In flight the user flies the ship; out of it the computer does.
if type(iMenu) == "table" and type(iMenu.ToggleFlight) == "function" then
  local flight_keys_base_ToggleFlight = iMenu.ToggleFlight
  function iMenu.ToggleFlight()
    flight_keys_base_ToggleFlight()
    if is_var("player.selfShipControl") then
      engine_SetVar("player.selfShipControl", iMenu.flight and 1 or 0)
    end
  end
end

local flight_keys_base_beh_Init = beh_Init
function beh_Init()
  flight_keys_base_beh_Init()
  flight_keys_Init()
end
