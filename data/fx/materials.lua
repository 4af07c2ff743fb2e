-- The materials of the sprite renderers: each draws the effects of one kind. The quads
-- take the texture of each effect in turn, so no map is named here.
materials = materials or {}

-- Sparks, bursts and flashes: added to the scene, so overlapping sprites brighten.
materials["fx_burst"] = { id = "fx_burst", texture_technique = 60, diffuse_color = "FFFFFFFF" }

-- Smoke of type "smoke_blend": added to the scene as well (glowing exhaust).
materials["fx_smoke_blend"] = { id = "fx_smoke_blend", texture_technique = 60, diffuse_color = "FFFFFFFF" }

-- Lamps: added light.
materials["fx_lamp"] = { id = "fx_lamp", texture_technique = 60, diffuse_color = "FFFFFFFF" }

-- Smoke of type "smoke_alpha" and "particle_alpha" effects: blended by the texture's
-- alpha times the particle's, so dark smoke can cover what is behind it.
materials["fx_smoke_alpha"] = { id = "fx_smoke_alpha", texture_technique = 80, diffuse_color = "FFFFFFFF" }

-- Sphere effects: the lit colour added to the scene, so the sphere shows as a glowing
-- shell over what is behind it. The effect sets the ambient colour (its colour times its
-- opacity); the faint diffuse colour lets the sun shade a sphere of no opacity.
materials["fx_sphere"] = { id = "fx_sphere", texture_technique = 51, diffuse_color = "FF202020",
  ambient_color = "FF000000", specular_color = "FF000000", power = 1 }
