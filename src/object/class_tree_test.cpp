/*
 * Checks class identity as IsKindOf and GetClassName answer it, for a class that declares no name
 * and for the persist streams. Names are compared by address, so the tests pass the s_ClassName
 * arrays themselves.
 */
#include "object/persist_stream_text.h"
#include "object/threadable.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {
// No identity of its own, like the exploration state: answers its base's name.
class CQuietThreadable : public CZRThreadable {};
} // namespace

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
    // Dump and XML streams share the base CZRPersistStream, but neither is a kind of the other.
    EXPECT_EQ(xml.IsKindOf(CZRPersistStreamDump::s_ClassName), nullptr);
    EXPECT_NE(dump.IsKindOf(CZRPersistStream::s_ClassName), nullptr);
    EXPECT_EQ(load.IsKindOf(CZRPersistStreamSave::s_ClassName), nullptr);
    EXPECT_STREQ(load.GetClassName(), "CZRPersistStreamLoad");
}
