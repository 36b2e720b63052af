// class_registry.h -- class id to factory, class-name string to class id.
//
// Saving an object by pointer writes its class id, found by the address of its class-name
// string (never by the text); loading makes a new object with the id's factory before its
// Persist fills it. An object of a class without an identity of its own is saved under its
// nearest base's id.
//
// The registry is built once at start-up: it is created empty, and each layer enters its own
// classes when the layer above it starts it, lowest first (the object model's through
// RegisterObjectModelClasses below), each subsystem through its one registration function, in a
// fixed order; nothing registers from a static initialiser. Ids are frozen in class_ids.h; a
// registration must match that table.
// Game thread only; no locks.
#pragma once

#include "object/class_ids.h"

#include "engine/core/errors.h"

#include <map>
#include <vector>

class CZRPersistent;

// Makes one default object of its class (no handle, no threads, in no registry) and answers its
// CZRPersistent part, or null when it cannot. The caller owns the object.
using PersistentFactory = CZRPersistent* (*)();

class CZRClassRegistry {
public:
    virtual ~CZRClassRegistry();

    // Enters the class under its frozen id, replacing an earlier entry. An id that class_ids.h
    // does not assign, or a name whose text differs from the frozen one, is refused with
    // ERR_BADPARAMS and changes nothing. Ids from kFirstTestClassId to 0xFFFD take any name.
    ErrName Register(uint16_t id, const char* className, PersistentFactory factory);
    // The id stored under the class-name string's address, or kNoClassId.
    uint16_t FindClassId(const char* className) const;
    // The factory stored under the id, or null.
    PersistentFactory FindFactory(uint16_t id) const;
    // Frozen ids that have no factory yet, in ascending order.
    std::vector<uint16_t> MissingClassIds() const;

private:
    struct Entry {
        const char* name;
        PersistentFactory factory;
    };
    std::map<const char*, uint16_t> m_Names;
    std::map<uint16_t, Entry> m_Classes;
};

// The one registry, or null before it is created and after DestroyPersistentClasses.
CZRClassRegistry* GetClassRegistry();
void DestroyPersistentClasses();
// Logs "Class id %d (%s) has no factory" for every frozen id still missing and answers how many.
int ReportMissingClassIds();

// Creates an empty registry without any subsystem's classes, replacing an earlier one; null when
// it cannot be made. The layers above fill it (tests register their own).
CZRClassRegistry* CreateEmptyClassRegistry();

// Subsystem 2's registration function: the object model's own classes.
void RegisterObjectModelClasses(CZRClassRegistry& registry);
