/*
 * Drives the music player by hand against a scheduler and a fake host whose switches stand for the
 * sound and the game. Tracks are written to a scratch folder before a player is made, because the
 * list is read once, at construction. RunUntil moves the time on and lets the due checks run, and
 * the host's list of played paths shows what was started and in which order.
 */
#include "app/music_player.h"

#include "engine/core/random.h"
#include "engine/files/scratch_folder.h"
#include "object/thread_manager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class FakeMusicHost : public IZRMusicHost {
public:
    // These defaults let music start; only gameTime holds it back, since 0 is too early until a
    // test raises it.
    bool sound = true, musicOn = true, playing = false, editor = false;
    uint32_t gameTime = 0;
    CLcgRandom random{7};
    std::vector<std::string> played;

    bool HasSound() override { return sound; }
    bool MusicOn() override { return musicOn; }
    bool MusicPlaying() override { return playing; }
    // Null means success. The call leaves playing alone, so a test has to switch it to act out a
    // track that runs or has ended.
    ErrName PlaySound(const char* path) override {
        played.push_back(path);
        return nullptr;
    }
    uint32_t GameTime() override { return gameTime; }
    bool Editor() override { return editor; }
    CRandom* Random() override { return &random; }
};

struct MusicFixture : ::testing::Test {
    CScratchFolder folder;
    CZRThreadManager scheduler{64, 8};
    FakeMusicHost host;

    void Tracks(std::initializer_list<const char*> names) {
        for (const char* n : names) ASSERT_TRUE(folder.WriteFile(std::string("music/") + n, "x"));
    }
};

TEST_F(MusicFixture, TheListIsSortedAndOneTrackPlaysAgainEachTimeItEnds) {
    Tracks({"b.ogg", "a.ogg"});
    // Only its list is looked at; without Start it adds nothing to host.played.
    CZRMusicPlayer two(&scheduler, "music/", &host);
    EXPECT_EQ(two.Tracks(), (std::vector<std::string>{"music/a.ogg", "music/b.ogg"}));

    CScratchFolder other;
    ASSERT_TRUE(other.WriteFile("music/only.ogg", "x"));
    CZRMusicPlayer player(&scheduler, "music/", &host);
    player.Start();
    ASSERT_TRUE(player.Armed());
    host.gameTime = 500;
    scheduler.RunUntil(0);
    ASSERT_EQ(host.played, std::vector<std::string>{"music/only.ogg"});
    // Still playing: the checks every 2 s start nothing.
    host.playing = true;
    // After the first check at 0, those at 2000, 4000 and 6000 fall in here.
    scheduler.RunUntil(6000);
    EXPECT_EQ(host.played.size(), 1u);
    // It ended: the next check plays it again.
    host.playing = false;
    scheduler.RunUntil(8000);
    EXPECT_EQ(host.played, (std::vector<std::string>{"music/only.ogg", "music/only.ogg"}));
}

TEST_F(MusicFixture, WithTwoTracksTheSameNeverPlaysTwiceInARow) {
    Tracks({"one.ogg", "two.ogg"});
    CZRMusicPlayer player(&scheduler, "music/", &host);
    // PlayNext is called directly, so neither the scheduler nor the game time, still 0, holds it
    // back.
    for (int i = 0; i < 20; ++i) player.PlayNext();
    ASSERT_EQ(host.played.size(), 20u);
    for (size_t i = 1; i < host.played.size(); ++i) EXPECT_NE(host.played[i], host.played[i - 1]) << i;
}

TEST_F(MusicFixture, NothingStartsWithMusicOffEarlyInTheGameOrWithoutTracks) {
    Tracks({"one.ogg", "two.ogg"});
    {
        host.musicOn = false;
        CZRMusicPlayer player(&scheduler, "music/", &host);
        player.Start();
        EXPECT_FALSE(player.Armed());
        scheduler.RunUntil(10000);
        EXPECT_TRUE(host.played.empty());
    }
    {
        host.musicOn = true;
        host.gameTime = 100;  // not above 100 yet
        CZRMusicPlayer player(&scheduler, "music/", &host);
        player.Start();
        scheduler.RunUntil(20000);
        EXPECT_TRUE(host.played.empty());
        host.gameTime = 101;
        // The checks went on while the game was too young, so one within the next 2000 ms is
        // enough to start a track.
        scheduler.RunUntil(22000);
        EXPECT_EQ(host.played.size(), 1u);
    }
    {
        CZRMusicPlayer none(&scheduler, "nomusic/", &host);
        none.Start();
        EXPECT_FALSE(none.Armed());
        none.PlayNext();
        // The one entry comes from the block before; an empty list adds none.
        EXPECT_EQ(host.played.size(), 1u);
    }
    host.sound = false;
    CZRMusicPlayer silent(&scheduler, "music/", &host);
    EXPECT_STREQ(silent.PlayTrack("music/one.ogg"), ERR_WHATAMESS);
}

}  // namespace
