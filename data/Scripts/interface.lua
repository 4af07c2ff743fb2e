-- The interface side of the demo. The desktop reports every key press by name to
-- iGame.ParseCheatCode and keeps KeyButton on the modifier key held; the demo remembers
-- the last key and the last modifier, and writes them to the log.
iGame = iGame or {}
iGame.lastKey = ""

function iGame.ParseCheatCode(name)
  iGame.lastKey = name
  -- Keys without a name in the engine's table (the function keys) arrive as "".
  if name == "" then return end
  log("key: " .. name .. (KeyButton and KeyButton ~= "space" and (" with " .. KeyButton) or ""))
end
