/*
 * Exercises the multiplayer set-up menu, lobby, chat and end-of-game dialog inside a test desktop,
 * with in-memory fakes standing in for the network. MPEnv builds the desktop, frame and profile,
 * and tears down the global state that its set-up installs. HostSetup and GuestSetup put a set-up
 * menu over a FakeSession, while FakeNet installs a factory through which the lobby gets fake
 * locators and host sessions. The fakes raise no events themselves: a test changes their data
 * first, then hands the menu the matching event or callback, and checks the menu's state and the
 * calls recorded in NetLog. Menus own the sessions and locators, so the raw pointers kept by the
 * tests are good just as long as the owning menu lives.
 */
#include "menus/end_multiplayer.h"
#include "menus/game_settings_dialog.h"
#include "menus/main_menu.h"
#include "menus/menu_frame.h"
#include "menus/menus_test_util.h"
#include "menus/mp_chat.h"
#include "menus/mp_game_menu.h"
#include "menus/mp_lobby.h"
#include "menus/mp_session.h"
#include "menus/ok_message_box.h"
#include "menus/player_profile.h"

#include "engine/core/hash_ini.h"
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
#include "engine/ui/ui_list.h"
#include "engine/ui/ui_scroll.h"
#include "engine/ui/ui_text.h"
#include "net/cmd_test_util.h"
#include "platform/os_file.h"
#include "session/game_loop.h"
#include "session/game_settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

namespace mp_menus_test {

namespace fs = std::filesystem;

// The shipped layouts and data over a fresh user folder, a desktop and an open frame, with a
// current profile "Ann".
struct MPEnv {
    // The shipped data is mounted before the profile is loaded and the frame is made, and the
    // frame is registered before it opens. A profile that fails to load is reported with EXPECT,
    // so the constructor still runs to its end.
    MPEnv() : env(800, 600) {
        user = menus_test_util::MountShippedMenuData();
        std::unique_ptr<CZRPlayerProfile> p;
        EXPECT_EQ(LoadStartupProfile(&p, "Ann"), nullptr);
        SetCurrentPlayerProfile(std::move(p));
        // A fixed clock makes the hosted session's id predictable: the lobby's host test looks for
        // the call "host Ann 1000".
        SetSetupClock([] { return 1000u; });
        frame = new CZRUIMenuFrame(env.desktop, &settings);
        SetMenuFrame(frame);
        frame->Open();
    }
    // The frame goes first, while the profile, resource loaders and mounts its menus may use are
    // still in place. The globals are then cleared so that the next MPEnv starts from nothing. The
    // folder is removed with an error code, so a failed removal does not throw out of the
    // destructor.
    ~MPEnv() {
        delete frame;
        SetMenuFrame(nullptr);
        SetMPNetFactory({});
        SetSetupClock(nullptr);
        SetCurrentPlayerProfile(nullptr);
        DeleteRLCache();
        ResetGraphicsLoaders();
        ResetMountsForTests();
        std::error_code ec;
        fs::remove_all(user, ec);
    }
    // Passes until nothing due is left: a pass delivers at most 100 events, and the set-up menu's
    // refreshes post many.
    void Pump() {
        // The loop ends when the queue is empty or the earliest event is due later than ws.now, so
        // delayed events stay queued until a test moves ws.now forward. The bound of 100 passes
        // keeps events that post further events from hanging the test.
        for (int i = 0; i < 100 && env.queue.Count() && env.queue.NextDueTime() <= env.ws.now; ++i) env.ws.Pump();
    }
    // The result is null when the current menu is of another type, which is how the tests ask
    // which menu is showing.
    template <class T> T* Menu() { return ZrCast<T>(static_cast<CObject*>(frame->CurrentMenu())); }
    template <class T> T* Control(uint32_t id) { return frame->CurrentMenu()->GetControlAs<T>(id); }
    // The event goes straight from the button to the menu, without the mouse and without looking
    // at WS_DISABLED. A test can therefore click a disabled button and see whether the menu itself
    // refuses. The ASSERT leaves this helper but not the calling test.
    void Click(uint32_t id) {
        CWindow* b = frame->CurrentMenu()->FindChild(id);
        ASSERT_NE(b, nullptr) << id;
        b->SendEvent(frame->CurrentMenu(), BN_CLICK, id, 0);
        Pump();
    }
    // A toggle button as a click leaves it.
    void Toggle(uint32_t id) {
        // Click sends just the event and does not flip the button, so the new state has to be set
        // before it: 0 becomes 1, and anything else becomes 0.
        auto* b = Control<CUIButton>(id);
        ASSERT_NE(b, nullptr) << id;
        b->SetToggleState(b->ToggleState() ? 0 : 1, 0);
        Click(id);
    }
    // A control that is not found counts as not enabled, so an EXPECT_FALSE on this also passes
    // for an id the menu does not have.
    bool Enabled(uint32_t id) {
        CWindow* b = frame->CurrentMenu()->FindChild(id);
        return b && !b->HasStyle(WS_DISABLED);
    }
    // Looks at the control's own visible bit and not at its parents; as in Enabled, a control that
    // is not found gives false.
    bool Shown(uint32_t id) {
        CWindow* b = frame->CurrentMenu()->FindChild(id);
        return b && b->HasStyle(WS_VISIBLE);
    }
    // Gives an empty vector both for an empty list and for an id that is not a list.
    std::vector<std::string> Rows(uint32_t id) {
        std::vector<std::string> rows;
        if (auto* l = Control<CUISList>(id))
            for (uint32_t i = 0; i < l->ItemCount(); ++i) rows.emplace_back(l->Item(static_cast<int32_t>(i))->text);
        return rows;
    }
    // The zeroed buffer makes the result "" when the control is not found or is not a text.
    std::string Text(uint32_t id) {
        char buffer[4096] = {};
        if (auto* t = Control<CUITextW>(id)) t->GetText(buffer, sizeof buffer);
        return buffer;
    }
    // The text of the message box shown over the current menu ("" when none).
    std::string Message() {
        // Looks through the direct children of the current menu and takes the first message box it
        // meets, so a box placed deeper would not be found.
        for (CWindow* c = frame->CurrentMenu()->FirstChild(); c; c = c->Next())
            if (auto* box = dynamic_cast<CZRUIOkMessage*>(c)) {
                char buffer[1024] = {};
                if (auto* t = box->GetControlAs<CUITextW>(kOkMessageText)) t->GetText(buffer, sizeof buffer);
                return buffer;
            }
        return "";
    }
    // Returns as soon as the click is delivered. Confirming may switch menus and destroy the box,
    // so following c to the next sibling after that would read freed memory.
    void ConfirmMessage() {
        for (CWindow* c = frame->CurrentMenu()->FirstChild(); c; c = c->Next())
            if (auto* box = dynamic_cast<CZRUIOkMessage*>(c)) {
                CWindow* ok = box->FindChild(kOkMessageButton);
                ASSERT_NE(ok, nullptr);
                ok->SendEvent(box, BN_CLICK, kOkMessageButton, 0);
                Pump();
                return;
            }
        ADD_FAILURE() << "no message box";
    }

    // Declared first and so destroyed last: the desktop is still there while the destructor's body
    // deletes the frame that was built on it.
    window_test::DesktopEnv env;
    fs::path user;
    CZRUIMenuFrame* frame = nullptr;
    // The frame holds the address of this pointer, so it must outlive the frame. It does, because
    // the frame is deleted in the destructor's body, before the members go.
    std::unique_ptr<TZRBasicGameSettings> settings;
};

// What the fakes were asked to do, in order.
struct NetLog {
    std::vector<std::string> calls;
    // Counts destroyed sessions. Each fake shares ownership of the log, so the count can still be
    // read after the menu has deleted its session; the tests expect exactly 1, which tells a leak
    // from a proper hand-over.
    int deleted = 0;
};

// Keeps a session's players, records and description in plain members that tests read and change
// directly. The calls that change something are written to the log and answer null, meaning
// success.
struct FakeSession : IZRMPSession {
    FakeSession(std::shared_ptr<NetLog> log, bool host, int32_t local) : log(std::move(log)), host(host), local(local) {}
    ~FakeSession() override { ++log->deleted; }
    bool IsHost() const override { return host; }
    int32_t LocalIndex() const override { return local; }
    // Presence depends on names alone, while GetPlayerData looks at data. AddPlayer fills both
    // maps, but SetPlayerData fills just the second, so a local player who has sent its record is
    // still not listed here.
    bool HasPlayer(int32_t i) const override { return names.count(i) != 0; }
    std::string PlayerName(int32_t i) const override { return names.count(i) ? names.at(i) : ""; }
    // For a slot without a record, out is left as the caller passed it.
    bool GetPlayerData(int32_t i, TZRMPPlayerData* out) const override {
        if (!data.count(i)) return false;
        *out = data.at(i);
        return true;
    }
    ErrName SetPlayerData(int32_t i, const TZRMPPlayerData& d) override {
        data[i] = d;
        log->calls.push_back("data " + std::to_string(i) + " ready " + std::to_string(d.ready) + " colour " + std::to_string(d.colour));
        return nullptr;
    }
    // The first octet sits in the high byte, so slot 0 gives the loopback address and slot 1 gives
    // 0x7F000002.
    uint32_t PlayerAddress(int32_t i) const override { return 0x7F000001u + static_cast<uint32_t>(i); }
    bool GetDescription(TZRMultiGameDesc* out) const override {
        *out = desc;
        return true;
    }
    ErrName SetDescription(const TZRMultiGameDesc& d) override {
        desc = d;
        log->calls.push_back("description");
        return nullptr;
    }
    // Nothing is echoed back, so a sent line that appears in the conversation was put there by the
    // chat itself.
    ErrName SendChat(const std::string& text) override {
        log->calls.push_back("chat " + text);
        return nullptr;
    }
    // Removes the player without raising an event. A row that closes after a drop was therefore
    // closed by the menu, not by an answer from the session.
    ErrName DropPlayer(int32_t i) override {
        log->calls.push_back("drop " + std::to_string(i));
        names.erase(i);
        data.erase(i);
        return nullptr;
    }
    // Each call leaves one "start" entry, which lets the countdown test count how often the guests
    // are told.
    ErrName StartGame() override {
        log->calls.push_back("start");
        return nullptr;
    }
    std::string LockstepKey() const override { return key; }
    void AddPlayer(int32_t i, const std::string& name, TZRMPPlayerData d) {
        names[i] = name;
        data[i] = d;
    }

    std::shared_ptr<NetLog> log;
    bool host;
    int32_t local;
    std::map<int32_t, std::string> names;
    std::map<int32_t, TZRMPPlayerData> data;
    TZRMultiGameDesc desc;
    std::string key;
};

// Records searches and joins but finds nothing by itself. A test fills found and calls callback
// with the locator, an event code and a session, which is null except when a join succeeds.
struct FakeLocator : IZRGameLocator {
    FakeLocator(std::shared_ptr<NetLog> log, TLocatorCallback cb, std::string name)
        : log(std::move(log)), callback(std::move(cb)), name(std::move(name)) {}
    ErrName Search(const std::string& address, int32_t timeout) override {
        // The quotes keep an empty address visible: a broadcast search reads "broadcast search ''
        // 2500".
        log->calls.push_back(name + " search '" + address + "' " + std::to_string(timeout));
        return nullptr;
    }
    // Left out of the log, so the exact call lists in the tests do not depend on when a search is
    // stopped.
    void StopSearch() override {}
    const std::vector<TZRFoundGame>& Found() const override { return found; }
    // A game with a known session id replaces its old entry in place and keeps its index, so an
    // index held by the lobby still names the same game. Otherwise the game is appended. The
    // returned index is the one Join takes.
    int32_t AddFound(const TZRFoundGame& g) override {
        for (size_t i = 0; i < found.size(); ++i)
            if (found[i].sessionId == g.sessionId) {
                found[i] = g;
                return static_cast<int32_t>(i);
            }
        found.push_back(g);
        return static_cast<int32_t>(found.size() - 1);
    }
    ErrName Join(int32_t index, const std::string& player) override {
        log->calls.push_back(name + " join " + std::to_string(index) + " as " + player);
        return nullptr;
    }
    std::shared_ptr<NetLog> log;
    TLocatorCallback callback;
    std::string name;
    std::vector<TZRFoundGame> found;
};

// Installs fake locators (the first made is the broadcast one) and fake host sessions.
struct FakeNet {
    // The lambdas capture this, so the object must stay where it is and may be called through the
    // factory just while it lives. Tests create it before switching to a lobby, because the lobby
    // gets its locators from the factory.
    FakeNet() {
        TZRMPNetFactory f;
        f.makeLocator = [this](TLocatorCallback cb) {
            // The name comes from how many locators exist already. The list is not cleared, so if
            // a second lobby opens in the same test both of its locators are called "direct". The
            // lobby owns the locator; the pointer kept here is for driving it.
            auto l = std::make_unique<FakeLocator>(log, std::move(cb), locators.empty() ? "broadcast" : "direct");
            locators.push_back(l.get());
            return l;
        };
        f.hostSession = [this](const TZRHostParams& p, ErrName* error) -> std::unique_ptr<IZRMPSession> {
            // Logged before the refusal is looked at, so an attempt that fails leaves its entry
            // too.
            log->calls.push_back("host " + p.gameName + " " + std::to_string(p.sessionId));
            // A refusal is a null session together with an error name, and hosted keeps its
            // earlier value.
            if (refuseHost) {
                *error = "BIND";
                return nullptr;
            }
            auto s = std::make_unique<FakeSession>(log, true, 0);
            s->desc = p.desc;
            hosted = s.get();
            return s;
        };
        SetMPNetFactory(f);
    }
    std::shared_ptr<NetLog> log = std::make_shared<NetLog>();
    std::vector<FakeLocator*> locators;
    FakeSession* hosted = nullptr;
    bool refuseHost = false;
};

// A found game as a locator would list it, with one player of four, which the lobby shows as
// "1/4".
TZRFoundGame Game(const std::string& name, uint32_t id, bool sameVersion = true) {
    TZRFoundGame g;
    g.name = name;
    g.sessionId = id;
    g.players = 1;
    InitGameDesc(&g.desc);
    SetDefaultGameDesc(&g.desc, id);
    g.desc.maxplayers = 4;
    // Computed after maxplayers is set, since the check covers the description as it then stands.
    // Adding 1 gives a value that cannot match, which the lobby shows as a different game version.
    g.desc.check = ComputeGameDescCheck(g.desc) + (sameVersion ? 0 : 1);
    g.address = 0x7F000002u;
    return g;
}

// Takes state, colour and ready in that order and leaves the other fields at their defaults.
TZRMPPlayerData Data(int32_t state, int32_t colour, int32_t ready = 0) {
    TZRMPPlayerData d;
    d.state = state;
    d.colour = colour;
    d.ready = ready;
    return d;
}

TEST(MPPlayerData, RoundTripsAndRefusesValuesOutOfRange) {
    TZRMPPlayerData d{1, kSlotHuman, 11, 2, 4, 3};
    uint8_t bytes[kMPPlayerDataSize];
    MPPlayerDataToBytes(d, bytes);
    EXPECT_EQ(bytes[8], 11);  // colour, little-endian at 8
    TZRMPPlayerData back;
    // The third argument is the number of bonus rows. The record's bonus of 3 is accepted here
    // because four rows allow 0 to 3.
    ASSERT_TRUE(MPPlayerDataFromBytes(bytes, sizeof bytes, 4, &back));
    EXPECT_EQ(back, d);
    // Six fields of four bytes make 24, and the length must match exactly: one byte fewer and one
    // byte more are both refused.
    EXPECT_FALSE(MPPlayerDataFromBytes(bytes, 23, 4, &back));
    EXPECT_FALSE(MPPlayerDataFromBytes(bytes, 25, 4, &back));
    // One field out of range at a time: state, colour, race, team, bonus (3 rows: 0..2).
    struct Case {
        int field;
        int32_t value;
    };
    for (const Case& c : {Case{1, 5}, Case{1, -1}, Case{2, 12}, Case{2, -1}, Case{3, 3}, Case{4, 5}, Case{5, 3}, Case{5, -2}}) {
        uint8_t bad[kMPPlayerDataSize];
        std::copy(bytes, bytes + sizeof bytes, bad);
        const auto u = static_cast<uint32_t>(c.value);
        // Writes the value little-endian over field number c.field; field 2, for example, covers
        // bytes 8 to 11. Through the unsigned copy, -1 becomes four bytes of 0xFF.
        for (int i = 0; i < 4; ++i) bad[4 * c.field + i] = static_cast<uint8_t>(u >> (8 * i));
        // Starts out equal to d, so the comparison after the call shows that a refused record
        // leaves the caller's data untouched.
        TZRMPPlayerData kept = d;
        EXPECT_FALSE(MPPlayerDataFromBytes(bad, sizeof bad, 3, &kept)) << c.field << " " << c.value;
        EXPECT_EQ(kept, d);
    }
}

TEST(MPChat, TrimmingDropsTheOldestLinesAndLeadingBreaks) {
    struct Case {
        std::u16string text;
        int32_t limit;
        std::u16string expected;
    };
    // The text must fit in the limit less kChatKeepRoom, and whole lines are dropped until it
    // does. At 1030 the five units of "a\nb\nc" stay, but the eight of "aa\nbb\ncc" lose their
    // first line. At 1028 the remaining five are still too many, which leaves "cc". Leading breaks
    // go even when there is plenty of room, and "abc", which has no break to cut at, is dropped
    // whole at 1000.
    for (const Case& c : {Case{u"a\nb\nc", 1030, u"a\nb\nc"}, Case{u"aa\nbb\ncc", 1030, u"bb\ncc"},
                          Case{u"aa\nbb\ncc", 1028, u"cc"}, Case{u"\n\nab", 2000, u"ab"}, Case{u"a\n\n\nb", 1028, u"b"},
                          Case{u"abc", 1000, u""}}) {
        std::u16string t = c.text;
        TrimChatText(&t, c.limit, kChatKeepRoom);
        EXPECT_EQ(t, c.expected) << c.limit;
    }
    // A line is looked for with its leading break, but the first line of a conversation has none.
    // The second check covers that case: a text equal to the line without its break also counts as
    // ending with it.
    EXPECT_TRUE(ChatEndsWith(u"x\nAnn: hi", u"\nAnn: hi"));
    EXPECT_TRUE(ChatEndsWith(u"Ann: hi", u"\nAnn: hi"));
    EXPECT_FALSE(ChatEndsWith(u"Ann: hi!", u"\nAnn: hi"));
    EXPECT_FALSE(ChatEndsWith(u"hi", u"\nAnn: hi"));
}

// A host menu over a fake session, opened and shown; the fake has the host in slot 0.
struct HostSetup {
    // Members with initialisers are set before this body runs, so log already exists when the fake
    // session takes its share of it.
    explicit HostSetup(MPEnv& m) {
        auto* menu = new CZRUIMultiplayerGame(true);
        menu->TakeStartingDescription();
        // The check has to be computed after the starting description is taken and before the
        // session copies it, so that both sides hold the same values.
        menu->setup.desc.check = ComputeGameDescCheck(menu->setup.desc);
        auto s = std::make_unique<FakeSession>(log, true, 0);
        s->desc = menu->setup.desc;
        // The raw pointer is taken before the session is moved into the menu, which owns it from
        // then on. It must not be used once the menu has gone.
        session = s.get();
        menu->AttachSession(std::move(s), true);
        m.frame->SwitchMenu(menu);
        m.Pump();
        // The local variable hides the member, hence this->. Asking the frame rather than reusing
        // the local leaves the member null if the set-up menu did not become the current one.
        this->menu = m.Menu<CZRUIMultiplayerGame>();
    }
    std::shared_ptr<NetLog> log = std::make_shared<NetLog>();
    FakeSession* session = nullptr;
    CZRUIMultiplayerGame* menu = nullptr;
};

TEST(MPChat, EnterSendsTheLineAndShowsItOnceIncomingRepeatsShowOnce) {
    MPEnv m;
    HostSetup h(m);
    ASSERT_NE(h.menu, nullptr);
    CZRUIMPChat* chat = h.menu->Chat();
    ASSERT_NE(chat, nullptr);
    auto* input = chat->GetControlAs<CUITextW>(kChatInput);
    ASSERT_NE(input, nullptr);
    // Attaching the session has already sent the host's record, so the log is emptied before the
    // chat calls are counted.
    h.log->calls.clear();

    // An empty line sends nothing.
    chat->SendInput();
    EXPECT_TRUE(h.log->calls.empty());
    EXPECT_EQ(chat->Conversation(), "");

    input->SetText("hello", 0);
    input->SendEvent(chat, TN_ENTER, kChatInput, 0);
    // The session gets the bare text; the "Ann: " in front belongs to the conversation shown on
    // this side.
    EXPECT_EQ(h.log->calls, std::vector<std::string>{"chat hello"});
    EXPECT_EQ(chat->Conversation(), "Ann: hello");
    char left[64] = {};
    input->GetText(left, sizeof left);
    EXPECT_STREQ(left, "");

    // The same incoming line twice in a row shows once; the sender's name comes from the session.
    h.session->AddPlayer(2, "Bob", Data(kSlotHuman, 4));
    const char text[] = "hi";
    // For this event the second argument is the sender's slot and the third carries a pointer to
    // zero-terminated text. The name "Bob" is not in the message, so it has to be looked up
    // through slot 2.
    h.menu->OnSessionEvent(kSessionData, 2, reinterpret_cast<intptr_t>(text));
    h.menu->OnSessionEvent(kSessionData, 2, reinterpret_cast<intptr_t>(text));
    EXPECT_EQ(chat->Conversation(), "Ann: hello\nBob: hi");
    // Our own lines may repeat.
    input->SetText("hello", 0);
    chat->SendInput();
    input->SetText("hello", 0);
    chat->SendInput();
    EXPECT_EQ(chat->Conversation(), "Ann: hello\nBob: hi\nAnn: hello\nAnn: hello");

    // A line wider than the output wraps there, yet reads back with its blanks, and its repeat is
    // still known as one.
    auto* out = chat->GetControlAs<CUITextW>(kChatOutput);
    ASSERT_NE(out, nullptr);
    const int32_t linesBefore = out->GetLineCount();
    const std::string wide = "a long line of words that wraps in the chat output of the lobby, word after word after word";
    h.menu->OnSessionEvent(kSessionData, 2, reinterpret_cast<intptr_t>(wide.c_str()));
    h.menu->OnSessionEvent(kSessionData, 2, reinterpret_cast<intptr_t>(wide.c_str()));
    // The message is kept once, as the next check shows, so a growth of more than one line can
    // come only from wrapping. Conversation gives the text back without the wrap breaks.
    EXPECT_GT(out->GetLineCount(), linesBefore + 1);
    EXPECT_EQ(chat->Conversation(), "Ann: hello\nBob: hi\nAnn: hello\nAnn: hello\nBob: " + wide);

    // A long conversation loses its oldest lines first and never starts with a break.
    for (int i = 0; i < 700; ++i) chat->AppendLine("\nline " + std::to_string(i), true);
    const std::string all = chat->Conversation();
    EXPECT_NE(all.front(), '\n');
    EXPECT_EQ(all.find("Ann: hello"), std::string::npos);
    EXPECT_NE(all.find("line 699"), std::string::npos);
    // The allowance of 10 leaves room for one more line beyond the trimmed length: "\nline 699" is
    // 9 characters.
    EXPECT_LE(out->Length(), out->Limit() - kChatKeepRoom + 10);
}

TEST(MPChat, EscapeActsOnTheSettingsDialogWhenOpenElseOnTheMenu) {
    MPEnv m;
    HostSetup h(m);
    CZRUIMPChat* chat = h.menu->Chat();
    ASSERT_NE(chat, nullptr);
    CWindow* input = chat->FindChild(kChatInput);
    OpenGameSettingsFor(h.menu);
    m.Pump();
    ASSERT_NE(GetGameSettingsDialog(), nullptr);
    // The same key event is sent twice in this test. Here the dialog is open and takes it, so the
    // menu must still be the same object afterwards.
    input->SendEvent(chat, TN_ESCAPE, kChatInput, 0);
    m.Pump();
    EXPECT_EQ(GetGameSettingsDialog(), nullptr);
    EXPECT_EQ(m.Menu<CZRUIMultiplayerGame>(), h.menu);
    // Without the dialog Escape is the menu's Back: a host goes to the main menu.
    h.menu->Chat()->FindChild(kChatInput)->SendEvent(h.menu->Chat(), TN_ESCAPE, kChatInput, 0);
    m.Pump();
    EXPECT_NE(m.Menu<CZRUIMainMenu>(), nullptr);
    EXPECT_EQ(h.log->deleted, 1);
}

// Every character of a text control lies inside it across, and the lines below its height can
// be scrolled to with its bar, which shows.
void ExpectWholeTextReadable(MPEnv& m, uint32_t textId, uint32_t barId) {
    // These ASSERTs end just this helper, so the calling test goes on after a failure.
    auto* t = m.Control<CUITextW>(textId);
    ASSERT_NE(t, nullptr);
    ASSERT_GT(t->Length(), 0);
    // Rectangles include their right and bottom edges, hence the 1: a control from 10 to 109 is
    // 100 wide. The height below is worked out the same way.
    const int32_t width = t->Rect().right - t->Rect().left + 1;
    int32_t widest = 0;
    for (int32_t i = 0; i < t->Length(); ++i) {
        int32_t x = 0, line = 0, column = 0, right = 0;
        t->GetCharPos(i, &x, &line, &column, &right);
        widest = std::max(widest, right);
    }
    EXPECT_LE(widest, width) << "a line runs past the control's right edge";
    const int32_t height = t->Rect().bottom - t->Rect().top + 1;
    const int32_t visible = height / t->LineHeight();
    EXPECT_EQ(height % t->LineHeight(), 0) << "the last line shows cut in half";
    // When all the lines fit, no bar is needed and the checks on it are skipped.
    if (t->GetLineCount() <= visible) return;
    auto* bar = m.Control<CUIScroll>(barId);
    ASSERT_NE(bar, nullptr) << "the text is longer than its place and has no bar";
    EXPECT_TRUE(bar->HasStyle(WS_VISIBLE));
    // The bar's position counts lines: with 20 lines of which 8 are visible, it must be able to
    // reach at least 12.
    EXPECT_GE(bar->Maximum(), t->GetLineCount() - visible) << "the last lines cannot be scrolled to";
    EXPECT_GE(bar->Rect().left, t->Rect().right) << "the bar lies over the text";
}

// The game's description in the host's set-up (the smaller box beside the chat) and in the
// skirmish set-up: wrapped to its box, and what does not fit below scrolls.
TEST(MPSetup, TheDescriptionFitsItsBoxAcrossAndScrollsDown) {
    {
        // The inner block ends this environment before the next begins. Both install the same
        // global frame, profile and mounts, so they must not overlap.
        MPEnv m;
        HostSetup h(m);
        ASSERT_NE(h.menu, nullptr);
        ExpectWholeTextReadable(m, kSetupDescription, kSetupDescriptionBar);
    }
    MPEnv m;
    auto* menu = new CZRUIMultiplayerGame(false);
    menu->TakeStartingDescription();
    m.frame->SwitchMenu(menu);
    m.Pump();
    ExpectWholeTextReadable(m, kSetupDescription, kSetupDescriptionBar);
}

TEST(MPSetup, TheHostStartsOnlyOnceEveryPresentPlayerIsReadyComputersAlwaysAre) {
    MPEnv m;
    HostSetup h(m);
    ASSERT_NE(h.menu, nullptr);
    EXPECT_TRUE(m.Shown(kSetupReady));
    EXPECT_TRUE(m.Shown(kSetupAddress));
    EXPECT_EQ(m.Text(kSetupAddress), "127.0.0.1");
    EXPECT_EQ(m.Text(kSetupTitle), "Multiplayer");
    EXPECT_FALSE(m.Enabled(kSetupStart));
    // The host's own record went out with the session.
    ASSERT_TRUE(h.session->data.count(0));
    // The fake does not fill slot 0 by itself, so a record here must have been sent by the menu
    // when the session was attached.
    EXPECT_EQ(h.session->data[0].state, kSlotHuman);

    // A guest joins in slot 1; a computer takes row 2.
    h.session->AddPlayer(1, "Bob", Data(kSlotHuman, 5));
    h.menu->OnSessionEvent(kSessionPlayerJoined, 1, 1);
    EXPECT_EQ(h.menu->setup.Row(1).name, "Bob");
    // Controls of row r have the base id plus r times kSetupRowStep. A host's click on an open row
    // turns it into a computer.
    m.Click(kSetupOpenClose + 2 * kSetupRowStep);
    EXPECT_EQ(h.menu->setup.Row(2).state, kSlotComputer);
    EXPECT_FALSE(m.Enabled(kSetupStart));

    m.Toggle(kSetupReady);
    EXPECT_TRUE(h.menu->ready);
    EXPECT_EQ(h.session->data[0].ready, 1);
    EXPECT_FALSE(m.Enabled(kSetupSettings));
    EXPECT_FALSE(m.Enabled(kSetupStart));  // Bob is not ready
    // Bob's record says ready: Start is usable (the computer counts as ready).
    h.session->data[1].ready = 1;
    // Changing the fake's record has no effect until this event makes the menu read it again.
    h.menu->OnSessionEvent(kSessionPlayerChanged, 1, 1);
    EXPECT_TRUE(m.Enabled(kSetupStart));
    // Un-ready again: Start off, Settings back.
    m.Toggle(kSetupReady);
    EXPECT_FALSE(m.Enabled(kSetupStart));
    EXPECT_TRUE(m.Enabled(kSetupSettings));
    m.Toggle(kSetupReady);
    EXPECT_TRUE(m.Enabled(kSetupStart));

    // Start counts down and tells the guests each tick.
    h.log->calls.clear();
    h.session->key = "00112233445566778899aabbccddeeff";
    EXPECT_EQ(TakeStartedNetworkKey(), "");
    m.Click(kSetupStart);
    // At most 40 steps of 60 time units, 2400 in all, so a countdown that stalls fails the count
    // below and does not loop for ever.
    for (int i = 0; i < 40 && !h.menu->started; ++i) {
        m.env.ws.now += 60;
        m.Pump();
        // Once another menu is showing, h.menu may have been deleted. Leaving here keeps the loop
        // condition from reading its started member.
        if (m.frame->CurrentMenu() != h.menu) break;
    }
    // One call is made on each tick but the last, so a countdown of 5 would give 4.
    EXPECT_EQ(std::count(h.log->calls.begin(), h.log->calls.end(), "start"), kSetupCountdown - 1);
    // This data has no random-map folder: the game's settings cannot be made, and no game key
    // is left behind for a later game to take.
    EXPECT_EQ(TakeStartedNetworkKey(), "");
}

TEST(MPSetup, TheHostDropsAHumanAndClosesAComputer) {
    MPEnv m;
    HostSetup h(m);
    h.session->AddPlayer(1, "Bob", Data(kSlotHuman, 5));
    h.menu->OnSessionEvent(kSessionPlayerJoined, 1, 1);
    m.Click(kSetupOpenClose + 2 * kSetupRowStep);
    ASSERT_EQ(h.menu->setup.Row(2).state, kSlotComputer);
    h.log->calls.clear();
    // The same button acts by the row's state: a human is dropped from the session and the row
    // closed, while a computer's row is just closed.
    m.Click(kSetupOpenClose + 1 * kSetupRowStep);
    m.Click(kSetupOpenClose + 2 * kSetupRowStep);
    EXPECT_EQ(h.menu->setup.Row(1).state, kSlotClosed);
    EXPECT_EQ(h.menu->setup.Row(2).state, kSlotClosed);
    ASSERT_FALSE(h.log->calls.empty());
    EXPECT_EQ(h.log->calls[0], "drop 1");
    EXPECT_EQ(std::count(h.log->calls.begin(), h.log->calls.end(), "drop 1"), 1);
    // The host's own row is never toggled.
    m.Click(kSetupOpenClose);
    EXPECT_EQ(h.menu->setup.Row(0).state, kSlotHuman);
    // A player who lands in a closed row or a computer's is sent away; an open row takes one.
    m.Click(kSetupOpenClose + 3 * kSetupRowStep);  // open -> computer
    ASSERT_EQ(h.menu->setup.Row(3).state, kSlotComputer);
    h.log->calls.clear();
    // Row 1 is closed and row 3 holds a computer. The fake takes the player in first, and the menu
    // has to answer the event by dropping it.
    for (int32_t slot : {1, 3}) {
        h.session->AddPlayer(slot, "Late", Data(kSlotHuman, 9));
        h.menu->OnSessionEvent(kSessionPlayerJoined, slot, slot);
    }
    // Comparing the whole log also shows that turning a player away sends no record and no new
    // description.
    EXPECT_EQ(h.log->calls, (std::vector<std::string>{"drop 1", "drop 3"}));
    EXPECT_EQ(h.menu->setup.Row(1).state, kSlotClosed);
    EXPECT_EQ(h.menu->setup.Row(3).state, kSlotComputer);
    h.session->AddPlayer(4, "Late", Data(kSlotHuman, 9));
    h.menu->OnSessionEvent(kSessionPlayerJoined, 4, 4);
    EXPECT_EQ(h.menu->setup.Row(4).name, "Late");
}

// A guest in slot `local` whose session holds the host (slot 0, colour 0) and the given players.
struct GuestSetup {
    // The guest itself is not added to the session unless colours names its slot. Its own row is
    // filled from this side, with the name from the current profile.
    GuestSetup(MPEnv& m, int32_t local, const std::map<int32_t, int32_t>& colours) {
        auto s = std::make_unique<FakeSession>(log, false, local);
        InitGameDesc(&s->desc);
        SetDefaultGameDesc(&s->desc, 5);
        s->desc.maxplayers = 8;
        // The last argument marks the host as ready; the players added from colours are not.
        s->AddPlayer(0, "Host", Data(kSlotHuman, 0, 1));
        for (const auto& [slot, colour] : colours) s->AddPlayer(slot, "P" + std::to_string(slot), Data(kSlotHuman, colour));
        session = s.get();
        auto* menu = new CZRUIMultiplayerGame(false);
        menu->AttachSession(std::move(s), false);
        m.frame->SwitchMenu(menu);
        m.Pump();
        this->menu = m.Menu<CZRUIMultiplayerGame>();
    }
    std::shared_ptr<NetLog> log = std::make_shared<NetLog>();
    FakeSession* session = nullptr;
    CZRUIMultiplayerGame* menu = nullptr;
};

TEST(MPSetup, AGuestStepsItsColourPastTakenOnesOnceTheListIsComplete) {
    struct Case {
        int32_t own;
        std::map<int32_t, int32_t> others;  // slot -> colour (the host has 0)
        int32_t expected;
    };
    // The colour moves on by at least one and wraps after 11. From 3 with 4 and 5 taken it reaches
    // 6. From 11 it wraps to 0, which the host has, and so ends at 1; from 10 with 11 taken it
    // passes 11 and 0 and ends at 1 as well.
    for (const Case& c : {Case{3, {}, 4}, Case{3, {{2, 4}, {4, 5}}, 6}, Case{11, {}, 1}, Case{10, {{2, 11}}, 1}}) {
        MPEnv m;
        std::map<int32_t, int32_t> players = c.others;
        GuestSetup g(m, 1, players);
        ASSERT_NE(g.menu, nullptr);
        EXPECT_FALSE(m.Shown(kSetupStart));
        EXPECT_FALSE(m.Shown(kSetupSettings));
        TZRSetupSlot own = g.menu->setup.Row(g.menu->localRow);
        own.colour = c.own;
        // Puts the case's colour into the guest's own row before the list is complete. The log is
        // cleared afterwards so that any sending this causes is not counted.
        g.menu->SetSlot(g.menu->localRow, own);
        g.log->calls.clear();
        g.menu->OnSessionEvent(kSessionListComplete, 0, 0);
        EXPECT_EQ(g.menu->setup.Row(g.menu->localRow).colour, c.expected) << c.own;
        EXPECT_EQ(g.session->data[1].colour, c.expected);
        // However many colours were passed over, the result goes out as one single record.
        EXPECT_EQ(g.log->calls.size(), 1u);
    }
}

TEST(MPSetup, AGuestEditsOnlyItsOwnRowAndBeginsAtTheStart) {
    MPEnv m;
    GuestSetup g(m, 1, {{2, 7}});
    ASSERT_NE(g.menu, nullptr);
    EXPECT_EQ(g.menu->localRow, 1);
    // The fake session has no name for slot 1, so "Ann" can come only from the guest's own
    // profile.
    EXPECT_EQ(g.menu->setup.Row(1).name, "Ann");
    EXPECT_EQ(g.menu->setup.Row(2).name, "P2");
    // Row r's controls carry r x 0x1000 on their ids. Another human's team combo is not
    // editable; its open/close button neither.
    EXPECT_TRUE(m.Enabled(kSetupTeam + 1 * kSetupRowStep));
    EXPECT_FALSE(m.Enabled(kSetupTeam + 2 * kSetupRowStep));
    EXPECT_FALSE(m.Enabled(kSetupOpenClose + 2 * kSetupRowStep));
    // A click on another row's button does nothing.
    m.Click(kSetupOpenClose + 2 * kSetupRowStep);
    EXPECT_EQ(g.menu->setup.Row(2).state, kSlotHuman);
    // The host changes the description: the guest shows it.
    g.session->desc.startinggold = 4321;
    g.menu->OnSessionEvent(kSessionRecordChanged, -1, 0);
    EXPECT_EQ(g.menu->setup.desc.startinggold, 4321);
    // A refresh that changes nothing posts next to nothing: a burst of session events cannot
    // fill the event queue.
    m.Pump();
    const uint32_t before = m.env.queue.Count();
    for (int i = 0; i < 20; ++i) g.menu->OnSessionEvent(kSessionRecordChanged, -1, 0);
    // Twenty refreshes may add fewer than 40 events, that is, under two each on average.
    EXPECT_LT(m.env.queue.Count() - before, 40u);
    // The host swaps this guest (slot 1) with the player of row 2: the guest's row follows.
    std::swap(g.session->desc.slotorder[1], g.session->desc.slotorder[2]);
    g.menu->OnSessionEvent(kSessionRecordChanged, -1, 0);
    EXPECT_EQ(g.menu->localRow, 2);
    EXPECT_EQ(g.menu->setup.Row(2).name, "Ann");
    EXPECT_TRUE(m.Enabled(kSetupTeam + 2 * kSetupRowStep));
    EXPECT_FALSE(m.Enabled(kSetupTeam + 1 * kSetupRowStep));
    std::swap(g.session->desc.slotorder[1], g.session->desc.slotorder[2]);
    g.menu->OnSessionEvent(kSessionRecordChanged, -1, 0);
    EXPECT_EQ(g.menu->localRow, 1);
    // A description naming a map or victory script outside the game data is refused whole.
    for (const auto& [map, victory] : {std::pair<std::string, std::string>{"../../etc/x", "1 Elimination"},
                                       {"/abs/map", "1 Elimination"},
                                       {"games/Fordvale", "../x"},
                                       {"games/Fordvale", "sub/x"}}) {
        g.session->desc.mappath = map;
        g.session->desc.victory = victory;
        // A harmless change sent along with the bad path. If the gold stays at 4321, nothing of
        // the refused description was taken over.
        g.session->desc.startinggold = 99;
        g.menu->OnSessionEvent(kSessionRecordChanged, -1, 0);
        EXPECT_EQ(g.menu->setup.desc.startinggold, 4321) << map << " " << victory;
        EXPECT_NE(g.menu->setup.desc.mappath, map);
    }
    // The loop left a refused victory path in the session, so accepted values are put back before
    // the start.
    g.session->desc.mappath = "data/RandomMap/Continent.rm.xml";
    g.session->desc.victory = "1 Elimination";
    // The start from the host begins the game; a random map cannot be made yet, so the guest
    // lands in the main menu.
    g.menu->OnSessionEvent(kSessionStart, 0, 0);
    m.Pump();
    EXPECT_NE(m.Menu<CZRUIMainMenu>(), nullptr);
}

TEST(MPSetup, KickedOrCancelledIsToldThenTheLobbyComes) {
    for (bool kicked : {true, false}) {
        MPEnv m;
        // Leaving the set-up opens a lobby, and the lobby makes its locators through this factory,
        // so the fakes must be installed by then.
        FakeNet net;
        GuestSetup g(m, 1, {});
        ASSERT_NE(g.menu, nullptr);
        // The drop comes before the loss of the host, as the first event decides which message
        // follows. Without it the same loss is told as a cancelled game.
        if (kicked) g.menu->OnSessionEvent(kSessionPlayerDropped, -1, 1);
        g.menu->OnSessionEvent(kSessionHostLost, 0, 0);
        m.Pump();
        EXPECT_EQ(m.Message(), "");  // told 2000 ms later
        // Moves the clock just past the delay; Pump leaves the event in the queue until then.
        m.env.ws.now += 2001;
        m.Pump();
        EXPECT_EQ(m.Message(), kicked ? "You were kicked from the game" : "The game was canceled by the host");
        m.ConfirmMessage();
        EXPECT_NE(m.Menu<CZRUIMultiplayerLobby>(), nullptr);
        EXPECT_EQ(g.log->deleted, 1);
    }
}

TEST(MPSetup, BackTakesAGuestToTheLobbyAndTheHostToTheMainMenu) {
    {
        MPEnv m;
        FakeNet net;
        GuestSetup g(m, 1, {});
        ASSERT_NE(g.menu, nullptr);
        m.Click(kSetupBack);
        EXPECT_NE(m.Menu<CZRUIMultiplayerLobby>(), nullptr);
        EXPECT_EQ(g.log->deleted, 1);
    }
    {
        MPEnv m;
        HostSetup h(m);
        m.Click(kSetupBack);
        EXPECT_NE(m.Menu<CZRUIMainMenu>(), nullptr);
        EXPECT_EQ(h.log->deleted, 1);
    }
}

TEST(MPSetup, SessionEventsReachTheMenuOfThatSessionOnly) {
    MPEnv m;
    HostSetup h(m);
    // Attached to no menu, and with the same slot number as the later event, so the session
    // pointer is the only thing that tells the two events apart.
    FakeSession other(h.log, true, 0);
    other.AddPlayer(3, "Zed", Data(kSlotHuman, 2));
    OnGameShellEvent(&other, kSessionPlayerJoined, 3, 3);
    EXPECT_NE(h.menu->setup.Row(3).name, "Zed");
    h.session->AddPlayer(3, "Zed", Data(kSlotHuman, 2));
    OnGameShellEvent(h.session, kSessionPlayerJoined, 3, 3);
    EXPECT_EQ(h.menu->setup.Row(3).name, "Zed");
    // A player whose record claims a computer or a closed row is still a human.
    for (int32_t claimed : {int32_t{kSlotComputer}, int32_t{kSlotClosed}, int32_t{kSlotUnavailable}}) {
        h.session->data[3].state = claimed;
        OnGameShellEvent(h.session, kSessionPlayerChanged, 3, 3);
        EXPECT_EQ(h.menu->setup.Row(3).state, kSlotHuman) << claimed;
    }
    // A human who left frees the row.
    h.session->names.erase(3);
    h.session->data.erase(3);
    OnGameShellEvent(h.session, kSessionSlotFree, -1, 3);
    EXPECT_EQ(h.menu->setup.Row(3).state, kSlotOpen);
}

TEST(MPLobby, RecentHostsMoveToTheFrontAtMostTen) {
    std::vector<std::string> hosts;
    // Each new host goes to the front, so after twelve additions the first two, ending in 0 and 1,
    // have fallen off the back.
    for (int i = 0; i < 12; ++i) AddRecentHost(&hosts, "10.0.0." + std::to_string(i));
    ASSERT_EQ(hosts.size(), kRecentHostsMax);
    EXPECT_EQ(hosts.front(), "10.0.0.11");
    EXPECT_EQ(hosts.back(), "10.0.0.2");
    AddRecentHost(&hosts, "10.0.0.5");
    EXPECT_EQ(hosts.size(), kRecentHostsMax);
    EXPECT_EQ(hosts[0], "10.0.0.5");
    EXPECT_EQ(std::count(hosts.begin(), hosts.end(), "10.0.0.5"), 1);
    AddRecentHost(&hosts, "");
    EXPECT_EQ(hosts[0], "10.0.0.5");
    // Case matters.
    AddRecentHost(&hosts, "Host");
    AddRecentHost(&hosts, "host");
    EXPECT_EQ(hosts[0], "host");
    EXPECT_EQ(hosts[1], "Host");

    CHashIni ini(32, 128);
    ini.SetString("Hosts", "Host0", "a");
    ini.SetString("Hosts", "Host1", "b");
    // Host2 is missing, and reading stops at the first number that has no value, so this entry is
    // not reached.
    ini.SetString("Hosts", "Host3", "not read after a gap");
    EXPECT_EQ(ReadRecentHosts(&ini), (std::vector<std::string>{"a", "b"}));
    WriteRecentHosts(&ini, hosts);
    EXPECT_EQ(ReadRecentHosts(&ini), hosts);
    // Writing a shorter list must remove the entries of the longer one, or reading would carry on
    // from "x" into the old Host1.
    WriteRecentHosts(&ini, {"x"});
    EXPECT_EQ(ReadRecentHosts(&ini), std::vector<std::string>{"x"});
    EXPECT_EQ(ini.GetValue("Hosts", "Host3"), nullptr);
}

TEST(MPLobby, RowsKeepTheSelectionOnItsGameAndShowOtherVersions) {
    MPEnv m;
    FakeNet net;
    m.frame->SwitchMenu(new CZRUIMultiplayerLobby());
    m.Pump();
    auto* lobby = m.Menu<CZRUIMultiplayerLobby>();
    ASSERT_NE(lobby, nullptr);
    ASSERT_EQ(net.locators.size(), 2u);
    EXPECT_FALSE(m.Enabled(kLobbyLauncher));
    EXPECT_EQ(m.Rows(kLobbyGames), std::vector<std::string>{"Searching for games..."});
    // Only the broadcast search runs without a typed address.
    EXPECT_EQ(net.log->calls, std::vector<std::string>{"broadcast search '' 2500"});
    // Selecting the searching row leaves nothing selected.
    auto* list = m.Control<CUISList>(kLobbyGames);
    list->SelectSingle(0, 1, 1);
    m.Pump();
    EXPECT_EQ(list->GetFirstSelected(), -1);

    // The session ids tell the games apart, and the last one's check is off by one, which makes
    // its row show as another version.
    net.locators[0]->found = {Game("Ann", 11), Game("Bob", 22), Game("Old", 33, false)};
    net.locators[0]->callback(net.locators[0], kLocatorSearchEnded, nullptr);
    EXPECT_EQ(m.Rows(kLobbyGames), (std::vector<std::string>{"Ann 1/4", "Bob 1/4", "Old (different game version)"}));
    list->SelectSingle(1, 1, 1);
    m.Pump();
    EXPECT_NE(m.Text(kLobbyDescription), "");
    ExpectWholeTextReadable(m, kLobbyDescription, kLobbyDescriptionBar);
    // A game appears before Bob's: the selection stays on Bob.
    net.locators[0]->found = {Game("New", 44), Game("Ann", 11), Game("Bob", 22), Game("Old", 33, false)};
    net.locators[0]->callback(net.locators[0], kLocatorSearchEnded, nullptr);
    EXPECT_EQ(m.Rows(kLobbyGames)[static_cast<size_t>(list->GetFirstSelected())], "Bob 1/4");
    // The other version shows no description and cannot be joined.
    list->SelectSingle(3, 1, 1);
    m.Pump();
    EXPECT_EQ(m.Text(kLobbyDescription), "");
    net.log->calls.clear();
    m.Click(kLobbyJoin);
    EXPECT_EQ(m.Message(), "Cannot join game - different protocol version");
    EXPECT_TRUE(net.log->calls.empty());
}

TEST(MPLobby, RefreshKeepsTheTypedHostAndSearchesThere) {
    MPEnv m;
    FakeNet net;
    m.frame->SwitchMenu(new CZRUIMultiplayerLobby());
    m.Pump();
    auto* combo = m.Control<CUIComboBox>(kLobbyHosts);
    ASSERT_NE(combo, nullptr);
    ASSERT_NE(combo->Edit(), nullptr);
    combo->Edit()->SetText("127.0.0.2", 0);
    // Drops the search that the lobby began on opening, leaving just what Refresh starts.
    net.log->calls.clear();
    m.Click(kLobbyRefresh);
    EXPECT_EQ(net.log->calls, (std::vector<std::string>{"broadcast search '' 2500", "direct search '127.0.0.2' 2500"}));
    EXPECT_EQ(m.Menu<CZRUIMultiplayerLobby>()->recentHosts, std::vector<std::string>{"127.0.0.2"});
    // Enter in the field does the same.
    combo->Edit()->SetText("10.0.0.9", 0);
    combo->SendEvent(m.frame->CurrentMenu(), CBN_ENTER, kLobbyHosts, 0);
    m.Pump();
    EXPECT_EQ(m.Menu<CZRUIMultiplayerLobby>()->recentHosts, (std::vector<std::string>{"10.0.0.9", "127.0.0.2"}));
    EXPECT_EQ(net.log->calls.back(), "direct search '10.0.0.9' 2500");
    // Leaving keeps the hosts in the user settings.
    m.Click(kLobbyBack);
    // Host0 is the most recent one, so the order of the list survives being written out.
    EXPECT_STREQ(m.frame->UserSettings()->GetValue("Hosts", "Host0"), "10.0.0.9");
    EXPECT_STREQ(m.frame->UserSettings()->GetValue("Hosts", "Host1"), "127.0.0.2");
}

TEST(MPLobby, JoinHandsTheSessionToAGuestSetUpAndAFailedJoinSearchesAgain) {
    MPEnv m;
    FakeNet net;
    m.frame->SwitchMenu(new CZRUIMultiplayerLobby());
    m.Pump();
    auto* lobby = m.Menu<CZRUIMultiplayerLobby>();
    net.locators[0]->found = {Game("Bob", 22)};
    net.locators[0]->callback(net.locators[0], kLocatorSearchEnded, nullptr);
    net.log->calls.clear();
    // A double click on the row joins as the button does.
    CWindow* list = m.frame->CurrentMenu()->FindChild(kLobbyGames);
    // The join is started while the event is being handled, so its call is in the log without a
    // Pump.
    list->SendEvent(m.frame->CurrentMenu(), LN_DBLCLICKED, kLobbyGames, 0);
    EXPECT_EQ(net.log->calls, std::vector<std::string>{"broadcast join 0 as Ann"});
    // pending is the set-up menu made for this join and held by the lobby until the join succeeds
    // or fails.
    ASSERT_NE(lobby->pending, nullptr);
    // Failure: back to searching, the pending menu gone.
    net.log->calls.clear();
    net.locators[0]->callback(net.locators[0], kLocatorJoinFailed, nullptr);
    EXPECT_EQ(lobby->pending, nullptr);
    EXPECT_EQ(net.log->calls, std::vector<std::string>{"broadcast search '' 2500"});

    m.Click(kLobbyJoin);
    auto s = std::make_unique<FakeSession>(net.log, false, 1);
    InitGameDesc(&s->desc);
    SetDefaultGameDesc(&s->desc, 9);
    s->AddPlayer(0, "Bob", Data(kSlotHuman, 0));
    // Ownership of the session passes through the callback to the waiting set-up menu, which then
    // replaces the lobby.
    net.locators[0]->callback(net.locators[0], kLocatorJoined, std::move(s));
    m.Pump();
    auto* setup = m.Menu<CZRUIMultiplayerGame>();
    ASSERT_NE(setup, nullptr);
    EXPECT_FALSE(setup->host);
    EXPECT_NE(setup->Session(), nullptr);
    EXPECT_EQ(setup->setup.Row(0).name, "Bob");
}

TEST(MPLobby, QuittingDuringAJoinFreesItsSetUpMenuOnce) {
    // The frame goes while the join is under way (the program quits), and the lobby is left by a
    // menu switch while it is: either way the set-up menu waiting for the join is deleted once
    // (ASan reports a second delete).
    for (bool frameGoes : {true, false}) {
        MPEnv m;
        FakeNet net;
        m.frame->SwitchMenu(new CZRUIMultiplayerLobby());
        m.Pump();
        auto* lobby = m.Menu<CZRUIMultiplayerLobby>();
        net.locators[0]->found = {Game("Bob", 22)};
        net.locators[0]->callback(net.locators[0], kLocatorSearchEnded, nullptr);
        m.Click(kLobbyJoin);
        ASSERT_NE(lobby->pending, nullptr);
        // The other case needs no step here: MPEnv's destructor at the end of the loop body
        // deletes the frame with the join still pending.
        if (!frameGoes) {
            m.frame->SwitchMenu(new CZRUIMultiplayerLobby());
            m.Pump();
            EXPECT_NE(m.Menu<CZRUIMultiplayerLobby>(), lobby);
        }
    }
}

TEST(MPLobby, JoinWithATypedAddressJoinsAnUnlistedHostOrSaysNothingAnswers) {
    for (bool answers : {true, false}) {
        MPEnv m;
        FakeNet net;
        m.frame->SwitchMenu(new CZRUIMultiplayerLobby());
        m.Pump();
        auto* lobby = m.Menu<CZRUIMultiplayerLobby>();
        auto* combo = m.Control<CUIComboBox>(kLobbyHosts);
        ASSERT_NE(combo, nullptr);
        combo->Edit()->SetText("127.0.0.1", 0);
        net.log->calls.clear();
        // Nothing is listed yet: Join searches the typed address until its first answer.
        m.Click(kLobbyJoin);
        // The negative time sets this search apart from the ordinary one of Refresh, which passes
        // 2500.
        EXPECT_EQ(net.log->calls, std::vector<std::string>{"direct search '127.0.0.1' -2500"});
        EXPECT_EQ(lobby->recentHosts, std::vector<std::string>{"127.0.0.1"});
        // The broadcast search ending meanwhile does not stop it.
        net.log->calls.clear();
        net.locators[0]->callback(net.locators[0], kLocatorSearchEnded, nullptr);
        EXPECT_TRUE(net.log->calls.empty());
        if (answers) {
            TZRFoundGame g = Game("Bob", 31);
            g.address = 0x7F000001u;
            // The game is known to the direct locator alone, yet the log shows the broadcast one
            // joining index 0. The lobby has added it to that locator's list, which was empty, so
            // it became entry 0.
            net.locators[1]->found = {g};
            net.locators[1]->callback(net.locators[1], kLocatorSearchEnded, nullptr);
            EXPECT_EQ(net.log->calls, std::vector<std::string>{"broadcast join 0 as Ann"});
            EXPECT_NE(lobby->pending, nullptr);
            EXPECT_EQ(m.Message(), "");
            // The join ends (here refused) before the menus go.
            net.locators[0]->callback(net.locators[0], kLocatorJoinFailed, nullptr);
            EXPECT_EQ(lobby->pending, nullptr);
        } else {
            // The search ends with nothing found, so there is nothing to join and the user is told
            // which address was tried.
            net.locators[1]->callback(net.locators[1], kLocatorSearchEnded, nullptr);
            m.Pump();
            EXPECT_TRUE(net.log->calls.empty());
            EXPECT_EQ(lobby->pending, nullptr);
            EXPECT_EQ(m.Message(), "No game answers at this address: 127.0.0.1");
            m.ConfirmMessage();
            EXPECT_NE(m.Menu<CZRUIMultiplayerLobby>(), nullptr);
        }
    }
}

TEST(MPLobby, HostMakesASessionOrFallsBackToASkirmish) {
    for (bool refuse : {false, true}) {
        MPEnv m;
        FakeNet net;
        // Set before the lobby opens; the host session is asked for when the button is clicked. A
        // refusal still leads to a set-up menu, but without a session and without the Ready
        // button.
        net.refuseHost = refuse;
        m.frame->SwitchMenu(new CZRUIMultiplayerLobby());
        m.Pump();
        m.Click(kLobbyHost);
        auto* setup = m.Menu<CZRUIMultiplayerGame>();
        ASSERT_NE(setup, nullptr);
        EXPECT_TRUE(setup->host);
        EXPECT_EQ(setup->IsNetworkGame(), !refuse);
        EXPECT_EQ(m.Shown(kSetupReady), !refuse);
        EXPECT_NE(std::find(net.log->calls.begin(), net.log->calls.end(), "host Ann 1000"), net.log->calls.end());
        if (!refuse) {
            ASSERT_NE(net.hosted, nullptr);
            // The fake copies the description it was given, so the check must have been filled in
            // before the factory was called.
            EXPECT_EQ(net.hosted->desc.check, ComputeGameDescCheck(net.hosted->desc));
        }
    }
    // The command-line host answers the unknown error when no session can be made.
    MPEnv m;
    // No factory is installed at this point, because each MPEnv in the loop cleared it on the way
    // out. The same call succeeds once FakeNet has put one in.
    EXPECT_EQ(CommandLineHost(), ERR_UNKNOWN);
    FakeNet net;
    EXPECT_EQ(CommandLineHost(), nullptr);
    m.Pump();
    EXPECT_NE(m.Menu<CZRUIMultiplayerGame>(), nullptr);
}

class EndMultiplayerTest : public cmdtest::CmdFixture {};

// At namespace scope because the quit hook is a lambda that captures nothing. The test sets it to
// zero before use, so a repeated run in the same process starts clean.
int g_Quits = 0;

TEST_F(EndMultiplayerTest, SendsOneQuitRequestAndConfirmingLeaves) {
    MPEnv m;
    g_Quits = 0;
    GetBasicGame().hooks.quit = [] { ++g_Quits; };
    CZRUIEndMultiplayer* dialog = ShowEndMultiplayer(m.env.desktop);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(GetEndMultiplayer(), dialog);
    EXPECT_TRUE(dialog->HasStyle(WS_VISIBLE));
    // Showing the dialog has already queued the quit request, before any button is pressed.
    EXPECT_EQ(GetBasicGame().Pump().Pending().CommandCount(), 1u);
    CWindow* ok = dialog->FindChild(4352);
    ASSERT_NE(ok, nullptr);
    ok->SendEvent(dialog, BN_CLICK, 4352, 0);
    EXPECT_EQ(g_Quits, 1);
    EXPECT_EQ(GetEndMultiplayer(), nullptr);

    // When the game ends first, the dialog goes with it.
    ShowEndMultiplayer(m.env.desktop);
    // Closing from outside removes the dialog without running the quit hook, so the count stays at
    // the 1 from the confirmed dialog.
    CloseEndMultiplayer();
    EXPECT_EQ(GetEndMultiplayer(), nullptr);
    EXPECT_EQ(g_Quits, 1);
    // The game object is shared beyond this test, so the hook is taken out again.
    GetBasicGame().hooks.quit = nullptr;
}

}  // namespace mp_menus_test

namespace mp_menus_test {

// The mouse through the desktop, as a person clicks: Ready flips with each click.
TEST(MPSetup, ReadyIsACheckButtonUnderTheMouse) {
    MPEnv m;
    HostSetup h(m);
    CWindow* b = h.menu->FindChild(kSetupReady);
    ASSERT_NE(b, nullptr);
    const TRect16 r = b->Rect();
    // The middle of the button, well away from edges where a hit could fall on a neighbour.
    const int16_t x = static_cast<int16_t>((r.left + r.right) / 2), y = static_cast<int16_t>((r.top + r.bottom) / 2);
    for (bool expected : {true, false}) {
        // The move comes first so that the pointer is over the button when it is pressed. Unlike
        // MPEnv::Toggle, nothing sets the button's state by hand here.
        for (uint32_t code : {uint32_t{EV_MOUSEMOVE}, uint32_t{EV_LBUTTONDOWN}, uint32_t{EV_LBUTTONUP}}) {
            m.env.Mouse(code, x, y);
            m.env.ws.Update();
        }
        m.Pump();
        EXPECT_EQ(h.menu->ready, expected);
        EXPECT_EQ(h.session->data[0].ready, expected ? 1 : 0);
    }
}

}  // namespace mp_menus_test

namespace mp_menus_test {

TEST(MPSetup, AGuestWithoutTheMapIsToldInTheChatAndAtTheStart) {
    MPEnv m;
    // This test reads no calls, so the log is made in place; the session's shared pointer keeps it
    // alive.
    auto s = std::make_unique<FakeSession>(std::make_shared<NetLog>(), false, 1);
    InitGameDesc(&s->desc);
    SetDefaultGameDesc(&s->desc, 5);
    // With the random map switched off the game needs a map file, and the path below names one
    // that the mounted data does not have. The message shows the path with ".bfhp" added.
    s->desc.randommap = 0;
    s->desc.mappath = "games/Nowhere";
    s->desc.maxplayers = 4;
    s->AddPlayer(0, "Host", Data(kSlotHuman, 0, 1));
    auto* menu = new CZRUIMultiplayerGame(false);
    menu->AttachSession(std::move(s), false);
    m.frame->SwitchMenu(menu);
    m.Pump();
    ASSERT_EQ(m.Menu<CZRUIMultiplayerGame>(), menu);
    const std::string told = "You don't have the map file 'games/Nowhere.bfhp' and can't participate in this game.";
    EXPECT_EQ(menu->Chat()->Conversation(), told);
    // Told once however often the description comes again.
    menu->OnSessionEvent(kSessionRecordChanged, -1, 0);
    EXPECT_EQ(menu->Chat()->Conversation(), told);
    // The start does not begin the game for this guest: the same sentence as in the chat appears
    // in a message box over the set-up menu.
    menu->OnSessionEvent(kSessionStart, 0, 0);
    m.Pump();
    EXPECT_EQ(m.Message(), told);
    // A second start changes nothing; OK leads to the main menu.
    menu->OnSessionEvent(kSessionStart, 0, 0);
    m.ConfirmMessage();
    EXPECT_NE(m.Menu<CZRUIMainMenu>(), nullptr);
}

}  // namespace mp_menus_test
