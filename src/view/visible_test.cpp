/*
 * Checks class-name lookup on an object with several base classes: asking for a base must give the
 * address of that base's part, which for CZRThreadable differs from the address of the whole
 * object.
 */
#include "view/visible.h"

#include <gtest/gtest.h>

TEST(ClassTree, SecondBaseAnswersItsOwnPart) {
    CZRVisibleEntity v;
    void* self = v.IsKindOf(CZRVisibleEntity::s_ClassName);
    void* threadable = v.IsKindOf(CZRThreadable::s_ClassName);
    EXPECT_EQ(self, static_cast<void*>(&v));
    EXPECT_EQ(threadable, static_cast<void*>(static_cast<CZRThreadable*>(&v)));
    EXPECT_NE(self, threadable);
    EXPECT_EQ(v.IsKindOf(CZRVisible::s_ClassName), static_cast<void*>(static_cast<CZRVisible*>(&v)));
    EXPECT_NE(v.IsKindOf(CHandleObject::s_ClassName), nullptr);
    EXPECT_EQ(ZrCast<CZRThreadable>(static_cast<CZRVisible*>(&v)), static_cast<CZRThreadable*>(&v));
    EXPECT_STREQ(v.GetClassName(), "CZRVisibleEntity");
}
