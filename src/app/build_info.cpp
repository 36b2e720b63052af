#include "app/build_info.h"

const char* ZrProductName() { return "Tarnquill"; }
const char* ZrVersion() { return "0.1.0"; }
