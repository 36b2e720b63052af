/*
 * Tests the chat from its plain helpers up to the dialog. The first four tests need no game: they
 * check cutting, masks, history and placement with worked numbers. The ChatGame fixture then
 * starts a real game on a copy of the content and puts in a controller whose host keeps the
 * commands, so a test can look at what would have been sent. The history, the dialog memory and
 * the prompt switch last for the whole process, so the fixture resets them before each test.
 */
#include "ingame/ingame_chat.h"

#include "engine/core/log.h"
#include "engine/core/resource_loader.h"
#include "engine/files/mounts.h"
#include "engine/files/os_files.h"
#include "engine/graphics/bmp_file.h"
#include "engine/graphics/font_glyph.h"
#include "engine/graphics/resource_hooks.h"
#include "engine/graphics/rl_cache.h"
#include "engine/graphics/window_test_support.h"
#include "engine/ui/ui_button.h"
#include "engine/ui/ui_combo.h"
#include "engine/ui/ui_text.h"
#include "game/world/player.h"
#include "game/world/ports/console.h"
#include "game/world/ports/network.h"
#include "game/world/ports/ports.h"
#include "game/world/world.h"
#include "ingame/user_input.h"
#include "net/cmd_classes.h"
#include "script/environment.h"
#include "session/basic_game.h"
#include "session/game_loop.h"
#include "session/game_settings.h"
#include "session/session_test_util.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace ingame_chat_test {

namespace fs = std::filesystem;

TEST(ChatText, IsCutAtAWholeCharacterWithinTheLimit) {
    const std::string ascii(600, 'a');
    EXPECT_EQ(CutChatText(ascii), std::string(512, 'a'));
    // A two-byte character across the limit goes as a whole.
    const std::string wide = std::string(511, 'a') + "\xC3\xA9" + "b";
    // The character takes bytes 511 and 512. Byte 512 is the first over the limit and continues a
    // character, so the cut moves back to 511.
    EXPECT_EQ(CutChatText(wide), std::string(511, 'a'));
    const std::string fits = std::string(510, 'a') + "\xC3\xA9";
    // 510 + 2 is exactly 512 bytes, so the text comes back whole.
    EXPECT_EQ(CutChatText(fits), fits);
}

TEST(ChatRecipients, MasksForEachChoiceAlwaysWithTheSender) {
    // The positions differ from the player numbers on purpose: choosing 2 must give player 5, so a
    // mask built from the position itself would fail.
    const std::vector<int32_t> eligible = {0, 2, 5, 7};
    struct Case {
        int32_t recipients, chosen;
        uint32_t enemies;
        uint16_t mask;
    };
    // The sender is player 1 throughout. In the first two rows it is in the enemy mask too, which
    // shows that its own bit is added after the choice.
    const Case cases[] = {
        {1, 0, 0x0006, 0xFFFF},
        {2, 0, 0x0006, 0xFFF9 | 0x0002},  // not enemies, the sender (1) added back
        {2, 0, 0x00F0, 0xFF0F},
        {3, 2, 0, (1u << 5) | (1u << 1)},  // the third eligible player and the sender only
        {3, 9, 0, 1u << 1},               // no such eligible player
        {0, 0, 0, 1u << 1},               // no button pressed
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChatRecipientMask(c.recipients, c.chosen, eligible, c.enemies, 1), c.mask) << c.recipients << " " << c.chosen;
}

TEST(ChatHistory, UpRecallsTheLastTextAndBothDirectionsWrap) {
    CZRChatHistory h;
    std::string out = "untouched";
    EXPECT_FALSE(h.Previous(&out));
    EXPECT_FALSE(h.Next(&out));
    // A failed recall leaves the output alone, so the dialog's text is not wiped by an empty
    // history.
    EXPECT_EQ(out, "untouched");
    h.Add("one");
    // A one-entry history keeps showing its text.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(h.Previous(&out));
        EXPECT_EQ(out, "one");
    }
    h.Add("two");
    h.Add("three");
    std::vector<std::string> ups;
    // The fourth Up steps from the oldest text back to the newest.
    for (int i = 0; i < 4; ++i) {
        h.Previous(&out);
        ups.push_back(out);
    }
    EXPECT_EQ(ups, (std::vector<std::string>{"three", "two", "one", "three"}));
    std::vector<std::string> downs;
    // The Ups ended on the newest text at index 2, so the first Down wraps to index 0.
    for (int i = 0; i < 3; ++i) {
        h.Next(&out);
        downs.push_back(out);
    }
    EXPECT_EQ(downs, (std::vector<std::string>{"one", "two", "three"}));
}

TEST(ChatPlace, RememberedRectangleOnlyOnTheSameDesktop) {
    TChatMemory memory;
    const TRect16 desktop{0, 0, 799, 599}, size{0, 0, 400, 100};
    // The edges are inclusive: (799 - 400) / 2 = 199 across and (599 - 100) / 2 = 249 down.
    EXPECT_EQ(ChatDialogPlace(memory, desktop, size).left, 199);
    EXPECT_EQ(ChatDialogPlace(memory, desktop, size).top, 249);
    memory.remembered = true;
    memory.rect = TRect16{10, 20, 410, 120};
    memory.desktop = desktop;
    EXPECT_EQ(ChatDialogPlace(memory, desktop, size).left, 10);
    const TRect16 bigger{0, 0, 1023, 767};
    // Remembered, but for another desktop, so it is centred afresh: (1023 - 400) / 2 = 311 and
    // (767 - 100) / 2 = 333.
    const TRect16 centred = ChatDialogPlace(memory, bigger, size);
    EXPECT_EQ(centred.left, 311);
    EXPECT_EQ(centred.top, 333);
    EXPECT_EQ(centred.right - centred.left, 400);
}

// The demo game on a copy of the content, a desktop for the dialog and a controller whose host
// keeps the commands sent.
class ChatGame : public ::testing::Test {
protected:
    // Stands in for the game behind the controller: no modifier keys, no view, and commands go
    // into a list.
    struct CHost : IZRUserInputHost {
        void Post(IEventTarget*, uint32_t, uint32_t, uint32_t) override {}
        void Cancel(IEventTarget*, uint32_t) override {}
        bool Shift() override { return false; }
        bool Ctrl() override { return false; }
        CZRView* View() override { return nullptr; }
        // Takes ownership, as SendToPump expects of its receiver; the commands are freed with the
        // fixture.
        void SendCmd(CZRCmdBase* cmd) override { sent.emplace_back(cmd); }
        uint32_t NormalRandom(uint32_t) override { return 0; }
        bool ConstantText(const char*, const char*, std::string*) override { return false; }
        std::vector<std::unique_ptr<CZRCmdBase>> sent;
    };
    // Enough to make the chat believe that other computers are connected, which bars statements.
    struct CPeers : IZRNetwork {
        bool HasConnectedPeers() const override { return true; }
    };

    void SetUp() override {
        root = session_test_util::CopyContentForTest("zr_chat_");
        session_test_util::ResetSessionProcess();
        // The mounts come first because the settings below are read through them; the calls after
        // that build on one another, and a failed one ends the setup.
        InitMounts(kDefaultMountCapacity);
        ASSERT_EQ(MountOSFolder("", root.string()), nullptr);
        ASSERT_EQ(StartGameProgram(), nullptr);
        ASSERT_EQ(LoadSettingsFile("data/settings.xml", &GetShell().settings), nullptr);
        ASSERT_EQ(CreateGameForSettings(), nullptr);
        ASSERT_EQ(StartCurrentGame(), nullptr);
        InstallBitmapLoaders();
        InstallFontLoaders();
        // Drops the existing cache, so the loader is set on a new one.
        DeleteRLCache();
        GetRLCache()->SetLoader(std::make_unique<CEngineResourceLoader>());
        input.SetHost(&host);
        // With a controller in place SendToPump picks its host and not the running game, so the
        // commands end up in the test's list.
        SetUserInputController(&input);
        GetChatHistory().Clear();
        GetChatMemory() = TChatMemory{};
        SetChatPromptSwitch(false);
        // Every record a human player with a name, the local one at war with 3.
        TGameState& state = GetWorld().State();
        for (int32_t i = 0; i < 8; ++i) {
            state.players[i].kind = kPlayerHuman;
            state.players[i].name = "P" + std::to_string(i);
        }
        // Makes one record a computer player, which the list of eligible players must leave out.
        state.players[3].kind = kPlayerComputer;
        local = state.localPlayer;
    }
    void TearDown() override {
        // Closes a chat left open by a failed test while the controller and the game still exist.
        CloseIngameChat();
        SetChatPromptSwitch(false);
        // The controller is a member of the fixture, so the global pointer must be cleared before
        // the fixture goes.
        SetUserInputController(nullptr);
        DeleteRLCache();
        ResetGraphicsLoaders();
        if (CZRBasicGame* game = GetCurrentGame()) {
            if (game->mapLoaded) game->End();
            game->DoneGame();
        }
        StopGameProgram();
        session_test_util::ResetSessionProcess();
        FreeMounts();
        // The folder is removed after its mount has been freed.
        fs::remove_all(root);
    }
    // Null when nothing was sent or the last command is of another class. The host keeps
    // ownership.
    CZRChatMessage* Last() {
        return host.sent.empty() ? nullptr : dynamic_cast<CZRChatMessage*>(host.sent.back().get());
    }
    int32_t EnvInt(const char* key) { return GetEnvironment() ? GetEnvironment()->ReadInt(key) : -1; }

    fs::path root;
    CHost host;
    CZRUserInput input;
    int32_t local = 0;
};

TEST_F(ChatGame, PlainTextIsChatAndAnEmptyTextDoesNothing) {
    EXPECT_EQ(SubmitChatText("", 0xFFFF, TPoint{-1, -1}), EChatResult::Nothing);
    EXPECT_TRUE(host.sent.empty());
    // The empty text returns before the history is touched.
    EXPECT_EQ(GetChatHistory().Size(), 0u);

    // "quit" is a word like any other: it is sent, never run.
    EXPECT_EQ(SubmitChatText("quit", 0x0003, TPoint{5, 6}), EChatResult::Sent);
    ASSERT_NE(Last(), nullptr);
    EXPECT_EQ(Last()->message, "quit");
    EXPECT_EQ(Last()->playersMask, 0x0003);
    EXPECT_EQ(Last()->location.x, 5);
    // The command is bound to the local player, whatever the mask says.
    EXPECT_EQ(Last()->GetPlayerIndex(), local);
    EXPECT_EQ(GetChatHistory().Size(), 1u);
}

TEST_F(ChatGame, SlashStatementsRunOnlyWithTheSwitchAndWithoutPeers) {
    const std::string line = "/EnvWriteInt(\"chat\", 5)";
    // Switch off: sent as chat, slash and all.
    EXPECT_EQ(SubmitChatText(line, 0xFFFF, TPoint{-1, -1}), EChatResult::Sent);
    // The environment value shows whether the statement really ran, apart from the result
    // returned.
    EXPECT_NE(EnvInt("chat"), 5);
    ASSERT_NE(Last(), nullptr);
    EXPECT_EQ(Last()->message, line);

    SetChatPromptSwitch(true);
    EXPECT_EQ(SubmitChatText(line, 0xFFFF, TPoint{-1, -1}), EChatResult::Ran);
    EXPECT_EQ(EnvInt("chat"), 5);
    // Still the one command from the first attempt: a statement that runs sends nothing.
    EXPECT_EQ(host.sent.size(), 1u);
    // A bare text without the slash is chat even with the switch on.
    EXPECT_EQ(SubmitChatText("EnvWriteInt(\"chat\", 6)", 0xFFFF, TPoint{-1, -1}), EChatResult::Sent);
    EXPECT_EQ(EnvInt("chat"), 5);
    // A statement that does not compile goes out as chat.
    EXPECT_EQ(SubmitChatText("/1 +", 0xFFFF, TPoint{-1, -1}), EChatResult::Sent);

    CPeers peers;
    // The network port now reports peers while the switch is still on, so the refusal below can
    // come from the peers alone.
    TZRPortScope<IZRNetwork> scope(GetWorld().Ports().network, &peers);
    EXPECT_EQ(SubmitChatText("/EnvWriteInt(\"chat\", 7)", 0xFFFF, TPoint{-1, -1}), EChatResult::Sent);
    EXPECT_EQ(EnvInt("chat"), 5);
    // Every non-empty text entered the history, run or sent.
    EXPECT_EQ(GetChatHistory().Size(), 5u);
}

TEST_F(ChatGame, ExecutingPrintsTheSenderAndTextForRecipientsOnly) {
    struct CLines : IZRConsole {
        void Print(const char* line) override { lines.emplace_back(line); }
        std::vector<std::string> lines;
    } console;
    TZRPortScope<IZRConsole> scope(GetWorld().Ports().console, &console);
    // A player other than the local one, so the local player is purely a receiver here.
    CZRPlayer* sender = GetWorld().State().GetPlayer(local == 0 ? 1 : 0);
    ASSERT_NE(sender, nullptr);
    // The two masks are complements: the local player alone, then everyone else.
    for (uint16_t mask : {uint16_t(1u << local), uint16_t(0xFFFF & ~(1u << local))}) {
        console.lines.clear();
        CZRChatMessage msg;
        msg.BindToPlayer(sender);
        msg.message = "hello";
        msg.location = TPoint{-1, -1};
        msg.playersMask = mask;
        // Run directly, without the pump, since hiding a private message is the receiver's work.
        msg.Execute();
        if (mask & (1u << local))
            EXPECT_EQ(console.lines, (std::vector<std::string>{sender->name + ": hello"}));
        else
            EXPECT_TRUE(console.lines.empty());
    }
}

TEST_F(ChatGame, TheDialogSendsToTheChosenPlayerAndRemembersItsState) {
    window_test::DesktopEnv env(800, 600);
    CZRIngameChatDlg* chat = OpenIngameChat(env.desktop, false);
    ASSERT_NE(chat, nullptr);
    // A second opening returns the same dialog and merely turns its location flag on.
    EXPECT_EQ(OpenIngameChat(env.desktop, true), chat);
    // Records 0..7 that are human, without the local player and the computer.
    std::vector<int32_t> want;
    for (int32_t i = 0; i < 8; ++i)
        if (i != local && i != 3) want.push_back(i);
    EXPECT_EQ(chat->Eligible(), want);
    // Nothing is remembered yet, so the choice is everyone.
    EXPECT_EQ(chat->GetRadioIndex(kChatRadioGroup), 1);

    auto* combo = chat->GetControlAs<CUIComboBox>(kChatPlayers);
    ASSERT_NE(combo, nullptr);
    combo->SetSelection(2, 1);
    // Lets the selection event reach the dialog, which then switches to the chosen player.
    env.ws.Pump();
    EXPECT_EQ(chat->GetRadioIndex(kChatRadioGroup), 3);
    auto* text = chat->GetControlAs<CUITextW>(kChatText);
    ASSERT_NE(text, nullptr);
    text->SetText("hi there", 0);
    // Sends and closes in one go; the old chat and text pointers must not be used after this line.
    text->SendEvent(chat, TN_ENTER, 0, 0);
    EXPECT_EQ(GetIngameChat(), nullptr);
    ASSERT_NE(Last(), nullptr);
    EXPECT_EQ(Last()->message, "hi there");
    // The selection is a row, not a player number. If the local player is 0, the rows are 1, 2, 4,
    // 5, 6 and 7, so row 2 is player 4 and the mask is 0x0011.
    EXPECT_EQ(Last()->playersMask, (1u << want[2]) | (1u << local));
    // Opened with the location flag through the second call: the view is not there, so none.
    EXPECT_TRUE(GetChatMemory().remembered);
    EXPECT_EQ(GetChatMemory().recipients, 3);
    EXPECT_EQ(GetChatMemory().chosen, 2);

    // Reopened: the remembered choice, Up recalls the text, Tab moves 3 -> 1, an empty Enter
    // sends nothing.
    chat = OpenIngameChat(env.desktop, false);
    ASSERT_NE(chat, nullptr);
    EXPECT_EQ(chat->GetRadioIndex(kChatRadioGroup), 3);
    EXPECT_EQ(combo = chat->GetControlAs<CUIComboBox>(kChatPlayers), combo);
    text = chat->GetControlAs<CUITextW>(kChatText);
    // This is a new dialog, so the recalled text must come from the history kept outside it.
    text->SendEvent(chat, TN_UP, 0, 0);
    char typed[64] = {};
    text->GetText(typed, sizeof typed);
    EXPECT_STREQ(typed, "hi there");
    chat->OnKey(EV_KEYDOWN, kKeyTab, 0);
    // 3 % 3 + 1 = 1: Tab wraps from the last choice to the first.
    EXPECT_EQ(chat->GetRadioIndex(kChatRadioGroup), 1);
    // A click on the dialog leaves the focus in the text.
    env.desktop->SetFocus(chat);
    chat->OnMouse(EV_LBUTTONUP, TPoint16{2, 2});
    EXPECT_EQ(env.desktop->GetFocus(), static_cast<CWindow*>(text));
    text->SetText("", 0);
    const size_t before = host.sent.size();
    text->SendEvent(chat, TN_ENTER, 0, 0);
    // The empty Enter adds neither a command nor a history entry, yet the dialog still closes.
    EXPECT_EQ(host.sent.size(), before);
    EXPECT_EQ(GetChatHistory().Size(), 1u);
    EXPECT_EQ(GetIngameChat(), nullptr);
}

TEST_F(ChatGame, ReopeningAfterTheDesktopChangedCentresTheDialog) {
    // Declared outside the block because the rectangle is needed after the first desktop is gone.
    TRect16 first{};
    {
        window_test::DesktopEnv env(800, 600);
        CZRIngameChatDlg* chat = OpenIngameChat(env.desktop, false);
        ASSERT_NE(chat, nullptr);
        TRect16 r{};
        chat->GetRect(&r);
        // Moves the dialog off centre without changing its size, so a remembered place cannot be
        // mistaken for a centred one.
        r = TRect16{5, 7, static_cast<int16_t>(5 + r.right - r.left), static_cast<int16_t>(7 + r.bottom - r.top)};
        chat->SetRect(r, 1, 1);
        chat->CloseRemembering();
        first = GetChatMemory().rect;
        EXPECT_EQ(first.left, 5);

        chat = OpenIngameChat(env.desktop, false);
        chat->GetRect(&r);
        // The desktop has the same edges as at the close, so the saved rectangle is used as it is.
        EXPECT_EQ(r.left, 5);
        EXPECT_EQ(r.top, 7);
        // Closed before the block ends and takes the desktop with it.
        chat->CloseRemembering();
    }
    window_test::DesktopEnv bigger(1024, 768);
    CZRIngameChatDlg* chat = OpenIngameChat(bigger.desktop, false);
    ASSERT_NE(chat, nullptr);
    TRect16 r{};
    chat->GetRect(&r);
    // The edges 0 and 1023 no longer match the saved 0 and 799, so the dialog is centred from its
    // own width and the saved left edge of 5 is ignored.
    EXPECT_EQ(r.left, (1023 - (first.right - first.left)) / 2);
    chat->CloseRemembering();
}

}  // namespace ingame_chat_test
