-- Start script of the demo content. The engine runs it once at start-up, then calls
-- beh_Init() and, every 100 ms of game time, obj_Tick(ms).

strings = strings or {}

-- Length of a Lua list, or nil for something that is not one (the engine asks it of
-- mesh entries' sub-object lists).
function length(t)
  if type(t) ~= "table" then return nil end
  return table.getn(t)
end

function beh_Init()
end

function obj_Tick(ms)
end
