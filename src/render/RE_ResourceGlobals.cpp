/*
 * Creates the missing render globals; once RenderPause exists, the pauseQuery of a later call is
 * ignored.
 */
#include "render/RE_ResourceGlobals.h"

#include "render/RE_Materials.h"
#include "render/RE_ObjManagers.h"
#include "render/RE_TextureManager.h"

void RE_CreateResourceGlobals(RenderPauseQuery pauseQuery) {
  CreateTextureManager();
  if (!RenderPause) RenderPause = new RenderPauseClass(pauseQuery);
  if (!MaterialMan) MaterialMan = new MaterialManClass;
}
