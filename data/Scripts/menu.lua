-- The demo's first menu screen, built through the desktop command protocol at beh_Init:
-- a main panel and a side panel that fade in, three button plates made from one
-- pattern (they light up under the cursor), a half-filled gauge, a rotating emblem and
-- a flashing marker. The pictures are made at build time into Textures/interface/.
iMenu = iMenu or {}

local function insert(name, parent, pattern)
  engine_Desktop("insert", name, parent, pattern or "", "TImageNode")
end

local function update(name, ...)
  engine_Desktop("update", name, ...)
end

function iMenu.Build()
  -- Main panel: hidden first, then faded in after a short pause.
  insert("MenuPanel", "desktop")
  update("MenuPanel", "LEFT", 312, "TOP", 140, "WIDTH", 400, "HEIGHT", 460,
         "COLOR", "C0102030", "FRAMECOLOR", "5AAADC",
         "IMAGE", "interface/panel.bmp", "IMAGEWIDTH", 400, "IMAGEHEIGHT", 460, "IMAGECOLOR", "D0FFFFFF",
         "ALPHATIME", 1200, "ALPHAPAUSE", 300, "VISIBLE", 0)
  engine_Desktop("MenuPanel::FADEIN")

  -- The button plates share one hidden pattern; they are buttons with a caption.
  engine_Desktop("insert", "MenuButtonPattern", "desktop", "", "TMegaButton")
  update("MenuButtonPattern", "WIDTH", 256, "HEIGHT", 48, "VISIBLE", 0,
         "IMAGE", "interface/button.bmp", "IMAGEWIDTH", 256, "IMAGEHEIGHT", 48, "IMAGECOLOR", "FFFFFF",
         "FRAMECOLOR", "E6E6F0",
         "ONMOUSEOVER", "set('IMAGECOLOR', 'FFFFE080')",
         "ONMOUSEOUT", "set('IMAGECOLOR', 'FFFFFF')",
         "FONTSIZE", 18, "TEXTWIDTH", 256, "TEXTHEIGHT", 48, "TEXTTOP", 14, "TEXTALIGN", "CENTER",
         "TEXTCOLOR", "FFF0F4FF")
  for i, name in ipairs({ "MenuStart", "MenuOptions", "MenuQuit" }) do
    engine_Desktop("insert", name, "MenuPanel", "MenuButtonPattern", "TMegaButton")
    update(name, "LEFT", 72, "TOP", 40 + (i - 1) * 70, "VISIBLE", 1)
  end
  -- menu buttons and hot keys: begin
  update("MenuStart", "TEXT", "Start", "ONMOUSECLICK", "iMenu.Show(false)")
  update("MenuOptions", "TEXT", "Options", "ONMOUSECLICK", "iMenu.ToggleOptions()")
  update("MenuQuit", "TEXT", "Quit", "ONMOUSECLICK", "engine_Serv('GAME', 'QUIT')")
  local keys = {
    { "MenuKeyEsc", "ESC", "iMenu.Show(not iMenu.shown)" },
    { "MenuKeyPause", "P", "iMenu.TogglePause()" },
    { "MenuKeyQuit", "LCTRL+Q", "engine_Serv('GAME', 'QUIT')" },
    { "MenuKeyFps", "F10", "iMenu.ToggleFps()" },
  }
  for _, k in ipairs(keys) do
    engine_Desktop("insert", k[1], "desktop", "", "THotKeyNode")
    update(k[1], "HOTKEY", k[2], "ONKEYDOWN", k[3])
  end
  iMenu.shown = true
  iMenu.BuildOptions()
  -- menu buttons and hot keys: end

  -- A gauge half full: the picture is clipped at half its width over a dark trough.
  insert("MenuGauge", "MenuPanel")
  update("MenuGauge", "LEFT", 72, "TOP", 270, "WIDTH", 256, "HEIGHT", 24,
         "COLOR", "101820", "FRAMECOLOR", "5AAADC",
         "IMAGE", "interface/bar.bmp", "IMAGELEFT", 0, "IMAGETOP", 4, "IMAGEWIDTH", 256, "IMAGEHEIGHT", 16,
         "IMAGECOLOR", "FFFFFF", "IMAGECLIPRIGHT", 128)

  -- The emblem turns a quarter turn a second.
  insert("MenuEmblem", "MenuPanel")
  update("MenuEmblem", "LEFT", 168, "TOP", 330, "WIDTH", 64, "HEIGHT", 64,
         "IMAGE", "interface/emblem.bmp", "IMAGEWIDTH", 64, "IMAGEHEIGHT", 64, "IMAGECOLOR", "FFFFFF",
         "ROTATION", 157)

  -- A marker blinking beside the first button.
  insert("MenuMarker", "MenuPanel")
  update("MenuMarker", "LEFT", 40, "TOP", 56, "WIDTH", 16, "HEIGHT", 16,
         "IMAGE", "interface/marker.bmp", "IMAGEWIDTH", 16, "IMAGEHEIGHT", 16, "IMAGECOLOR", "FFFFFF",
         "FLASHVISIBLE", 1, "FLASHFREQUENCY", 400, "FLASH", 1)

  -- A side panel, a plain outlined glass, fading in after the main one.
  insert("MenuSide", "desktop")
  update("MenuSide", "LEFT", 740, "TOP", 200, "WIDTH", 220, "HEIGHT", 300,
         "COLOR", "A0183048", "FRAMECOLOR", "5AAADC", "ALPHATIME", 1200, "ALPHAPAUSE", 900, "VISIBLE", 0)
  engine_Desktop("MenuSide::FADEIN")

  -- A video panel: the intro clip (cinematics/demo_intro.avi) plays once in it; at its
  -- end the clip's view goes and a label says so.
  insert("MenuVideoPanel", "desktop")
  update("MenuVideoPanel", "LEFT", 32, "TOP", 200, "WIDTH", 256, "HEIGHT", 212,
         "COLOR", "C0102030", "FRAMECOLOR", "5AAADC", "VISIBLE", 1)
  engine_Desktop("insert", "MenuVideoDone", "MenuVideoPanel", "", "TLabelNode")
  update("MenuVideoDone", "LEFT", 8, "TOP", 80, "WIDTH", 240, "HEIGHT", 30, "FONTSIZE", 18,
         "TEXTLEFT", 0, "TEXTTOP", 0, "TEXTWIDTH", 240, "TEXTHEIGHT", 30, "TEXTALIGN", "CENTER",
         "TEXTSTYLE", "SHADOW", "TEXTCOLOR", "FFE8F0FF", "SHADOWCOLOR", "C0000000",
         "TEXT", "Intro finished", "VISIBLE", 0)
  engine_Desktop("insert", "MenuVideo", "MenuVideoPanel", "", "TVideoNode")
  update("MenuVideo", "LEFT", 8, "TOP", 8, "WIDTH", 240, "HEIGHT", 180, "LOOP", 0,
         "CALLBACK", "engine_Desktop('update', 'MenuVideoDone', 'VISIBLE', 1)",
         "VIDEOCLIP", "demo_intro")
end

-- menu actions: begin
function iMenu.Show(on)
  iMenu.shown = on
  engine_Desktop("update", "MenuPanel", "VISIBLE", on and 1 or 0)
  engine_Desktop("update", "MenuSide", "VISIBLE", on and 1 or 0)
end

function iMenu.ToggleOptions()
  iMenu.options = not iMenu.options
  engine_Desktop("update", "MenuOptionsPanel", "VISIBLE", iMenu.options and 1 or 0)
end

function iMenu.TogglePause()
  iMenu.paused = not iMenu.paused
  engine_Desktop("update", "desktop", "PAUSE", iMenu.paused and 1 or 0)
end

function iMenu.ToggleFps()
  iMenu.fps = not iMenu.fps
  engine_Desktop("update", "desktop", "FPS", iMenu.fps and 1 or 0)
end

-- The options panel: a name field, and the interface's own cursor on its layer, drawn
-- last over everything.
function iMenu.BuildOptions()
  engine_Desktop("insert", "MenuOptionsPanel", "desktop", "", "TImageNode")
  update("MenuOptionsPanel", "LEFT", 740, "TOP", 420, "WIDTH", 220, "HEIGHT", 90,
         "COLOR", "C0102030", "FRAMECOLOR", "5AAADC", "VISIBLE", 0)
  engine_Desktop("insert", "MenuNameField", "MenuOptionsPanel", "", "TEditNode")
  update("MenuNameField", "LEFT", 10, "TOP", 30, "WIDTH", 200, "HEIGHT", 24, "COLOR", "101820",
         "FRAMECOLOR", "E6E6F0", "FONTSIZE", 14, "TEXTLEFT", 4, "TEXTTOP", 4, "TEXTWIDTH", 192, "TEXTHEIGHT", 16,
         "TEXTCOLOR", "FFF0F4FF", "TEXT", "Pilot", "EDIT", 1,
         "ONENTER", "iMenu.playerName = EditText")
  engine_Desktop("insert", "CursorLayer", "desktop", "", "TImageNode")
  update("CursorLayer", "LEFT", 0, "TOP", 0, "WIDTH", 1024, "HEIGHT", 768)
  engine_Desktop("insert", "CursorArrow", "CursorLayer", "", "TImageNode")
  update("CursorArrow", "WIDTH", 12, "HEIGHT", 12, "COLOR", "FFF0F0F0", "FRAMECOLOR", "FF202020")
end
-- menu actions: end

-- Two live 3D views beside the menu: a turning fighter preview over its panel (drawn over
-- the panel's fill) and the talking head with its own background.
function iMenu.BuildViews()
  insert("MenuShipPanel", "desktop")
  update("MenuShipPanel", "LEFT", 32, "TOP", 430, "WIDTH", 256, "HEIGHT", 196,
         "COLOR", "C0102030", "FRAMECOLOR", "5AAADC", "VISIBLE", 1)
  engine_Desktop("insert", "MenuShipView", "MenuShipPanel", "", "TViewportNode")
  update("MenuShipView", "LEFT", 8, "TOP", 8, "WIDTH", 240, "HEIGHT", 180, "VISIBLE", 1,
         "VIEWPORTSHIP", "demo_fighter")

  insert("MenuHeadPanel", "desktop")
  update("MenuHeadPanel", "LEFT", 740, "TOP", 520, "WIDTH", 220, "HEIGHT", 196,
         "COLOR", "C0102030", "FRAMECOLOR", "5AAADC", "VISIBLE", 1)
  engine_Desktop("insert", "MenuHeadView", "MenuHeadPanel", "", "TViewportNode")
  update("MenuHeadView", "LEFT", 8, "TOP", 8, "WIDTH", 204, "HEIGHT", 180, "VISIBLE", 1, "LOOP", 1,
         "VIEWPORT", "demo_head")
end

local buildMenuWithoutViews = iMenu.Build
function iMenu.Build()
  buildMenuWithoutViews()
  iMenu.BuildViews()
end

-- cursor picture and name field: begin
-- The arrow drawn by tools/gen_interface_textures, its tip on the cursor's point.
-- The cursor layer covers the screen and lies over the menu: it takes no clicks, or no
-- plate under it would ever get one. The name field edits only while its panel is open:
-- a field in edit mode takes every key, shown or hidden, before the hot keys see it (Esc
-- would never reach the menu).
local buildMenuWithoutCursorPicture = iMenu.Build
function iMenu.Build()
  buildMenuWithoutCursorPicture()
  update("CursorLayer", "ENABLED", 0)
  update("CursorArrow", "WIDTH", 16, "HEIGHT", 16, "COLOR", "00000000", "FRAMECOLOR", "00000000",
         "IMAGE", "interface/cursor.bmp", "IMAGEWIDTH", 16, "IMAGEHEIGHT", 16, "IMAGECOLOR", "FFFFFF")
  update("MenuNameField", "EDIT", iMenu.options and 1 or 0)
end

local toggleOptionsWithoutField = iMenu.ToggleOptions
function iMenu.ToggleOptions()
  toggleOptionsWithoutField()
  update("MenuNameField", "EDIT", iMenu.options and 1 or 0)
end
-- cursor picture and name field: end

-- options extras and intro: begin
-- The options panel grows a help text that scrolls (wheel or the two arrows) and a button
-- that binds the pause key to the next key combination pressed; the intro clip plays in
-- the "VideoPlayer" through the desktop's clip service.
-- The clip service calls the subtitles at a clip's start and end; the demo has none.
iSubtitles = iSubtitles or { Start = function() end, Stop = function() end }

local buildMenuWithoutExtras = iMenu.Build
function iMenu.Build()
  buildMenuWithoutExtras()
  update("MenuOptionsPanel", "TOP", 230, "HEIGHT", 280)
  update("MenuNameField", "TOP", 16)
  engine_Desktop("insert", "MenuHelpText", "MenuOptionsPanel", "", "TLabelNode")
  update("MenuHelpText", "LEFT", 10, "TOP", 52, "WIDTH", 176, "HEIGHT", 80, "COLOR", "101820",
         "FONTSIZE", 14, "TEXTLEFT", 4, "TEXTTOP", 2, "TEXTWIDTH", 168, "TEXTHEIGHT", 76, "TEXTCOLOR", "FFD0D8E8",
         "TEXT", "Esc: menu#RP: pause#RF10: frame rate#RLeft Ctrl+Q: quit#RType a name, Enter keeps it"
                 .. "#RThe wheel scrolls this text",
         "ONMOUSEWHEELUP", "run('MenuHelpText::SCROLLUP')", "ONMOUSEWHEELDOWN", "run('MenuHelpText::SCROLLDOWN')")
  for i, arrow in ipairs({ { "MenuHelpUp", "^", "SCROLLUP" }, { "MenuHelpDown", "v", "SCROLLDOWN" } }) do
    engine_Desktop("insert", arrow[1], "MenuOptionsPanel", "", "TMegaButton")
    update(arrow[1], "LEFT", 190, "TOP", 52 + (i - 1) * 56, "WIDTH", 20, "HEIGHT", 24, "COLOR", "FF304050",
           "FRAMECOLOR", "E6E6F0", "FONTSIZE", 14, "TEXTWIDTH", 20, "TEXTHEIGHT", 24, "TEXTTOP", 4,
           "TEXTALIGN", "CENTER", "TEXTCOLOR", "FFF0F4FF", "TEXT", arrow[2],
           "ONMOUSECLICK", "run('MenuHelpText::" .. arrow[3] .. "')")
  end
  engine_Desktop("insert", "MenuBindPause", "MenuOptionsPanel", "", "TMegaButton")
  update("MenuBindPause", "LEFT", 10, "TOP", 146, "WIDTH", 200, "HEIGHT", 28, "COLOR", "FF304050",
         "FRAMECOLOR", "E6E6F0", "FONTSIZE", 14, "TEXTWIDTH", 200, "TEXTHEIGHT", 28, "TEXTTOP", 6,
         "TEXTALIGN", "CENTER", "TEXTCOLOR", "FFF0F4FF", "TEXT", "Pause key: P",
         "ONMOUSECLICK", "iMenu.AskPauseKey()")

  update("MenuVideo", "VIDEOCLIP", "", "VISIBLE", 0)
  engine_Desktop("insert", "VideoPlayer", "MenuVideoPanel", "", "TVideoNode")
  update("VideoPlayer", "LEFT", 8, "TOP", 8, "WIDTH", 240, "HEIGHT", 180)
  engine_Serv("DESKTOP", "CINEMUX", "demo_intro",
              "engine_Serv('DESKTOP', 'STOPVIDEO') engine_Desktop('update', 'MenuVideoDone', 'VISIBLE', 1)")
end

-- The next combination pressed (modifiers and a key) is handed over instead of reaching
-- the hot keys.
function iMenu.AskPauseKey()
  update("MenuBindPause", "TEXT", "Press a key...")
  update("desktop", "ONINTERCEPTHOTKEY", "iMenu.BindPauseKey", "INTERCEPTHOTKEY", 1)
end

function iMenu.BindPauseKey(combo)
  update("MenuKeyPause", "HOTKEY", combo)
  update("MenuBindPause", "TEXT", "Pause key: " .. combo)
end
-- options extras and intro: end

-- clock and cursor position: begin
-- A clock in the top right corner, read from engine_GetTime each half second, and the
-- cursor position the engine reports after each move.
iCursor = iCursor or {}
function iCursor.SetPos(x, y) iCursor.x, iCursor.y = x, y end

local buildMenuWithoutClock = iMenu.Build
function iMenu.Build()
  buildMenuWithoutClock()
  engine_Desktop("insert", "MenuClock", "desktop", "", "TLabelNode")
  update("MenuClock", "LEFT", 900, "TOP", 740, "WIDTH", 120, "HEIGHT", 20, "FONTSIZE", 14,
         "TEXTWIDTH", 120, "TEXTHEIGHT", 20, "TEXTCOLOR", "FFB0D0F0", "TICKTIME", 500,
         "ONTICK", "iMenu.ShowClock()")
end

function iMenu.ShowClock()
  local t = engine_GetTime()
  -- Hours, minutes and seconds lead; the milliseconds that follow are not shown.
  update("MenuClock", "TEXT", string.sub(t, 1, 2) .. ":" .. string.sub(t, 3, 4) .. ":" .. string.sub(t, 5, 6))
end
-- clock and cursor position: end

-- panels by variators, flight cursor and console screen: begin
-- The two panels slide in and fade through variators instead of the fade they were built
-- with; when the slide ends the frames pulse for good. F7 toggles a flight view: the
-- cursor stands at the centre as a sight while markers lead out towards the mouse. "~"
-- opens a console screen over the top of the screen with the engine's last lines.
local function variator(name, class, ...)
  engine_Desktop("insert", name, "MenuVars", "", class)
  update(name, ...)
end

local buildMenuWithoutVariators = iMenu.Build
function iMenu.Build()
  buildMenuWithoutVariators()
  -- Shown now (which ends the built-in fade) and see-through until the variators run.
  update("MenuPanel", "VISIBLE", 1, "OPACITYTYPE", "SELF", "OPACITY", 0, "LEFT", -400)
  update("MenuSide", "VISIBLE", 1, "OPACITYTYPE", "SELF", "OPACITY", 0, "LEFT", 1024)
  engine_Desktop("insert", "MenuVars", "desktop", "", "TVarNode")
  variator("MenuPanelPulse", "TVarFrameColor", "CONTROL", "MenuPanel", "BEGINVALUE", "FF5AAADC",
           "ENDVALUE", "FFD0F4FF", "TIME", 900, "REPEAT", 0, "REVERSE", 1, "FUNCTION", "SQR")
  variator("MenuPanelSlide", "TVarLeft", "CONTROL", "MenuPanel", "BEGINVALUE", -400, "ENDVALUE", 312,
           "TIME", 900, "ACTIVATIONTIME", 300, "FUNCTION", "SQRT", "NEXTVAR", "MenuPanelPulse")
  variator("MenuPanelFade", "TVarOpacity", "CONTROL", "MenuPanel", "BEGINVALUE", 0, "ENDVALUE", 100,
           "TIME", 900, "ACTIVATIONTIME", 300)
  variator("MenuSidePulse", "TVarFrameColor", "CONTROL", "MenuSide", "BEGINVALUE", "FF5AAADC",
           "ENDVALUE", "FFFFE080", "TIME", 1400, "REPEAT", 0, "REVERSE", 1, "FUNCTION", "EXTERNAL",
           "EXTFUNC", "=vpr*vpr*(3-2*vpr)")
  variator("MenuSideSlide", "TVarLeft", "CONTROL", "MenuSide", "BEGINVALUE", 1024, "ENDVALUE", 740,
           "TIME", 900, "ACTIVATIONTIME", 900, "FUNCTION", "SQRT", "NEXTVAR", "MenuSidePulse")
  variator("MenuSideFade", "TVarOpacity", "CONTROL", "MenuSide", "BEGINVALUE", 0, "ENDVALUE", 100,
           "TIME", 900, "ACTIVATIONTIME", 900)
  for _, name in ipairs({ "MenuPanelSlide", "MenuPanelFade", "MenuSideSlide", "MenuSideFade" }) do
    engine_Desktop(name .. "::STARTVAR")
  end

  -- The flight shape: the cursor's point is the top-left corner of a shape, so the sight
  -- hangs from an empty one, centred on it.
  engine_Desktop("insert", "CursorSight", "CursorLayer", "", "TImageNode")
  update("CursorSight", "WIDTH", 0, "HEIGHT", 0, "COLOR", "00000000", "FRAMECOLOR", "00000000", "VISIBLE", 0)
  engine_Desktop("insert", "CursorSightPicture", "CursorSight", "", "TImageNode")
  update("CursorSightPicture", "LEFT", -16, "TOP", -16, "WIDTH", 32, "HEIGHT", 32, "COLOR", "00000000",
         "FRAMECOLOR", "00000000", "IMAGE", "interface/sight.bmp", "IMAGEWIDTH", 32, "IMAGEHEIGHT", 32,
         "IMAGECOLOR", "FFFFFF")
  -- The markers stand around the screen's centre; the engine shows one per 50 pixels of
  -- the mouse's distance from it. Their layer is no cursor shape: it lies on the desktop.
  engine_Desktop("insert", "SequencerLayer", "desktop", "", "TImageNode")
  update("SequencerLayer", "LEFT", 511, "TOP", 383, "WIDTH", 0, "HEIGHT", 0, "COLOR", "00000000",
         "FRAMECOLOR", "00000000", "ENABLED", 0, "VISIBLE", 0)
  for k = 1, 7 do
    engine_Desktop("insert", "Sequencer_" .. k, "SequencerLayer", "", "TImageNode")
    update("Sequencer_" .. k, "WIDTH", 34, "HEIGHT", 34, "COLOR", "00000000", "FRAMECOLOR", "00000000",
           "IMAGE", "interface/chevron.bmp", "IMAGEWIDTH", 34, "IMAGEHEIGHT", 34, "IMAGECOLOR", "FFFFFF",
           "VISIBLE", 0)
  end
  engine_Serv("CURSOR", "INIT")
  engine_Desktop("insert", "MenuKeyFlight", "desktop", "", "THotKeyNode")
  update("MenuKeyFlight", "HOTKEY", "F7", "ONKEYDOWN", "iMenu.ToggleFlight()")

  iMenu.BuildConsole()
end

function iMenu.ToggleFlight()
  iMenu.flight = not iMenu.flight
  if iMenu.flight then
    engine_Serv("DESKTOP", "MODE", "IMGAME")
    engine_Serv("CURSOR", "CHANGE", "CursorSight")
    engine_Serv("SEQUENCER", "SHOW")
  else
    engine_Serv("SEQUENCER", "HIDE")
    engine_Serv("DESKTOP", "MODE", "IMSHELL")
    engine_Serv("CURSOR", "CHANGE", "CursorArrow")
  end
end

-- The console screen: the last lines the engine handed to iConsole, newest at the bottom.
iMenu.consoleRows = 16
function iMenu.BuildConsole()
  engine_Desktop("insert", "ConsoleScreen", "desktop", "", "TLabelNode")
  update("ConsoleScreen", "LEFT", 0, "TOP", 0, "WIDTH", 1024, "HEIGHT", 230, "COLOR", "E0081018",
         "FRAMECOLOR", "5AAADC", "FONTSIZE", 11, "TEXTLEFT", 20, "TEXTTOP", 8, "TEXTWIDTH", 990,
         "TEXTHEIGHT", 216, "TEXTCOLOR", "FFC8E0C8", "VISIBLE", 0, "ENABLED", 0)
  engine_Desktop("insert", "MenuKeyConsole", "desktop", "", "THotKeyNode")
  update("MenuKeyConsole", "HOTKEY", "~", "ONKEYDOWN", "iMenu.ToggleConsole()")
  -- The console keeps its lines in iConsole.lines; the screen follows each new one.
  local addLine, clear = iConsole.AddLine, iConsole.Clear
  function iConsole.AddLine(line)
    addLine(line)
    if iMenu.console then iMenu.ShowConsole() end
  end
  function iConsole.Clear()
    clear()
    if iMenu.console then iMenu.ShowConsole() end
  end
end

function iMenu.ShowConsole()
  local lines, shown = iConsole.lines or {}, {}
  for i = math.max(1, table.getn(lines) - iMenu.consoleRows + 1), table.getn(lines) do
    -- "#" starts the label's codes: an engine line shows as it is.
    table.insert(shown, (string.gsub(lines[i], "#", "_")))
  end
  update("ConsoleScreen", "TEXT", table.concat(shown, "#R"))
end

function iMenu.ToggleConsole()
  iMenu.console = not iMenu.console
  if iMenu.console then iMenu.ShowConsole() end
  update("ConsoleScreen", "VISIBLE", iMenu.console and 1 or 0)
end
-- panels by variators, flight cursor and console screen: end

-- preloaded ship view and the tactical map: begin
-- The fighter's view is made (hidden) before its panel binds it, as placed ships make
-- theirs. The in-flight map, which the desktop binds at its upload, lies ready and hidden
-- over its ground picture; its markers count from the picture's centre.
local buildMenuWithoutMap = iMenu.Build
function iMenu.Build()
  engine_RegistryModel("demo_fighter", "self", "ship")
  buildMenuWithoutMap()
  insert("TacticMap", "desktop")
  update("TacticMap", "LEFT", 832, "TOP", 16, "WIDTH", 176, "HEIGHT", 176, "COLOR", "00000000",
         "FRAMECOLOR", "5AAADC", "IMAGE", "interface/tacticmap.bmp", "IMAGEWIDTH", 128, "IMAGEHEIGHT", 128,
         "IMAGECOLOR", "FFFFFF", "VISIBLE", 0)
  engine_Desktop("insert", "Map", "TacticMap", "", "TMap")
  update("Map", "LEFT", 88, "TOP", 88, "VISIBLE", 0)
end
-- preloaded ship view and the tactical map: end

-- name field over the hot keys: begin
-- Keys go to the desktop's newest nodes first, and the flight, save and debug keys are
-- made after the menu: typed into the options panel's field, "a", "d", "n" or a space
-- would fly the ship instead. While the options are open a copy of the field, made as the
-- desktop's last node the first time they open, stands over it and takes the keys.
local toggleOptionsWithoutTopField = iMenu.ToggleOptions
function iMenu.ToggleOptions()
  toggleOptionsWithoutTopField()
  if iMenu.options and not iMenu.topField then
    iMenu.topField = true
    -- Copied out of edit mode: the copy's text then holds no caret.
    update("MenuNameField", "EDIT", 0)
    engine_Desktop("insert", "MenuNameFieldTop", "desktop", "MenuNameField", "TEditNode")
    update("MenuNameFieldTop", "LEFT", 750, "TOP", 246)
  end
  if iMenu.topField then
    update("MenuNameField", "EDIT", 0, "VISIBLE", iMenu.options and 0 or 1)
    update("MenuNameFieldTop", "EDIT", iMenu.options and 1 or 0, "VISIBLE", iMenu.options and 1 or 0)
  end
end
-- name field over the hot keys: end
