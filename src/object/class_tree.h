// class_tree.h -- class identity for classes with two engine bases.
//
// ZR_IMPLEMENT_CLASS (engine/core/object.h) covers the main line of single inheritance. A class
// with a second base asks its first base, then its second; the answer for a name of the second
// line points at the second base's part of the object, not at its start. Every name belongs to
// one part of the object, so the order of asking has no visible effect.
#pragma once

#include "engine/core/object.h"

#define ZR_IMPLEMENT_CLASS2(Class, Base1, Base2, Name)                                                  \
    const char Class::s_ClassName[] = Name;                                                              \
    void* Class::IsKindOf(const char* className) {                                                       \
        if (className == s_ClassName) return static_cast<void*>(this);                                  \
        if (void* p = Base1::IsKindOf(className)) return p;                                              \
        return Base2::IsKindOf(className);                                                               \
    }
