-- The demo planet system's space: the sky's mesh entry (stars, dust, sky fogs), the
-- planet's space model and the sun's lens flare. env_Init adds the planet once the planet
-- system exists.

mesh = mesh or {}
mesh.Demo = mesh.Demo or {}
-- The sky model: data/Env/demo_sky.cm, whose "base" object is the sky sphere.
mesh.Demo.path = mesh.Demo.path or "Env"
mesh.Demo.name = mesh.Demo.name or "demo_sky.cm"
mesh.Demo.Stars = { maxstars = 3000, maxbigstars = 400 }
mesh.Demo.DustParticles = { DustLen = 15, BaseColor = "FF605050", DecayConstant = 4000, LenghDecayConstant = 1500 }
mesh.Demo.GlobalSkyFog = { enable = "0" }
mesh.Demo.GlobalFog = { enable = "0" }

-- The planet's model: a body with a coarser level of detail, an atmosphere, a ring and a
-- halo.
mesh.demo_globe = { name = "demo_globe", path = "Models" }

spacemodel = spacemodel or {}
spacemodel.demo_globe = {
  mesh = "demo_globe",
  base_geomobject = "globe",
  rps = 0.01,
  atmosphere = {
    { geomobject = "atmo", rps = 0.012 },
    { geomobject = "RING_globe" },
    { geomobject = "halo", oreol = "1" },
  },
}

-- The sun's lens flare: elements from the sun (0) through the screen centre (0.5) and on.
fx = fx or {}
fx.SUNLIGHT_1 = {
  id = "SUNLIGHT_1",
  type = "lensflare",
  lens = {
    { RelativePos = 0.0, RelativeSize = 0.5, texture = "lens_sun.bmp" },
    { RelativePos = 0.25, RelativeSize = 0.12, texture = "lens_ring.bmp" },
    { RelativePos = 0.5, RelativeSize = 0.06, texture = "lens_ring.bmp" },
    { RelativePos = 0.7, RelativeSize = 0.18, texture = "lens_ring.bmp" },
    { RelativePos = 1.0, RelativeSize = 0.1, texture = "lens_ring.bmp" },
  },
}

-- The planet's game object names its object in the environment model and its space model.
function env_Init()
  engine_AddVar("obj", "demo_globe_1", "TBaseGameObjectList")
  for key, value in pairs({ max_name = "planet_demo", spacemodel = "demo_globe" }) do
    engine_AddVar("obj.demo_globe_1", key, "TGameObjectStringParam")
    engine_SetVar("obj.demo_globe_1." .. key, value)
  end
  obj = obj or {}
  obj.demo_globe_1 = obj.demo_globe_1 or {}
  engine_AddEnvObj("demo_globe_1")
end

-- Materials of the sky and the planet. The sky is drawn unlit: its texture as it is. The
-- planet's air, ring and halo add their colour to what lies behind.
materials = materials or {}
materials["demo_sky"] = {
  id = "demo_sky",
  texture_technique = 30,
  diffuse_color = "FFFFFFFF",
  diffuse_map = { name = "env/demo_sky", mipmaps = "1" },
}
local function env_colour(name, technique, colour)
  materials[name] = {
    id = name,
    texture_technique = technique,
    diffuse_color = colour,
    ambient_color = colour,
    specular_color = "FF000000",
    power = 8,
  }
end
env_colour("demo_globe_surface", 10, "FFB07040")
env_colour("demo_globe_air", 51, "FF203050")
env_colour("demo_globe_ring", 51, "FF605040")
env_colour("demo_globe_halo", 51, "FF304870")
