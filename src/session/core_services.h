// core_services.h -- the engine services the program sets up first and tears down last.
//
// Start-up order: the scope trace (65536 characters), the resource loader chain with the engine
// loader in front of whatever was installed before, then the log on the file that the key
// "LogFile" of section "system" of "Config.ini" names (without the key the log writes to the
// debugger output only; a log file that cannot be opened is not fatal), and the hook through which
// the text tables learn the current adventure. Shut-down deletes the language list with its text
// tables (the main table's export list is written then, so the mounts must still be there), the
// scope trace and the log.
#pragma once

class CHashIni;

void StartCoreServices(const CHashIni* config);
void StopCoreServices();
