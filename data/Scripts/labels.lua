-- The demo menu's captions: labels on the desktop, their texts from the menu's string
-- file (Russian and English). labels_Init builds them through the desktop's command
-- global once the desktop exists (from beh_Init, after the world).

local folder = (string.gsub(debug.getinfo(1, "S").source, "^@?(.-)[^/\\]*$", "%1"))

local function label(name, left, top, width, height, size, style, colour, shadow, text)
  engine_Desktop("insert", name, "desktop", "", "TLabelNode")
  engine_Desktop("update", name, "FONTSIZE", size, "TEXTLEFT", left, "TEXTTOP", top, "TEXTWIDTH", width,
                 "TEXTHEIGHT", height, "TEXTALIGN", "CENTER", "TEXTSTYLE", style, "TEXTCOLOR", colour,
                 "SHADOWCOLOR", shadow, "TEXT", text)
end

function labels_Init()
  engine_ParseRefFile(folder .. "../Strings/menu.txt")
  label("menuTitle", 112, 142, 800, 36, 28, "OUTLINE", "FFFFE8A0", "FFB04010", strings["menu_title"] or "")
  -- Each button plate carries its own caption from the string file, in place of the one
  -- it was built with: a label laid over a plate would show two captions at once, and
  -- would stay on screen when the menu hides. A missing string leaves the built caption.
  local plates = { { "MenuStart", "menu_new" }, { "MenuOptions", "menu_options" }, { "MenuQuit", "menu_quit" } }
  for _, p in ipairs(plates) do
    if type(strings[p[2]]) == "string" and strings[p[2]] ~= "" then
      engine_Desktop("update", p[1], "TEXT", strings[p[2]])
    end
  end
  label("menuRank", 162, 548, 700, 20, 15, "SHADOW", "FFC8D0E0", "C0000000", strings["menu_rank"] or "")
end
