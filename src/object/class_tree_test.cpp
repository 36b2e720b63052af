#include "object/persist_stream_text.h"
#include "object/threadable.h"

#include "game/queries/query.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {
// No identity of its own, like the exploration state: answers its base's name.
class CQuietThreadable : public CZRThreadable {};
} // namespace

TEST(ClassTree, AnswerSetIsTheClassAndItsAncestors) {
    CZRComplexQuery q;
    const char* accepted[] = {CZRComplexQuery::s_ClassName, CZRAQuery::s_ClassName, CZRThreadable::s_ClassName,
                              CHandleObject::s_ClassName, CZRPersistent::s_ClassName, CObject::s_ClassName};
    for (const char* name : accepted) EXPECT_NE(q.IsKindOf(name), nullptr) << name;
    CZRAQuery a;
    EXPECT_EQ(a.IsKindOf(CZRComplexQuery::s_ClassName), nullptr);
    char copy[sizeof "CZRAQuery"];
    std::memcpy(copy, "CZRAQuery", sizeof copy);
    EXPECT_EQ(a.IsKindOf(copy), nullptr);
    CHandleObject h;
    EXPECT_EQ(h.IsKindOf(CZRPersistent::s_ClassName), static_cast<void*>(static_cast<CZRPersistent*>(&h)));
}

TEST(ClassTree, ClassWithoutIdentityAnswersItsBasesName) {
    CQuietThreadable q;
    EXPECT_EQ(q.GetClassName(), CZRThreadable::s_ClassName);
}

TEST(ClassTree, StreamsFormTheirOwnTree) {
    std::string out;
    CZRPersistStreamDump dump(out);
    CZRPersistStreamSaveXML xml;
    CZRPersistStreamLoad load;
    EXPECT_NE(xml.IsKindOf(CZRPersistStreamSave::s_ClassName), nullptr);
    EXPECT_NE(xml.IsKindOf(CZRPersistStream::s_ClassName), nullptr);
    EXPECT_EQ(xml.IsKindOf(CZRPersistStreamDump::s_ClassName), nullptr);
    EXPECT_NE(dump.IsKindOf(CZRPersistStream::s_ClassName), nullptr);
    EXPECT_EQ(load.IsKindOf(CZRPersistStreamSave::s_ClassName), nullptr);
    EXPECT_STREQ(load.GetClassName(), "CZRPersistStreamLoad");
}
