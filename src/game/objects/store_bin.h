// store_bin.h -- objects taken off the map that must live on (an adventure's party between maps).
//
// One global list of object handles (an ObjList owned by the bin). The bin owns its objects only
// in that clearing it deletes them and saving a game saves them with it. An entry is dead when
// its handle gives no object or the object is dead; dead entries are dropped when the bin grows
// past 32 entries and before every save or load.
#pragma once

#include <string>

class CZRMapObj;
class CZRPersistStream;
class ObjList;

// Appends the object's handle unless it is listed; then drops the dead entries once the bin
// holds 33 or more.
void StoreBinAdd(CZRMapObj* object);
// Removes the first entry with the object's handle.
void StoreBinRemove(CZRMapObj* object);
// The stored object to use in place of `object`: the first stored object registered under
// `name`; else the last one whose script class has the same name as the object's; else null.
CZRMapObj* StoreBinFind(CZRMapObj* object, const char* name);
// Deletes every listed object that still exists and empties the bin.
void StoreBinDeleteAll();
// Section "ScriptObjStoreBin": the count, the handles, then each object by pointer under
// "store_bin_obj"; loading lists the handles of the objects the stream gives back.
void StoreBinPersist(CZRPersistStream& stream);
// The listing, passed to the debug trace (which discards it); also answered for tests.
std::string StoreBinDump();
// The bin's list (tests and the natives).
ObjList& GetStoreBin();
// Empties the bin without deleting anything. For tests.
void ResetStoreBin();

// The named-object registry as the bin asks it: whether an object's named-object query is
// registered under the name. The world holds it (GetWorld().Hooks().objectNames); the null one
// knows no names.
class IZRObjectNames {
public:
    virtual ~IZRObjectNames() = default;
    virtual bool HasName(CZRMapObj* object, const char* name) {
        (void)object, (void)name;
        return false;
    }
};
