// object.h -- the root of the engine's classes and class identity.
//
// Classes are told apart by the address of their own static class-name string, never by the
// compiler's run-time type information. `IsKindOf` answers the object seen as the named class
// (a pointer to that class's part of the object, as void*) or null, asking each base in turn.
// `ZrCast<T>` wraps it for callers.
//
// Every engine class derives from CObject as a virtual base, so an object made of several
// engine classes holds one CObject part. A class that declares no identity of its own answers
// with its nearest base's name.
#pragma once

class CObject {
public:
    static const char s_ClassName[];

    virtual ~CObject() = default;
    virtual const char* GetClassName() const { return s_ClassName; }
    virtual void* IsKindOf(const char* className) {
        return className == s_ClassName ? static_cast<void*>(this) : nullptr;
    }
};

// The object seen as class T, or null when it is not one (or is null).
template <class T> T* ZrCast(CObject* obj) {
    return obj ? static_cast<T*>(obj->IsKindOf(T::s_ClassName)) : nullptr;
}
template <class T> const T* ZrCast(const CObject* obj) {
    return ZrCast<T>(const_cast<CObject*>(obj));
}

// Gives a class its own identity. Put ZR_DECLARE_CLASS in the class body and
// ZR_IMPLEMENT_CLASS(Class, Base, "Name") in exactly one source file.
#define ZR_DECLARE_CLASS()                                                                              \
public:                                                                                                  \
    static const char s_ClassName[];                                                                     \
    const char* GetClassName() const override { return s_ClassName; }                                   \
    void* IsKindOf(const char* className) override;

#define ZR_IMPLEMENT_CLASS(Class, Base, Name)                                                           \
    const char Class::s_ClassName[] = Name;                                                              \
    void* Class::IsKindOf(const char* className) {                                                       \
        if (className == s_ClassName) return static_cast<void*>(this);                                  \
        return Base::IsKindOf(className);                                                                \
    }
