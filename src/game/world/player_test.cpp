#include "game/world/player.h"

#include "game/world/ports/ports_test_util.h"
#include "game/world/world.h"
#include "object/persist_stream.h"
#include "object/persist_stream_bin.h"
#include "object/persist_stream_text.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace player_test {

int g_Notices = 0;

class PlayerRecords : public ::testing::Test {
protected:
    void SetUp() override {
        GetWorld().ResetState();
        g_Notices = 0;
        m_Notices = std::make_unique<CTestNotices>([](const TNotification& n) {
            if (std::string(n.type) == kDiplomacyChangedNotification && n.x == -1 && n.y == -1) ++g_Notices;
        });
    }
    void TearDown() override {
        m_Notices.reset();
        GetWorld().ResetState();
    }
    static CZRPlayer& P(int i) { return GetWorld().State().players[i]; }

private:
    std::unique_ptr<CTestNotices> m_Notices;
};

std::string Save(CZRPersistStream& s, CZRPlayer& p) {
    s.AttachPort(std::make_unique<CZRMemPersistPort>());
    EXPECT_EQ(PersistCatch([&] { p.Persist(s); }), nullptr);
    return static_cast<CZRMemPersistPort*>(s.GetPort())->Bytes();
}

}  // namespace player_test

using player_test::PlayerRecords;

TEST_F(PlayerRecords, InitGivesOwnBitAndWarWithEveryoneElse) {
    CZRPlayer p;
    EXPECT_EQ(p.GetRelation(3), 0u);
    p.Init(3);
    EXPECT_EQ(p.playerflag, 0x0008u);
    EXPECT_EQ(p.enemyMask, 0xFFF7u);
    for (uint32_t m : {p.viewflags, p.sightMask, p.supportMask, p.controlflags, p.alliedMask}) EXPECT_EQ(m, 0x0008u);
    EXPECT_EQ(p.GetRelation(3), 0x35u);
    EXPECT_EQ(p.GetRelation(4), 0u);
    // The game state's records start initialised.
    EXPECT_EQ(P(15).enemyMask, 0x7FFFu);
    // A player's own selection and groups belong to the player: control is asked of that player.
    for (int i : {0, 5, 15}) {
        EXPECT_EQ(P(i).selection.GetPlayer(), i);
        for (const CZRSelection& g : P(i).groups) EXPECT_EQ(g.GetPlayer(), i);
    }
}

TEST_F(PlayerRecords, SetRelationKeepsTheMasksInStep) {
    struct Row {
        int from, to;
        uint32_t flags;
        // Expected masks of `from` (bit `to`) and of `to` (bit `from`) afterwards.
        bool enemy, allied, view, support, control, otherSees, otherEnemy;
    };
    const Row rows[] = {
        {0, 1, 0x01, false, true, false, false, false, false, true},  // one-sided cease-fire
        {2, 5, 0x10, true, false, true, false, false, true, true},    // shared view
        {2, 5, 0x00, true, false, false, false, false, false, true},  // ... and cleared again
        {4, 6, 0x04, true, false, false, true, false, false, true},
        {4, 6, 0x20, true, false, false, false, true, false, true},
        {7, 8, 0xFF, false, true, true, true, true, true, true},     // other bits are kept, no effect
    };
    for (const Row& r : rows) {
        CZRPlayer& a = P(r.from);
        CZRPlayer& b = P(r.to);
        a.SetRelation(b, r.flags);
        const uint32_t bit = 1u << r.to;
        SCOPED_TRACE(std::to_string(r.from) + "->" + std::to_string(r.to) + " " + std::to_string(r.flags));
        EXPECT_EQ(a.GetRelation(r.to), r.flags);
        EXPECT_EQ((a.enemyMask & bit) != 0, r.enemy);
        EXPECT_EQ((a.alliedMask & bit) != 0, r.allied);
        EXPECT_EQ((a.viewflags & bit) != 0, r.view);
        EXPECT_EQ((a.supportMask & bit) != 0, r.support);
        EXPECT_EQ((a.controlflags & bit) != 0, r.control);
        EXPECT_EQ((b.sightMask & (1u << r.from)) != 0, r.otherSees);
        EXPECT_EQ((b.enemyMask & (1u << r.from)) != 0, r.otherEnemy);
        EXPECT_EQ(b.GetRelation(r.from), 0u);  // one-sided
        EXPECT_EQ(a.alliedMask, ~a.enemyMask & 0xFFFFu);
    }
    EXPECT_EQ(player_test::g_Notices, 6);

    // Toward itself: only the notification.
    P(3).SetRelation(P(3), 0);
    EXPECT_EQ(P(3).GetRelation(3), 0x35u);
    EXPECT_EQ(P(3).enemyMask, 0xFFF7u);
    EXPECT_EQ(player_test::g_Notices, 7);

    // No notification in an adventure or in the editor.
    GetWorld().State().adventure = true;
    P(0).SetRelation(P(1), 0x01);
    GetWorld().State().adventure = false;
    GetWorld().State().editor = true;
    P(0).SetRelation(P(1), 0x01);
    EXPECT_EQ(player_test::g_Notices, 7);
}

TEST_F(PlayerRecords, AllRemainingAllied) {
    P(0).allied = 1;
    P(14).allied = 0;
    P(2).allied = 1;
    EXPECT_TRUE(AllRemainingAllied({&P(0)}));
    // Player 14 still at war with player 0.
    P(0).SetRelation(P(14), kRelationAllied);
    EXPECT_FALSE(AllRemainingAllied({&P(0), &P(14)}));
    // At peace: true although player 14 does not take part.
    P(14).SetRelation(P(0), kRelationAllied);
    EXPECT_TRUE(AllRemainingAllied({&P(0), &P(14)}));
    // A third player that is not allied, or still at war.
    P(2).allied = 0;
    EXPECT_FALSE(AllRemainingAllied({&P(0), &P(2)}));
    P(2).allied = 1;
    EXPECT_FALSE(AllRemainingAllied({&P(0), &P(2)}));
    P(0).SetRelation(P(2), kRelationAllied);
    P(2).SetRelation(P(0), kRelationAllied);
    EXPECT_TRUE(AllRemainingAllied({&P(0), &P(2), &P(14)}) == false);  // 14 is at war with 2
    P(14).SetRelation(P(2), kRelationAllied);
    EXPECT_TRUE(AllRemainingAllied({&P(0), &P(2), &P(14)}));
}

TEST_F(PlayerRecords, BinaryAndXmlPersistence) {
    CZRPlayer& p = P(2);
    p.SetRelation(P(1), kRelationAllied | kRelationSharedView);
    p.expModifier = -5;
    p.name = "Ana";
    p.status = kPlayerInGame;
    p.color = 0x7C00;
    p.race = 1;
    p.kind = kPlayerComputer;
    p.startpoint = TPoint{100, 200};
    p.allied = 1;
    p.inUse = true;

    CZRPersistStreamSave save;
    const std::string bytes = player_test::Save(save, p);
    std::string golden;
    auto le32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) golden.push_back(static_cast<char>(v >> (8 * i)));
    };
    le32(2);        // ID
    le32(0x4);      // playerflag
    le32(0x4);      // supportflags
    le32(0x4);      // controlflags
    le32(0xFFFFFFFBu);  // expmodifier -5
    le32(0xFFF9);   // enemyflags: no war with 1
    le32(0x6);      // viewflags
    le32(0x4);      // seeflags
    for (int j = 0; j < 16; ++j) le32(j == 1 ? 0x11 : j == 2 ? 0x35 : 0);  // relations
    le32(3);
    golden += "Ana";
    le32(1);        // status
    le32(0x7C00);   // color
    le32(1);        // race
    le32(1);        // control
    le32(100);
    le32(200);      // startpoint
    le32(1);        // allied
    golden += std::string("\xFF\xFF", 2);  // no army
    EXPECT_EQ(bytes, golden);

    CZRPlayer back;
    CZRPersistStreamLoad load;
    load.AttachPort(std::make_unique<CZRMemPersistPort>(bytes));
    ASSERT_EQ(PersistCatch([&] { back.Persist(load); }), nullptr);
    EXPECT_EQ(back.id, 2);
    EXPECT_EQ(back.enemyMask, 0xFFF9u);
    EXPECT_EQ(back.alliedMask, 0x0006u);  // rebuilt from the enemy mask
    EXPECT_EQ(back.GetRelation(1), 0x11u);
    EXPECT_EQ(back.name, "Ana");
    EXPECT_EQ(back.expModifier, -5);
    EXPECT_EQ(back.startpoint.y, 200);
    EXPECT_EQ(back.kind, kPlayerComputer);
    EXPECT_FALSE(back.inUse);
    // The shades are not saved: they are built again from the colour.
    EXPECT_EQ(back.shades[63], 30 << 10);

    // The XML listing: every field in the "Player" section, then the army reference.
    CZRPersistStreamSaveXML xml;
    EXPECT_EQ(player_test::Save(xml, p),
              "<Player>\r\n<ID>2</ID>\n<playerflag>4</playerflag>\n<supportflags>4</supportflags>\n"
              "<controlflags>4</controlflags>\n<expmodifier>-5</expmodifier>\n<enemyflags>65529</enemyflags>\n"
              "<viewflags>6</viewflags>\n<seeflags>4</seeflags>\n<playername>Ana</playername>\n<status>1</status>\n"
              "<color>31744</color>\n<race>1</race>\n<control>1</control>\nstartpoint<startpoint>100,200</startpoint>\n"
              "<allied>1</allied>\n</Player>\r\n<pid>65535</pid>\n");
}
