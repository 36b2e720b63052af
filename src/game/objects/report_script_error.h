// report_script_error.h -- where natives send the messages of script errors they recover from.
// The reporter belongs to the script language core, which the built-in operators use too.
#pragma once

#include "script/script_errors.h"
