// mount_ini.h -- mounts described by a section of an INI file (the "mount" section of "Config.ini").
//
// Each key is a prefix to mount; its value is a kind word and an argument:
//     Pack  file       a pack file, opened through the mounts, mounted under the key
//     HPFS  file       a handle-pool file as a folder tree: its first four bytes choose the block
//                      file ("HPFS") or the pool file ("POOL", wrapped in a handle-table pool);
//                      any other file is skipped without an error
//     Trans path       the key becomes another name for the mounted path
//     Multi p1,p2,...  the key searches the file systems mounted under p1, p2, ... in order
// Leading blanks are skipped; the kind word is recognised by its letters without regard to case
// ("Pack", "HPFS", "Trans", "Multi", tested in that order); then blanks, at most one comma and
// blanks again are skipped and the rest is the argument. Multi items are split at every comma
// with no further skipping. Values of any other kind and keys with an empty name are ignored.
//
// The set-up goes on after a failed key and answers the last error name met (null when all went
// well). UnmountFromIni must run before FreeMounts, and unmounts a Multi mount no later than its
// members when it comes first in the section.
#pragma once

#include "engine/core/errors.h"

class CHashIni;

// "BADPARAMS" without an INI object or a section name.
ErrName MountFromIni(CHashIni* ini, const char* section);
// Removes what MountFromIni mounted; a key that is not mounted answers "NOTFOUND" (the last such
// error is answered) and the others are still removed.
ErrName UnmountFromIni(CHashIni* ini, const char* section);
