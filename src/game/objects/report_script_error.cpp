#include "game/objects/report_script_error.h"

void ReportScriptError(const char* message) { (void)message; }
