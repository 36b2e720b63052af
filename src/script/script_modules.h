// script_modules.h -- moved: the list of script modules is game code and lives in
// script/game/script_modules.h. This forwarder keeps files written before the move building;
// include the new path, and delete this file once nothing includes it. The layering check
// refuses it in the script core.
#pragma once

#include "script/game/script_modules.h"
