/*
 * Feeds XML text to the loader and checks which elements survive, how they are ordered and what a
 * failed load gives.
 */
#include "view/zbins.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TZBinDef Parse(const std::string& xml) { return LoadZBinsFromBuffer(xml.data(), xml.size()); }

TEST(ZBins, FileElementsMakeAnAscendingDefinition) {
    const TZBinDef d = Parse(
        "<zbins><ZBin startz=\"1000\" sort=\"0\"/><zbin startz=\"0\" sort=\"5\"/>"
        "<zbin startz=\"500\"/>"                      // no sort: skipped
        "<zbin sort=\"1\"/>"                          // no start: skipped
        "<zbin startz=\"-1\" sort=\"1\"/>"            // start -1: skipped
        "<zbin startz=\"x\" sort=\"1\"/>"             // no number: skipped
        "<other startz=\"7\" sort=\"1\"/>"
        "<zbin startz=\"2000\" sort=\"1\" name=\"markers\"/></zbins>");
    // The file gives 1000 before 0, yet the starts ascend and the flags move with them; sort 5 is
    // stored as 1.
    EXPECT_EQ(d.starts, (std::vector<int32_t>{0, 1000, 2000}));
    EXPECT_EQ(d.sorts, (std::vector<int32_t>{1, 0, 1}));
}

TEST(ZBins, AnEqualStartGoesBeforeTheEarlierOne) {
    TZBinDef d;
    d.Insert(100, 0);
    d.Insert(100, 1);
    // The flag added second comes first, since an equal start is inserted in front.
    EXPECT_EQ(d.sorts, (std::vector<int32_t>{1, 0}));
}

TEST(ZBins, BadFilesFallBack) {
    // No valid element: no bins. A broken or missing file: one sorting bin at 0.
    EXPECT_TRUE(Parse("<zbins><zbin startz=\"5\"/></zbins>").starts.empty());
    // The element itself is valid, but the unclosed root fails the parse, so start 5 is replaced
    // by the default 0.
    const TZBinDef broken = Parse("<zbins><zbin startz=\"5\" sort=\"1\">");
    EXPECT_EQ(broken.starts, (std::vector<int32_t>{0}));
    EXPECT_EQ(broken.sorts, (std::vector<int32_t>{1}));
    const TZBinDef missing = LoadZBins("no/such/zbins.xml");
    EXPECT_EQ(missing.starts, (std::vector<int32_t>{0}));
    EXPECT_EQ(missing.sorts, (std::vector<int32_t>{1}));
}

}  // namespace
