// dev_tool_commands.h -- the developer commands that run a tool or open a window: the entity
// icon builder, the constants reload, the image container conversion, the test conversation, the
// drawables switch, any dialog layout and a splash sequence. They are rows of the developer
// command module (dev_commands.h) and follow its rules: files by plain name in the developer
// folder with the developer switch on, and no change of the shared game state on one computer
// while a network game with peers runs.
#pragma once

#include <string>

class CScriptStack;
struct ScriptOperand;

// Writes the entity icons into the developer folder, one plain name per icon.
int ShrinkEntitiesN(CScriptStack& st, const ScriptOperand& op);
// Drops the game rules' kept constants so that their next use reads "data/zrConst.ini" again.
int ReloadConstIniN(CScriptStack& st, const ScriptOperand& op);
// Converts the images into a new container (new files renamed into place) and maps the new one.
int BuildRLEMMapN(CScriptStack& st, const ScriptOperand& op);
// Runs the conversation "test" as a waiting prompt line.
int ConvN(CScriptStack& st, const ScriptOperand& op);
// Hides every drawable of the view, then shows at the next call those it hid, and so on.
int ToggleVisN(CScriptStack& st, const ScriptOperand& op);
// Opens a dialog from a layout file of the developer folder at (500, 500, 819, 699).
int DlgN(CScriptStack& st, const ScriptOperand& op);
// Starts the splash sequence of a file of the developer folder and returns at once.
int SplashN(CScriptStack& st, const ScriptOperand& op);

// The developer folder's name of an icon the entity icon builder would write under
// "assets/minimap/": its path below there with '/' turned into '_' ("zoom8_entities_x.bmp");
// empty for any other path.
std::string DevIconName(const std::string& iconPath);
// Whether the next ToggleVis hides (true at the start of a run).
bool DevDrawablesHideNext();
void ResetDevToolCommandState();
