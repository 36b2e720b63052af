// adventure_pack.h -- the adventure's pack of visited maps inside a saved game.
//
// An adventure saves its store of left maps in the pack "currentadv.bfhp"; a saved adventure
// carries that whole file as a file blob ("filesize", then chunks "data" of at most 1 MB). Loading
// writes the carried bytes to a temporary file beside the pack and puts it in the pack's place
// only once every byte arrived, so a cut or damaged saved game never destroys the pack in use.
#pragma once

class CZRPersistStream;

extern const char kAdventurePackFile[];  // "currentadv.bfhp"

// Saving first asks the adventure to write its store out (the hook, when one is installed),
// then carries the pack. Throws CZRPersistException: the file's errors, "INVALIDFORMAT" for a
// short transfer, "READFAIL" for a size beyond the stream.
void PersistAdventurePack(CZRPersistStream& stream, const char* path = kAdventurePackFile);
// The adventure's store flush, called before the pack is saved (null: nothing to flush).
void SetAdventurePackFlushHook(void (*flush)());
