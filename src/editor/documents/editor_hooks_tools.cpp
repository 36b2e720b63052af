/*
 * Forwards the editor's tool operations to functions registered at run time. Until one is
 * registered, or after null is set for it, the current tool reads as null and the status and
 * random map calls do nothing. The tool properties have no such pointer and go straight to the
 * area tools.
 */
#include "editor/documents/editor_hooks.h"

#include "editor/tools/area_tools.h"

namespace {

TCurrentToolGetter g_CurrentTool = nullptr;
TToolStatusWriter g_WriteToolStatus = nullptr;
TRandomMapDialogOpener g_OpenRandomMap = nullptr;

}  // namespace

const void* IZREditorHooks::CurrentTool() { return g_CurrentTool ? g_CurrentTool() : nullptr; }

void IZREditorHooks::UpdateToolStatus() {
    if (g_WriteToolStatus) g_WriteToolStatus();
}

// Both pointers are replaced together, so a caller changing one must pass the other again or it is
// lost.
void SetToolHooks(TCurrentToolGetter current, TToolStatusWriter writeStatus) {
    g_CurrentTool = current;
    g_WriteToolStatus = writeStatus;
}

void IZREditorHooks::OpenRandomMapDialog() {
    if (g_OpenRandomMap) g_OpenRandomMap();
}

void SetRandomMapDialogOpener(TRandomMapDialogOpener opener) { g_OpenRandomMap = opener; }

bool IZREditorHooks::ShowCurrentToolProperties() { return ShowAreaToolProperties(); }
