// persist_owned.h -- saving and loading a part that its holder owns alone.
#pragma once

#include "object/persist_stream_bin.h"

// field = the object reference, read or written. A path owns its inner parts: on loading, a
// reference back to an object read before (held by someone else already) is refused with
// "INVALIDFORMAT" and the field stays null.
template <class T> void PersistOwnedPart(T*& field, CZRPersistStream& stream, const char* tag) {
    auto* load = stream.IsLoading ? ZrCast<CZRPersistStreamLoad>(&stream) : nullptr;
    const size_t before = load ? load->LoadedObjects().size() : 0;
    T* value = stream.IsLoading ? nullptr : field;
    PersistObjPtr(value, stream, tag);
    if (!stream.IsLoading) return;
    if (load && value && (load->LoadedObjects().size() <= before || load->LoadedObjects()[before] != AsPersistent(value))) {
        stream.RefuseObject(AsPersistent(value));
        throw CZRPersistException(ERR_INVALIDFORMAT);
    }
    field = value;
}
