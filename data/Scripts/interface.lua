-- The interface side of the demo. The desktop reports every key press by name to
-- iGame.ParseCheatCode and keeps KeyButton on the modifier key held; the demo remembers
-- the last key and the last modifier, and writes them to the log.
iGame = iGame or {}
iGame.lastKey = ""

function iGame.ParseCheatCode(name)
  iGame.lastKey = name
  log("key: " .. name .. (KeyButton and KeyButton ~= "space" and (" with " .. KeyButton) or ""))
end

-- A hot key on the desktop's tree: F12 (with no modifier held) writes the node that
-- handled it. Scripts reach the tree through the desktop command global once it exists.
if engine_Desktop then
  engine_Desktop("insert", "DemoHotKey", "desktop", "", "THotKeyNode")
  engine_Desktop("update", "DemoHotKey", "HOTKEY", "F12", "ONKEYDOWN", "log('hot key F12 on ' .. slf)")
end
