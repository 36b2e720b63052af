/*
 * Exercises sound handling from text parsing up to playing channels. The first tests need no
 * manager: they feed priority expressions, entity XML and view rectangles straight to the parsing,
 * picking and volume functions. The fixture tests write sound and entity files to a scratch
 * folder, call Start to build a manager on offline output, then play through CreateSound and read
 * the result back from channel lists, volumes, pans and the captured log. Entities must be written
 * before Start, since the manager has loaded them by the time it returns, and the Playing,
 * AllPlaying and FirstOfType helpers need a manager to exist.
 */
#include "sound/sound_manager.h"

#include "engine/core/log.h"
#include "engine/files/scratch_folder.h"
#include "sound/sound_maker.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>

namespace {

// Text is appended here until a test or SetUp clears it. Start does not clear it, so messages of
// an earlier manager in the same test can still be found.
std::string g_MgrLog;
void CaptureMgrLog(const char* text) { g_MgrLog += text; }

const char kMgrBeep[] = "sound rate=22050 channels=1 length=0.05\ntone freq=880 at=0 length=0.05 amp=0.5\n";

// The counts add up to 16 channels: 1 + 1 + 1 + 2 + 4 + 2 + 2 + 2 + 1. NoSuchType names no sound
// type and must add nothing to that total.
const char kMgrConfig[] = "[SoundConfig]\r\nSound=1\r\nMusic=1\r\nReverseSpeakers=0\r\n"
                       "[SoundChannels]\r\nMusic=1\r\nAmbient=1\r\nAmbient2=1\r\nUnitOrder=2\r\nUnitFight=4\r\n"
                       "UnitIdle=2\r\nUI=2\r\nSelect=2\r\nConvSpeech=1\r\nNoSuchType=5\r\n";

// A failed parse is reported but does not stop the test, and the pointer comes back null, so
// callers that dereference the result need text that parses.
std::unique_ptr<CZRSoundEntity> ParseEntity(const char* text, const char* name = "e") {
    std::unique_ptr<CZRSoundEntity> e;
    EXPECT_EQ(CZRSoundEntity::ReadBuffer(name, text, std::strlen(text), &e), nullptr) << text;
    return e;
}

// Flattens the entries in stored order so that one comparison covers names, frequencies and count;
// an empty name marks a silent entry.
std::vector<std::pair<std::string, int>> EntityEntries(const CZRSoundEntity& e) {
    std::vector<std::pair<std::string, int>> out;
    for (const TSoundFileEntry& f : e.files) out.emplace_back(f.file, f.frequency);
    return out;
}

TSoundView g_MgrView;
bool g_MgrHasView = true;
// The rectangles are filled in even when the answer is false, so a caller has to go by the return
// value and not by what it finds in *out.
bool FakeMgrView(TSoundView* out) {
    *out = g_MgrView;
    return g_MgrHasView;
}

class SoundManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string bytes, error;
        ASSERT_TRUE(MakeSound(kMgrBeep, "beep.ogg", &bytes, &error)) << error;
        // All five files hold the same beep. Tests tell the sounds apart by name alone.
        for (const char* f : {"sounds/a.ogg", "sounds/b.ogg", "sounds/c.ogg", "sounds/fight.ogg", "sounds/loop.ogg"})
            ASSERT_TRUE(m_Folder.WriteFile(f, bytes));
        // The extension is accepted but the content is not, which makes loading fail at the
        // decoding and not at the name check.
        ASSERT_TRUE(m_Folder.WriteFile("sounds/broken.ogg", "not a sound"));
        g_MgrLog.clear();
        m_OldSink = SetDebugOutputSink(CaptureMgrLog);
        m_OldView = SetSoundViewSource(FakeMgrView);
        g_MgrHasView = true;
        // Both rectangles start at (1000, 1000) and are equally wide, but the first is 800 high
        // and the second 1100, so a distance down the map depends on which one is used.
        g_MgrView = TSoundView{TRect{1000, 1000, 1999, 1799}, TRect{1000, 1000, 1999, 2099}};
    }
    void TearDown() override {
        // The manager goes first, while the fake view and the log capture are still installed;
        // whatever it reports while closing then reaches the test's hooks and not the restored
        // ones.
        m_Manager.reset();
        SetSoundViewSource(m_OldView);
        SetDebugOutputSink(m_OldSink);
    }
    void WriteEntity(const std::string& name, const std::string& xml) {
        ASSERT_TRUE(m_Folder.WriteFile("data/sound entities/" + name, xml));
    }
    // Builds a fresh manager from the given configuration text. Null writes no Config.ini, which
    // in a new scratch folder means there is none. A reference from an earlier call dangles once
    // Start runs again.
    CZRSoundManager& Start(const char* config = kMgrConfig) {
        if (config) {
            EXPECT_TRUE(m_Folder.WriteFile("Config.ini", config));
        }
        // Without this reset the assignment below would construct the new manager while the old
        // one still lives, and destroy the old one last, although both share the global
        // g_pSoundManager.
        m_Manager.reset();
        m_Manager = std::make_unique<CZRSoundManager>(TSoundOutput{TSoundOutput::kOffline, "", ""});
        return *m_Manager;
    }
    // The file playing on a channel, "" when none.
    std::string Playing(uint16_t index) const {
        // Looks only at the head of the channel's list. A replacing sound stands there while the
        // one it replaced may still wait behind it for its notice.
        const CMusicChannel* c = m_Manager->GetChannel(index);
        return c && c->Sounds() ? c->Sounds()->Name() : "";
    }
    // Being a set, this shows which files play but not how often: four channels with the same file
    // give one element. CountPlaying covers the number.
    std::set<std::string> AllPlaying() const {
        std::set<std::string> out;
        // Runs over every slot, made or not; Playing answers "" for an index without a channel.
        for (uint16_t i = 0; i < CMusicSystem::kChannelSlots; ++i)
            if (!Playing(i).empty()) out.insert(Playing(i));
        return out;
    }
    // Stops at the first null channel, so it relies on channels filling the indices from 0 without
    // gaps. A type that has no channel gives kNoChannel.
    uint16_t FirstOfType(uint16_t type) const {
        for (uint16_t i = 0; m_Manager->GetChannel(i); ++i)
            if (m_Manager->GetChannel(i)->Type() == type) return i;
        return CMusicSystem::kNoChannel;
    }

    CScratchFolder m_Folder;
    DebugOutputSink m_OldSink = nullptr;
    TSoundViewSource m_OldView = nullptr;
    std::unique_ptr<CZRSoundManager> m_Manager;
};

}  // namespace

TEST(SoundExpressions, PrioritiesAndTypes) {
    struct Case {
        const char* text;
        uint16_t value;
    };
    // Highest is 1, so "Highest - 2" would be -1 and gives 0xFFFF instead. Unreadable text gives
    // the same value, which is also that of Lowest, so the result alone cannot tell the two apart.
    const Case priorities[] = {
        {"UnitFight - 10", 3990}, {"unitfight-10", 3990}, {"UI + 5", 305},   {"Highest+1", 2},
        {"250", 250},             {"12abc", 12},          {"Lowest", 65535}, {"nonsense", 0xFFFF},
        {"", 0xFFFF},             {"Highest - 2", 0xFFFF}, {"Music + Ambient", 500},
    };
    for (const Case& c : priorities) EXPECT_EQ(ParseSoundPriority(c.text), c.value) << c.text;
    const Case types[] = {{"Music", 1}, {"ambient2", 8}, {"CONVSPEECH", 9}, {"7", 7}, {"Nope", 0}, {"", 0}};
    for (const Case& c : types) EXPECT_EQ(ParseSoundType(c.text), c.value) << c.text;
}

// Missing frequencies share what is left of 100; a silent entry makes up the rest.
TEST(SoundEntity, FrequenciesAreCompletedTo100) {
    using E = std::vector<std::pair<std::string, int>>;
    auto e = ParseEntity("<entity priority='UnitFight' type='UnitFight' description='swords'>"
                    "<sound file='a.ogg' frequency='30'/><sound file='b.ogg' frequency='20'/></entity>");
    EXPECT_EQ(EntityEntries(*e), (E{{"a.ogg", 30}, {"b.ogg", 20}, {"", 50}}));
    EXPECT_EQ(e->priority, 4000);
    EXPECT_EQ(e->type, kSoundUnitFight);
    EXPECT_EQ(e->description, "swords");

    // Element and attribute names match in any case. Three open frequencies get 100 / 3 = 33 each,
    // and the 1 lost to rounding becomes the silent entry.
    e = ParseEntity("<ENTITY><SOUND FILE='a.ogg'/><sound file='b.ogg'/><sound file='c.ogg'/></ENTITY>");
    EXPECT_EQ(EntityEntries(*e), (E{{"a.ogg", 33}, {"b.ogg", 33}, {"c.ogg", 33}, {"", 1}}));
    EXPECT_EQ(e->priority, 0xFFFF);
    EXPECT_EQ(e->type, 0);

    // A sound without file is silence; one without frequency shares the rest.
    e = ParseEntity("<x><entity/><sound frequency='40'/><sound file='b.ogg'/></x>");
    // The explicit silence of 40 leaves 60 for b.ogg; the sum is then 100 and no further silent
    // entry is added. The sounds here follow the entity as siblings, so they need not be nested in
    // it.
    EXPECT_EQ(EntityEntries(*e), (E{{"", 40}, {"b.ogg", 60}}));
    // Sounds before the entity do not count; no sounds at all is one silent entry.
    e = ParseEntity("<x><sound file='a.ogg'/><entity/></x>");
    EXPECT_EQ(EntityEntries(*e), (E{{"", 100}}));
    // Over 100 gets no silence.
    e = ParseEntity("<entity><sound file='a.ogg' frequency='80'/><sound file='b.ogg' frequency='70'/></entity>");
    EXPECT_EQ(EntityEntries(*e), (E{{"a.ogg", 80}, {"b.ogg", 70}}));
}

TEST(SoundEntity, LimitsAndBrokenFiles) {
    g_MgrLog.clear();
    // This test has no fixture, so it installs the capture itself and must put the old sink back
    // at the end. An ASSERT failing in between would return early and leave the capture in place.
    DebugOutputSink old = SetDebugOutputSink(CaptureMgrLog);
    std::string xml = "<entity description='" + std::string(300, 'd') + "'>";
    for (int i = 0; i < 60; ++i) xml += "<sound file='" + std::to_string(i) + ".ogg' frequency='1'/>";
    xml += "</entity>";
    auto e = ParseEntity(xml.c_str(), "many");
    EXPECT_EQ(e->files.size(), 51u);  // 50 kept, then the silent rest of 50
    EXPECT_EQ(e->files[49].file, "49.ogg");
    EXPECT_EQ(e->files[50].frequency, 50);
    EXPECT_EQ(e->description.size(), 199u);
    EXPECT_NE(g_MgrLog.find("Sound entity many: only the first 50 sounds are kept"), std::string::npos);

    std::unique_ptr<CZRSoundEntity> none;
    const char broken[] = "<entity><sound file='a.ogg'></entity>";
    // The length leaves out the terminating null, which would otherwise be handed over as part of
    // the XML.
    EXPECT_NE(CZRSoundEntity::ReadBuffer("b", broken, sizeof broken - 1, &none), nullptr);
    EXPECT_EQ(none, nullptr);
    SetDebugOutputSink(old);
}

// 30/20/silent 50: no entry comes twice in a row, so a silence is always followed by a sound and
// a third of the plays are silent (half of the draws after a sound); with two entries the same
// one may repeat.
TEST(SoundEntity, PicksFollowTheFrequenciesWithoutRepeats) {
    auto e = ParseEntity("<entity><sound file='a.ogg' frequency='30'/><sound file='b.ogg' frequency='20'/></entity>");
    // A fixed seed keeps the sequence the same on every run, so the ranges below cannot fail by
    // chance now and then.
    std::minstd_rand random(7);
    std::map<std::string, int> counts;
    // No entry has this index, so the first play passes the comparison whatever is picked.
    uint16_t last = 0xFFFF;
    for (int i = 0; i < 3000; ++i) {
        const TSoundFileEntry* f = e->PickSoundFile(random);
        ++counts[f ? f->file : ""];
        // Compares indices and not returned pointers, because a silent pick returns null and only
        // lastPick tells which entry it was.
        EXPECT_NE(e->lastPick, last) << "play " << i;
        last = e->lastPick;
    }
    // A third of 3000 plays is 1000; the two bounds leave 150 on either side.
    EXPECT_GT(counts[""], 850);
    EXPECT_LT(counts[""], 1150);
    EXPECT_GT(counts["a.ogg"], 500);
    EXPECT_GT(counts["b.ogg"], 500);

    auto two = ParseEntity("<entity><sound file='a.ogg' frequency='90'/><sound file='b.ogg' frequency='10'/></entity>");
    int repeats = 0;
    for (int i = 0; i < 100; ++i) {
        const uint16_t before = two->lastPick;
        two->PickSoundFile(random);
        // Adds 1 when the same entry came again. Independent draws at 90 and 10 repeat with 0.81 +
        // 0.01, about 82 times in 100, whereas a ban on repeats would bring this near 0.
        repeats += two->lastPick == before;
    }
    EXPECT_GT(repeats, 50);

    auto one = ParseEntity("<entity><sound file='a.ogg' frequency='100'/></entity>");
    for (int i = 0; i < 5; ++i) EXPECT_EQ(one->PickSoundFile(random)->file, "a.ogg");
    auto silent = ParseEntity("<entity/>");
    // Null has two causes here: this entity holds one silent entry, while the default-constructed
    // one below has no entries at all.
    EXPECT_EQ(silent->PickSoundFile(random), nullptr);
    CZRSoundEntity empty;
    EXPECT_EQ(empty.PickSoundFile(random), nullptr);
}

TEST(SoundVolume, DistanceAndPanFromTheView) {
    // The view's map rectangle has its centre at (1499, 1499).
    const TSoundView v{TRect{1000, 900, 1998, 1699}, TRect{1000, 1000, 1998, 1998}};
    struct Case {
        int32_t x, y;
        int32_t volume, pan;
    };
    // The volume falls in a line from 0 at distance 500 to -1000 at 1700, so 1100 gives (1100 -
    // 500) * 1000 / 1200 = 500 below full. The pan is 10 per unit past the left or right edge:
    // 2599 - 1998 = 601 gives 6010, and 1000 - 400 = 600 gives -6000.
    const Case cases[] = {
        {1500, 1500, 0, 0},            // inside
        {1000, 1998, 0, 0},            // on the corner
        {1500, 1999, 0, 0},            // outside, 500 from the centre
        {1500, 2599, -500, 0},         // 1100
        {1500, 3199, -1000, 0},        // 1700
        {1500, 9000, -1000, 0},        // beyond
        {2599, 1500, -500, 6010},      // right of the view, 601 past its edge
        {400, 1500, -500, -6000},      // left
        {-20000, 1500, -1000, -10000}, // the pan is held at the ends
        {30000, 1500, -1000, 10000},
    };
    for (const Case& c : cases) {
        // No case expects 1, so an output that is left unwritten shows up as a failure.
        int32_t volume = 1, pan = 1;
        SoundVolumeAndPan(v, c.x, c.y, false, &volume, &pan);
        EXPECT_EQ(volume, c.volume) << c.x << "," << c.y;
        EXPECT_EQ(pan, c.pan) << c.x << "," << c.y;
        SoundVolumeAndPan(v, c.x, c.y, true, &volume, &pan);
        EXPECT_EQ(pan, -c.pan) << "reversed " << c.x << "," << c.y;
    }
    // An empty view rectangle hears everything at full volume in the middle.
    int32_t volume = 1, pan = 1;
    // Right and bottom lie below left and top, which makes both rectangles empty.
    SoundVolumeAndPan(TSoundView{TRect{0, 0, -1, -1}, TRect{0, 0, -1, -1}}, 9000, 9000, false, &volume, &pan);
    EXPECT_EQ(volume, 0);
    EXPECT_EQ(pan, 0);
}

TEST_F(SoundManagerTest, ConfigurationMakesTheChannelsOfEachType) {
    CZRSoundManager& m = Start();
    EXPECT_TRUE(m.IsSoundOn());
    EXPECT_EQ(g_pSoundManager, &m);
    EXPECT_EQ(m.GetChannelTotal(), 16);
    // Channels follow the order of the configuration lines and not the type numbers, which is why
    // type 8 comes third.
    const uint16_t order[] = {1, 2, 8, 3, 3, 4, 4, 4, 4, 5, 5, 6, 6, 7, 7, 9};
    for (uint16_t i = 0; i < 16; ++i) EXPECT_EQ(m.GetChannel(i)->Type(), order[i]) << i;
    EXPECT_EQ(m.GetChannel(16), nullptr);
    EXPECT_EQ(m.GetChannel(0)->PathType(), 1);
    EXPECT_EQ(m.GetChannel(1)->PathType(), 8);
    EXPECT_EQ(m.GetTypeCount(kSoundUnitFight), 4);
    EXPECT_EQ(m.GetTypeVolume(kSoundUI), 100);
    EXPECT_TRUE(m.IsTypeEnabled(kSoundSelect));
}

TEST_F(SoundManagerTest, SoundStaysOffWithoutConfigurationOrWhenSwitchedOff) {
    CZRSoundManager& m = Start(nullptr);
    EXPECT_NE(g_MgrLog.find("Sound Manager can not read Configuration settings"), std::string::npos);
    EXPECT_FALSE(m.IsSoundOn());
    EXPECT_EQ(m.CreateSound("sounds/a.ogg", 1, kSoundUI, -1, -1, 0, 100), nullptr);
    EXPECT_EQ(m.GetChannel(0), nullptr);

    CZRSoundManager& off = Start("[SoundConfig]\r\nSound=0\r\n[SoundChannels]\r\nUI=2\r\n");
    EXPECT_FALSE(off.IsSoundOn());
    EXPECT_FALSE(off.IsInitialised());
    // With sound on, an .mp3 name is refused with an error. Null here shows that the off state is
    // tested before the name is looked at.
    EXPECT_EQ(off.CreateSound("nothing.mp3", 1, kSoundUI, -1, -1, 0, 100), nullptr);
}

TEST_F(SoundManagerTest, ChannelCountsAreHeldTo100) {
    // Lines are served in file order: UnitFight takes 70, the negative UI count becomes 0, Select
    // gets the 30 that are left of its 50, and Music, coming last, finds nothing.
    CZRSoundManager& m = Start("[SoundConfig]\r\n[SoundChannels]\r\nUnitFight=70\r\nUI=-3\r\nSelect=50\r\nMusic=2\r\n");
    EXPECT_EQ(m.GetChannelTotal(), 100);
    EXPECT_EQ(m.GetTypeCount(kSoundUnitFight), 70);
    EXPECT_EQ(m.GetTypeCount(kSoundUI), 0);
    EXPECT_EQ(m.GetTypeCount(kSoundSelect), 30);
    EXPECT_EQ(m.GetTypeCount(kSoundMusic), 0);
    EXPECT_NE(g_MgrLog.find("50 Select channels asked, 30 made"), std::string::npos);
}

// A name, the name with ".xml", and either behind a folder reach the same entity; its type and
// priority apply where the caller gives 0.
TEST_F(SoundManagerTest, EntityNamesResolveAlike) {
    WriteEntity("Fight.xml", "<entity type='UnitFight' priority='UnitFight - 10'><sound file='sounds/fight.ogg' "
                             "frequency='100'/></entity>");
    WriteEntity("Broken.xml", "<entity><sound></entity>");
    // Valid entity XML, but the name does not end in .xml, so it must not be counted.
    WriteEntity("notes.txt", "<entity/>");
    CZRSoundManager& m = Start();
    EXPECT_EQ(m.GetEntityCount(), 1u);
    EXPECT_NE(g_MgrLog.find("Sound entity data/sound entities/Broken.xml skipped"), std::string::npos);
    const uint16_t fight = FirstOfType(kSoundUnitFight);
    for (const char* name : {"Fight", "fight.xml", "some/folder/FIGHT", "a\\b\\Fight.XML"}) {
        // Silences the previous round; otherwise its sound would still be on the channel and a
        // name that failed to resolve would go unnoticed.
        m.StopAllChannels();
        EXPECT_EQ(m.CreateSound(name, 0, 0, -1, -1, 0, 100), nullptr) << name;
        EXPECT_EQ(Playing(fight), "sounds/fight.ogg") << name;
        EXPECT_EQ(static_cast<const CZRSound*>(m.GetChannel(fight)->Sounds())->priority, 3990);
    }
    EXPECT_EQ(m.CountPlaying(kSoundUnitFight), 1);
}

TEST_F(SoundManagerTest, FilesAndTheirErrors) {
    CZRSoundManager& m = Start();
    EXPECT_EQ(m.CreateSound("NoSuchEntity", 300, kSoundUI, -1, -1, 0, 100), ERR_UNKNOWNSOUNDFILEEXT);
    EXPECT_EQ(m.CreateSound("music.mp3", 300, kSoundUI, -1, -1, 0, 100), ERR_UNKNOWNSOUNDFILEEXT);
    // Has to stand before the broken file is tried, since the log accumulates: a refused extension
    // returns its error without logging, a file that fails to load does both.
    EXPECT_EQ(g_MgrLog.find("Error creating sound"), std::string::npos);
    EXPECT_EQ(m.CreateSound("sounds/broken.ogg", 300, kSoundUI, -1, -1, 0, 100), ERR_INVALIDSOUND);
    EXPECT_NE(g_MgrLog.find("Error creating sound: sounds/broken.ogg"), std::string::npos);
    EXPECT_EQ(m.CreateSound("sounds/missing.wav", 300, kSoundUI, -1, -1, 0, 100), ERR_INVALIDSOUND);
    EXPECT_EQ(m.CountPlaying(kSoundUI), 0);
    EXPECT_EQ(m.CreateSound("sounds/a.OGG", 300, kSoundUI, -1, -1, 0, 100), nullptr);
    EXPECT_EQ(m.CountPlaying(kSoundUI), 1);
}

// Fight sounds take free channels and are dropped once all four are busy; ambience and music
// replace the sound on the last channel of their type.
TEST_F(SoundManagerTest, ChannelChoiceDropsOrReplaces) {
    CZRSoundManager& m = Start();
    for (int i = 0; i < 4; ++i) EXPECT_EQ(m.CreateSound("sounds/fight.ogg", 4000, kSoundUnitFight, -1, -1, 0, 100), nullptr);
    EXPECT_EQ(m.CountPlaying(kSoundUnitFight), 4);
    EXPECT_EQ(m.ChooseChannel(kSoundUnitFight, 0), CMusicSystem::kNoChannel);
    // A dropped sound is no error: the call returns null just as for one that plays, and only the
    // channels show the difference.
    EXPECT_EQ(m.CreateSound("sounds/a.ogg", 4000, kSoundUnitFight, -1, -1, 0, 100), nullptr);
    EXPECT_EQ(AllPlaying(), (std::set<std::string>{"sounds/fight.ogg"}));

    const uint16_t ambient = FirstOfType(kSoundAmbient);
    EXPECT_EQ(m.CreateSound("sounds/a.ogg", 700, kSoundAmbient, -1, -1, 0, 100), nullptr);
    EXPECT_EQ(m.CreateSound("sounds/loop.ogg", 700, kSoundAmbient, -1, -1, 0, 100), nullptr);
    EXPECT_EQ(Playing(ambient), "sounds/loop.ogg");
    EXPECT_EQ(m.CountPlaying(kSoundAmbient), 1);
    // The replaced sound leaves the channel's list with its notice.
    EXPECT_NE(m.GetChannel(ambient)->Sounds()->Next(), nullptr);
    // Until the notices are delivered, the replaced sound stays linked behind the new one.
    m.DeliverNotifications();
    EXPECT_EQ(m.GetChannel(ambient)->Sounds()->Next(), nullptr);
    EXPECT_EQ(Playing(ambient), "sounds/loop.ogg");
    const uint16_t music = FirstOfType(kSoundMusic);
    EXPECT_EQ(m.CreateSound("sounds/a.ogg", 500, kSoundMusic, -1, -1, 0, 100), nullptr);
    EXPECT_EQ(m.CreateSound("sounds/b.ogg", 500, kSoundMusic, -1, -1, SOUND_FIRST_MUSIC_CHANNEL, 100), nullptr);
    EXPECT_EQ(Playing(music), "sounds/b.ogg");
    // A type without channels plays nothing.
    CZRSoundManager& few = Start("[SoundChannels]\r\nUI=1\r\n");
    EXPECT_EQ(few.CreateSound("sounds/a.ogg", 700, kSoundAmbient, -1, -1, 0, 100), nullptr);
    EXPECT_EQ(few.CountPlaying(kSoundAmbient), 0);
}

// Switching a type off silences it at once and refuses new sounds; on again, only new sounds play.
TEST_F(SoundManagerTest, DisablingATypeStopsItsSounds) {
    CZRSoundManager& m = Start();
    ASSERT_EQ(m.CreateSound("sounds/a.ogg", 4500, kSoundSelect, 1500, 1500, 0, 100), nullptr);
    ASSERT_EQ(m.CreateSound("sounds/b.ogg", 4500, kSoundSelect, 1500, 1500, 0, 100), nullptr);
    ASSERT_EQ(m.CreateSound("sounds/c.ogg", 300, kSoundUI, -1, -1, 0, 100), nullptr);
    m.SetTypeEnabled(kSoundSelect, false);
    EXPECT_EQ(m.CountPlaying(kSoundSelect), 0);
    EXPECT_EQ(m.CountPlaying(kSoundUI), 1);
    EXPECT_EQ(m.CreateSound("sounds/a.ogg", 4500, kSoundSelect, -1, -1, 0, 100), nullptr);
    EXPECT_EQ(m.CountPlaying(kSoundSelect), 0);
    m.SetTypeEnabled(kSoundSelect, true);
    EXPECT_EQ(m.CountPlaying(kSoundSelect), 0);
    EXPECT_EQ(m.CreateSound("sounds/a.ogg", 4500, kSoundSelect, -1, -1, 0, 100), nullptr);
    EXPECT_EQ(m.CountPlaying(kSoundSelect), 1);
}

TEST_F(SoundManagerTest, VolumesFollowTheTypeThePercentAndTheView) {
    CZRSoundManager& m = Start();
    const uint16_t ui = FirstOfType(kSoundUI), fight = FirstOfType(kSoundUnitFight);
    m.SetTypeVolume(kSoundUI, 50);
    ASSERT_EQ(m.CreateSound("sounds/a.ogg", 300, kSoundUI, -1, -1, 0, 100), nullptr);
    // A type volume of 50 percent leaves half of the 1000 above silence: 1000 * 50 / 100 - 1000 =
    // -500. A position of -1, -1 takes no part in distance or pan.
    EXPECT_EQ(m.GetSoundChannel(ui)->Volume(), -500);
    EXPECT_EQ(m.GetSoundChannel(ui)->Pan(), 0);
    // 1100 below the centre (1500, 1550) and right of the view: -500 from the distance, then the
    // percent 50 halves what is left above -1000.
    ASSERT_EQ(m.CreateSound("sounds/fight.ogg", 4000, kSoundUnitFight, 2100, 2649, 0, 50), nullptr);
    // The percent works on the height above -1000: (1000 - 500) * 50 / 100 - 1000 = -750. The pan
    // comes from x 2100 lying 101 past the edge at 1999.
    EXPECT_EQ(m.GetSoundChannel(fight)->Volume(), -750);
    EXPECT_EQ(m.GetSoundChannel(fight)->Pan(), 1010);

    // Recalculation uses the type volume alone, and the view where it is now.
    m.SetTypeVolume(kSoundUI, 20);
    // The fight sound at (2100, 2649) now lies inside both rectangles, so neither distance nor pan
    // remains, and its percent of 50 no longer lowers the volume.
    g_MgrView = TSoundView{TRect{1500, 2000, 2499, 2799}, TRect{1500, 2000, 2499, 3099}};
    m.RecalcVolumeAndPan();
    EXPECT_EQ(m.GetSoundChannel(ui)->Volume(), -800);
    EXPECT_EQ(m.GetSoundChannel(fight)->Volume(), 0);
    EXPECT_EQ(m.GetSoundChannel(fight)->Pan(), 0);
    m.SetReverseSpeakers(true);
    g_MgrView.view = TRect{0, 2000, 999, 2799};
    m.RecalcVolumeAndPan();
    // 2100 lies 1101 past the new right edge at 999, which would be 11010; it is held at 10000 and
    // then negated for the reversed speakers.
    EXPECT_EQ(m.GetSoundChannel(fight)->Pan(), -10000);
    // Without a view a positioned sound is heard as if in it.
    g_MgrHasView = false;
    m.RecalcVolumeAndPan();
    EXPECT_EQ(m.GetSoundChannel(fight)->Volume(), 0);
}
