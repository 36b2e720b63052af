/*
 * Tests class identity, the error-name tables and the critical section. The identity tests build a
 * small family of classes over a virtual CObject base and look their parts up by the address of
 * the class-name string. The error-name tests check group sizes, chosen texts and lookup from text
 * to the one shared object. The last test uses a second thread to show that a critical section is
 * free only after as many leaves as enters.
 */
#include "engine/core/object.h"
#include "engine/core/crit_sect.h"
#include "engine/core/errors.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

namespace {

class CBaseThing : public virtual CObject {
    ZR_DECLARE_CLASS()
public:
    int base = 1;
};
ZR_IMPLEMENT_CLASS(CBaseThing, CObject, "CBaseThing")

class COtherThing : public virtual CObject {
    ZR_DECLARE_CLASS()
public:
    int other = 2;
};
ZR_IMPLEMENT_CLASS(COtherThing, CObject, "COtherThing")

// Derives from two engine classes; holds one CObject part.
class CBothThing : public CBaseThing, public COtherThing {
    ZR_DECLARE_CLASS()
};
const char CBothThing::s_ClassName[] = "CBothThing";
// Written out because ZR_IMPLEMENT_CLASS passes the question to a single base, while this class
// has two to ask. A request for CObject is answered through the first base, and the virtual base
// makes that the same part the second would give.
void* CBothThing::IsKindOf(const char* name) {
    if (name == s_ClassName) return static_cast<void*>(this);
    if (void* p = CBaseThing::IsKindOf(name)) return p;
    return COtherThing::IsKindOf(name);
}

// Declares no identity of its own: answers with its base's.
class CQuietThing : public CBaseThing {};

} // namespace

TEST(CObject, IsKindOfMatchesByStringAddressOnly) {
    CBaseThing t;
    // The copy has the same text at another address, so a match here would mean that the
    // characters were compared.
    char copy[sizeof "CBaseThing"];
    std::memcpy(copy, "CBaseThing", sizeof copy);
    EXPECT_EQ(t.IsKindOf(CBaseThing::s_ClassName), static_cast<void*>(&t));
    EXPECT_EQ(t.IsKindOf(copy), nullptr);
    EXPECT_EQ(t.IsKindOf(COtherThing::s_ClassName), nullptr);
}

TEST(CObject, EveryObjectIsACObject) {
    CBothThing both;
    CObject* asObject = static_cast<CBaseThing*>(&both);
    EXPECT_EQ(asObject->IsKindOf(CObject::s_ClassName), static_cast<void*>(asObject));
    EXPECT_STREQ(asObject->GetClassName(), "CBothThing");
}

TEST(CObject, ZrCastFindsEachBasePart) {
    CBothThing both;
    // Starts from the second base's side to show that the answer does not depend on how the
    // CObject pointer was obtained. Each `IsKindOf` returns its own class's `this`, so the cast
    // back from void* lands on the right part.
    CObject* o = static_cast<COtherThing*>(&both);
    ASSERT_NE(ZrCast<CBaseThing>(o), nullptr);
    EXPECT_EQ(ZrCast<CBaseThing>(o)->base, 1);
    EXPECT_EQ(ZrCast<COtherThing>(o)->other, 2);
    EXPECT_EQ(ZrCast<CBothThing>(o), &both);
    EXPECT_EQ(ZrCast<CBothThing>(static_cast<CObject*>(nullptr)), nullptr);
}

TEST(CObject, ClassWithoutIdentityAnswersWithItsBase) {
    CQuietThing q;
    // Compares addresses, not text: the inherited function returns the base's own string.
    EXPECT_EQ(q.GetClassName(), CBaseThing::s_ClassName);
    EXPECT_NE(ZrCast<CBaseThing>(&q), nullptr);
}

TEST(ErrorNames, GroupsHoldTheDocumentedTextsInOrder) {
    int n = 0;
    const ErrGroup* g = GetErrGroups(&n);
    ASSERT_EQ(n, 4);
    EXPECT_EQ(g[0].count, 13);
    EXPECT_STREQ(g[0].names[11], "\"Unknown error\"");
    EXPECT_STREQ(g[0].names[12], "\"Not implemented yet\"");
    EXPECT_EQ(g[1].names[0], ERR_FILE);
    EXPECT_EQ(g[1].count, 25);
    EXPECT_STREQ(g[1].names[24], "UNKNOWNPID");
    EXPECT_EQ(g[3].names[0], ERR_POOL);
    EXPECT_EQ(g[3].count, 9);
}

TEST(ErrorNames, LookupByTextAnswersTheOneObject) {
    EXPECT_EQ(FindErrName("EOF"), ERR_EOF);
    EXPECT_EQ(FindErrName("\"Unknown error\""), ERR_UNKNOWN);
    EXPECT_EQ(FindErrName("NOSUCHNAME"), nullptr);
    // Every name is a distinct object even where texts are alike.
    int n = 0;
    const ErrGroup* g = GetErrGroups(&n);
    // Looking up a name's text must lead back to the very same pointer, which also rules out the
    // same text appearing under two objects.
    for (int a = 0; a < n; ++a)
        for (int i = 0; i < g[a].count; ++i) EXPECT_EQ(FindErrName(g[a].names[i]), g[a].names[i]);
}

TEST(CCritSect, OwnerMayEnterAgainAndOthersWait) {
    CCritSect cs;
    int counter = 0;
    cs.Enter();
    cs.Enter();
    std::thread other([&] {
        CCritSectLock lock(cs);
        counter += 10;
    });
    // The lock is held twice, so the other thread still waits after the first `Leave`. Had that
    // released it, the 10 could be added before `counter = 2` and be lost; in the right order the
    // result is 2 + 10 = 12.
    counter = 1;
    cs.Leave();
    counter = 2;
    cs.Leave();
    other.join();
    EXPECT_EQ(counter, 12);
}
