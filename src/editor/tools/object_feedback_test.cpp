#include "editor/tools/object_feedback.h"

#include "game/queries/query.h"
#include "game/world/ports/visible.h"

#include <gtest/gtest.h>

// A class of another line is neither a feedback object nor a drawable; the feedback names itself.
TEST(ClassTree, FeedbackAndDrawableAreLinesOfTheirOwn) {
    CZRComplexQuery q;
    EXPECT_EQ(q.IsKindOf(CZRObjectFeedback::s_ClassName), nullptr);
    EXPECT_EQ(q.IsKindOf(CZRVisible::s_ClassName), nullptr);
    EXPECT_STREQ(CZRObjectFeedback().GetClassName(), "CZRObjectFeedback");
}
