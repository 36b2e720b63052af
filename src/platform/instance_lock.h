// instance_lock.h -- one running copy of the program per user: an advisory lock on a file in
// the user's runtime folder ($XDG_RUNTIME_DIR, else the temporary folder). The lock goes with
// the process, so a crashed copy never blocks the next start.
#pragma once

// Takes the lock of that name (characters other than letters, digits, '-', '_' and '.' become
// '_' in the file name). 1 when another process holds it, 0 when this process now does, -1 when
// the lock file cannot be opened (the caller goes on as the only copy).
int PlatformTakeInstanceLock(const char* name);
// Gives the lock back; nothing when none is held.
void PlatformReleaseInstanceLock();
// A message box over the program's windows, or the text on stderr where no display is.
void PlatformMessageBox(const char* captionUtf8, const char* textUtf8);
