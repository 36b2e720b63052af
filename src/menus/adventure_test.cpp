/*
 * Checks the adventure list and its menu against real packs written into a scratch folder, using
 * the shipped layouts. MakeAdventure writes a pack, and AdventureEnv holds the desktop, the frame
 * and the settings that a started adventure leaves behind. The folder and its packs must exist
 * before AdventureEnv::Open, because the menu lists them while it opens. Events are pumped by
 * hand, so a test pumps after an action before it looks at the outcome.
 */
#include "menus/adventure_menu.h"
#include "menus/main_menu.h"

#include "engine/core/resource_loader.h"
#include "engine/files/bfhp.h"
#include "engine/files/hpfs.h"
#include "engine/files/mounts.h"
#include "engine/files/os_files.h"
#include "engine/files/scratch_folder.h"
#include "engine/graphics/bmp_file.h"
#include "engine/graphics/font_glyph.h"
#include "engine/graphics/resource_hooks.h"
#include "engine/graphics/rl_cache.h"
#include "engine/graphics/window_test_support.h"
#include "engine/ui/ui_button.h"
#include "engine/ui/ui_combo.h"
#include "engine/ui/ui_list.h"
#include "engine/ui/ui_text.h"
#include "session/game_settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace adventure_test {

using window_test::DesktopEnv;

// An adventure pack "adventures/<file>" holding a game description and one map.
void MakeAdventure(const std::string& file, const std::string& name, const std::string& description = "A quest.") {
    ErrName err = nullptr;
    std::unique_ptr<CFile> f = FileOpen(("adventures/" + file).c_str(), FILE_READ | FILE_WRITE | FILE_CREATE, &err);
    // A failed ASSERT leaves this helper but not the calling test, which goes on without the pack.
    ASSERT_NE(f, nullptr) << err;
    auto pool = std::make_unique<CBFHP>();
    ASSERT_EQ(pool->Create(std::move(f), 4096), nullptr);
    // Ownership passes down the chain: the pool took the file, and the file system takes the pool,
    // which is reached through GetPool from here on.
    CHPFS fs(std::move(pool));
    ASSERT_EQ(fs.GetInitError(), nullptr);
    // The name and description go into the XML unescaped, so callers must not pass quotes,
    // ampersands or angle brackets.
    const std::map<std::string, std::string> files = {
        {"game.xml", "<game><properties adventure=\"1\" name=\"" + name + "\" author=\"Ann\" description=\"" + description +
                         "\" start_map=\"M\"/></game>"},
        {"Maps/M/map.xml", "<map name=\"M\"><size x=\"8192\" y=\"8192\"/></map>"}};
    // The parent folder is made first, then "Maps/M", and both before the map file that goes into
    // them.
    ASSERT_EQ(fs.MkDir("", "Maps"), nullptr);
    ASSERT_EQ(fs.MkDir("Maps", "M"), nullptr);
    for (const auto& [inner, text] : files) {
        std::unique_ptr<CFile> out = fs.Open(inner.c_str(), FILE_WRITE | FILE_CREATE | FILE_REPLACE, &err);
        ASSERT_NE(out, nullptr) << err;
        ASSERT_EQ(out->Write(text.data(), static_cast<uint32_t>(text.size())), nullptr);
    }
    // The commit comes after the loop, when each inner file has been closed by the end of its
    // round.
    ASSERT_EQ(fs.GetPool()->Commit(), nullptr);
}

// The shipped layouts over a scratch folder, a desktop and an open frame.
struct AdventureEnv {
    // The members are built before this body runs, so the scratch folder and the desktop already
    // exist when the layouts are mounted.
    AdventureEnv() {
        const std::string content = std::string(ZR_SOURCE_DIR) + "/content";
        MountOSFolder("menuini/", content + "/menuini");
        MountOSFolder("data/", content + "/data");
        InstallBitmapLoaders();
        InstallFontLoaders();
        // Drops the cache before a loader is set, so resources from an earlier test are not
        // reused.
        DeleteRLCache();
        GetRLCache()->SetLoader(std::make_unique<CEngineResourceLoader>());
    }
    ~AdventureEnv() {
        // The frame was given the desktop and the address of settings, so it is deleted here,
        // before those members are destroyed.
        delete frame;
        SetMenuFrame(nullptr);
        DeleteRLCache();
        ResetGraphicsLoaders();
    }
    // The first call makes the frame and later calls reuse it with a fresh menu. The result is
    // null when the current menu is of another class, as after a return to the main menu.
    CZRUIAdventureMenu* Open() {
        if (!frame) {
            frame = new CZRUIMenuFrame(env.desktop, &settings);
            SetMenuFrame(frame);
            frame->Open();
        }
        frame->SwitchMenu(new CZRUIAdventureMenu());
        env.ws.Pump();
        env.ws.Pump();
        return ZrCast<CZRUIAdventureMenu>(static_cast<CObject*>(frame->CurrentMenu()));
    }
    std::vector<std::string> Rows(CZRUIAdventureMenu* m) {
        std::vector<std::string> rows;
        CUISList* l = m->GetControlAs<CUISList>(kAdventureList);
        for (uint32_t i = 0; l && i < l->ItemCount(); ++i) rows.emplace_back(l->Item(static_cast<int32_t>(i))->text);
        return rows;
    }
    std::string Info(CZRUIAdventureMenu* m) {
        char buffer[8192] = {};
        // A missing text control gives an empty string, the same as an empty description.
        if (CUITextW* t = m->GetControlAs<CUITextW>(kAdventureInfo)) t->GetText(buffer, sizeof buffer);
        return buffer;
    }
    void Click(CZRUIAdventureMenu* m, uint32_t id) {
        // The button itself sends the event, because the menu reads the id from the event's source
        // and checks its parent.
        m->FindChild(id)->SendEvent(m, BN_CLICK, id, 0);
        env.ws.Pump();
    }

    CScratchFolder dir;  // mounted under ""
    DesktopEnv env{800, 600};
    CZRUIMenuFrame* frame = nullptr;
    std::unique_ptr<TZRBasicGameSettings> settings;
};

TEST(Adventures, PacksInAnyCaseSortedByNameWithoutCase) {
    AdventureEnv a;
    a.dir.MakeFolder("adventures");
    MakeAdventure("b.bfhp", "beta");
    MakeAdventure("A.BFHP", "Alpha");
    MakeAdventure("c.Bfhp", "ALPHA");
    // These four must stay out of the list: a folder with a matching name, a pack that can't be
    // read, a file with another extension and a name without a dot.
    a.dir.MakeFolder("adventures/dir.bfhp");
    a.dir.WriteFile("adventures/Broken.bfhp", "HPFS and nothing else");
    a.dir.WriteFile("adventures/notes.txt", "x");
    a.dir.WriteFile("adventures/bfhp", "x");
    std::vector<TAdventureRow> rows;
    ASSERT_EQ(FindAdventures(&rows), nullptr);
    ASSERT_EQ(rows.size(), 3u);
    // "Alpha" and "ALPHA" are equal without case, so their order depends on the folder listing;
    // sorting the two file names makes the check independent of it.
    std::vector<std::string> firstTwo = {rows[0].file, rows[1].file};
    std::sort(firstTwo.begin(), firstTwo.end());
    EXPECT_EQ(firstTwo, (std::vector<std::string>{"A", "c"}));
    EXPECT_EQ(rows[2].name, "beta");
    EXPECT_EQ(rows[2].file, "b");
}

TEST(AdventureMenu, StartsTheChosenAdventureWithItsDifficulty) {
    AdventureEnv a;
    a.dir.MakeFolder("adventures");
    MakeAdventure("Quest.bfhp", "Quest", "Find the lantern.");
    std::string longText;
    // Sixty times 31 characters make 1860, enough to need the scroll bar and well within the 8192
    // bytes that Info reads.
    for (int i = 0; i < 60; ++i) longText += "A long road through the hills. ";
    MakeAdventure("Long.bfhp", "Long road", longText);
    CZRUIAdventureMenu* m = a.Open();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(a.Rows(m), (std::vector<std::string>{"Long road", "Quest"}));
    CUISList* list = m->GetControlAs<CUISList>(kAdventureList);
    // The first row is chosen at the start; a long description shows its scroll bar and the strip.
    EXPECT_EQ(list->SelectedItem(), 0);
    EXPECT_EQ(a.Info(m).substr(0, 21), "Long road\n\nAuthor: An");
    EXPECT_TRUE(m->FindChild(kAdventureInfoBar)->HasStyle(WS_VISIBLE));
    EXPECT_TRUE(m->FindChild(kAdventureInfoBarPiece)->HasStyle(WS_VISIBLE));
    EXPECT_FALSE(m->FindChild(kAdventureListBarPiece)->HasStyle(WS_VISIBLE));

    list->SelectSingle(1, 1, 1);
    // The description follows the selection through an event, which has to be handled before Info
    // is read.
    a.env.ws.Pump();
    EXPECT_EQ(a.Info(m), "Quest\n\nAuthor: Ann\n\nFind the lantern.");
    EXPECT_FALSE(m->FindChild(kAdventureInfoBarPiece)->HasStyle(WS_VISIBLE));
    // Without touching the difficulty: Normal.
    a.Click(m, kAdventureStart);
    ASSERT_EQ(a.frame->Result(), 1);
    ASSERT_NE(a.settings, nullptr);
    EXPECT_EQ(a.settings->gamepath, "adventures/Quest");
    EXPECT_EQ(a.settings->difficulty, 1);
    EXPECT_NE(ZrCast<TZRGameAdvSettings>(static_cast<CObject*>(a.settings.get())), nullptr);

    // The new menu starts on its first row again, so the path "adventures/Long" proves that the
    // settings were replaced and are not those of the first start.
    m = a.Open();
    m->GetControlAs<CUIComboBox>(kAdventureDifficulty)->SetSelection(2, 1);
    a.Click(m, kAdventureStart);
    ASSERT_NE(a.settings, nullptr);
    EXPECT_EQ(a.settings->gamepath, "adventures/Long");
    EXPECT_EQ(a.settings->difficulty, 2);
}

TEST(AdventureMenu, AnEmptyFolderListsNothingAndStartDoesNothing) {
    AdventureEnv a;
    a.dir.MakeFolder("adventures");
    CZRUIAdventureMenu* m = a.Open();
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(a.Rows(m).empty());
    EXPECT_EQ(a.Info(m), "");
    // With no row selected there is nothing to start, and the call reports it without touching the
    // frame.
    EXPECT_EQ(m->StartAdventure(), ERR_UNKNOWN);
    a.Click(m, kAdventureStart);
    // The result is 1 after a game is chosen, as in the test above; -1 shows that none was.
    EXPECT_EQ(a.frame->Result(), -1);
    EXPECT_EQ(a.frame->CurrentMenu(), m);
    // Back goes to the main menu.
    a.Click(m, kAdventureBack);
    EXPECT_NE(ZrCast<CZRUIMainMenu>(static_cast<CObject*>(a.frame->CurrentMenu())), nullptr);
}

TEST(AdventureMenu, WithoutTheFolderTheMainMenuComesBack) {
    AdventureEnv a;
    // The returned pointer is ignored, since this menu is on its way out and the cast may give
    // null.
    a.Open();
    a.env.ws.Pump();
    EXPECT_NE(ZrCast<CZRUIMainMenu>(static_cast<CObject*>(a.frame->CurrentMenu())), nullptr);
}

}  // namespace adventure_test
