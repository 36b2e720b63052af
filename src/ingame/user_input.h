// user_input.h -- the controller between the local player and the game during play.
//
// It owns the local player's selections and turns the game view's mouse events into selection
// changes and orders. Nothing it does changes the shared game: every effect on the game travels
// as a command through the game's SendCmd, stamped with the local player. Four selections:
//   main        what the player has selected;
//   box         what the rubber band, a double click or a Ctrl click gathers while the button is
//               held; it joins the main selection when the button is released;
//   mirror      the handles last sent as selection commands (the synchronised selection once
//               they have run);
//   highlighted main then box: the objects marked on the map, the set orders work on.
// The highlighted objects carry the selected bit (kMapObjSelected); it is interface state, which
// the synchronised hashes and queries leave out.
//
// The controller reaches the program through a host (the event queue, the modifier keys, the
// view, the mouse capture, the cursor, the command pump); tests give it one of their own.
#pragma once

#include "engine/core/geometry.h"
#include "engine/graphics/event_queue.h"
#include "game/world/selection.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CZRCmdBase;
class CZRCmdUI;
class CZRMapObj;
class CZRPersistStream;
class CZRScriptClass;
class CZRScriptObj;
class CZRView;

// The controller's own event codes.
enum : uint32_t {
    kUIEvtShowBars = 0x17050002,
    kUIEvtHideBars = 0x17050003,
    kUIEvtHoverTick = 0x17050012,
    kUIEvtRebuild = 0x17050013,
    kUIEvtTargetTick = 0x17050014,
    kUIEvtOwnerChanged = 0x17050015,
    kUIEvtCloseMenu = 0x17050016,
    kUIEvtOpenMenu = 0x17050017,
    kUIEvtViewScrolled = 0x19a87453,
};
constexpr uint32_t kUITickMs = 200;

// Mouse codes the controller handles besides the engine's button codes.
enum : uint32_t {
    kMouseEntered = 1,
    kMouseLeft = 2,
};

class IZRUserInputHost {
public:
    virtual ~IZRUserInputHost() = default;
    // Posts `code` to the controller, due `delayMs` after `base` (the queue's clock when base is 0).
    virtual void Post(IEventTarget* target, uint32_t code, uint32_t delayMs, uint32_t base) = 0;
    // Cancels every queued event of that code aimed at the target.
    virtual void Cancel(IEventTarget* target, uint32_t code) = 0;
    virtual bool Shift() = 0;
    virtual bool Ctrl() = 0;
    // The game's view, or null.
    virtual CZRView* View() = 0;
    // The game takes the command (the pump owns it from then on): SendLocalCommand
    // (ingame/sent_commands.h) unless a host (a test's) takes it itself.
    virtual void SendCmd(CZRCmdBase* cmd);
    // A number 0..range-1 from the unsynchronised generator (0 for a range of 0).
    virtual uint32_t NormalRandom(uint32_t range) = 0;
    virtual bool EditorMode() { return false; }
    // Fog of war is on: objects in land the local player has not explored cannot be picked.
    virtual bool FogOn() { return false; }
    virtual void SetCapture(bool on) { (void)on; }
    virtual void SetCursor(const char* name) { (void)name; }
    virtual void PlaySound(const char* name, int32_t priority, int32_t channel, TPoint at) {
        (void)name, (void)priority, (void)channel, (void)at;
    }
    // The blinking selection marker under an object.
    virtual void ShowMarker(CZRMapObj* object) { (void)object; }
    // The local ground marker where an order goes.
    virtual void ShowGroundMarker(TPoint at) { (void)at; }
    // Whether some object of the selection has a default command for a point target.
    virtual bool HasGroundCommand(const CZRSelection& selection, TPoint at, bool ctrl);
    // The game's status line (the help text line) and whether the game view window is active
    // with no child window open.
    virtual const std::string& StatusText() { return m_Status; }
    virtual void SetStatusText(const std::string& text) { m_Status = text; }
    virtual bool ViewActive() { return true; }
    // ---- The interface bars (upper bar, lower bar, the game-menu bar) ----
    struct TBarFiles {
        std::string upper, lower, menu;  // template files
        std::string buttons;             // the folder of the command buttons' images
    };
    // Makes the three bars on the desktop (replacing those there), the upper and lower ones over
    // their rectangles; false when they cannot be made.
    virtual bool CreateBars(const TRect& upper, const TRect& lower, const TBarFiles& files) {
        (void)upper, (void)lower, (void)files;
        return false;
    }
    virtual void DestroyBars() {}
    virtual TRect DesktopRect() { return TRect{0, 0, -1, -1}; }
    // A key of "data/zrConst.ini"; false (and *out untouched) when it is missing.
    virtual bool Constant(const char* section, const char* key, int32_t* out) {
        (void)section, (void)key, (void)out;
        return false;
    }
    // A text key of "data/zrConst.ini"; false (and *out untouched) when it is missing.
    virtual bool ConstantText(const char* section, const char* key, std::string* out) {
        (void)section, (void)key, (void)out;
        return false;
    }
    // Which bars show, whether they take input, whether the lower bar is shown (it fades with
    // it), and the bars' events (0 upper, 1 lower; 0x17050002 rebuild with param 1 for values
    // only, 0x17050012 panels changed).
    virtual void SetBarsVisible(bool upper, bool lower, bool menu) { (void)upper, (void)lower, (void)menu; }
    virtual void SetBarsInactive(bool inactive) { (void)inactive; }
    virtual void SetLowerShown(bool shown) { (void)shown; }
    virtual void BarEvent(int bar, uint32_t code, intptr_t param) { (void)bar, (void)code, (void)param; }
    // Both bars fade in (true) or out.
    virtual void FadeBars(bool in) { (void)in; }
    // Autohide: both bars inactive and invisible with their children (hidden), or the reverse.
    virtual void SetBarsHidden(bool hidden) { (void)hidden; }
    // The catapult's placing marker under the mouse: shown allowed or not allowed, or gone.
    virtual void ShowPlacingMarker(TPoint at, bool allowed) { (void)at, (void)allowed; }
    virtual void HidePlacingMarker() {}
    // Whether a building of the class fits at the point (its footprint on the map).
    virtual bool BuildingFits(const char* className, TPoint at) {
        (void)className, (void)at;
        return true;
    }
    virtual bool ZoomMapShown() { return false; }
    virtual void ToggleZoomMap() {}
    // The zoom map follows the view after a jump.
    virtual void RecentreZoomMap() {}
    virtual void RebuildCommandList() {}
    virtual void OpenMenu(bool endGame) { (void)endGame; }
    virtual void CloseMenu() {}

    // ---- What the keys need ----
    // The window system's clock (ms).
    virtual uint32_t Now() { return 0; }
    // A "GamePlay" constant of "data/zrConst.ini" (0, logged once, when missing).
    virtual int32_t GamePlayConstant(const char* name) {
        (void)name;
        return 0;
    }
    // The game around the keys.
    struct TKeyContext {
        bool chatOpen = false;      // the in-game chat takes the keys
        bool dialogOpen = false;    // a modal in-game window (the notes) is open over the game
        bool singlePlayer = true;   // no transport, or one without peers
        bool replay = false;        // a recorded game plays
        bool adventure = false;
        bool conversation = false;  // a conversation window runs
        bool gameOver = false;
        bool optionsOpen = false;   // the front end's options dialog
    };
    virtual TKeyContext KeyContext() { return TKeyContext{}; }
    // The windows and requests the function and score keys open.
    enum class EKeyAction {
        Help, SaveDialog, LoadDialog, NextScore, PrevScore, StatusOnly, Diplomacy, QuickSave, Notes, QuickLoad
    };
    // Opens the window (through the openers of ingame/game_windows.h, after closing the game
    // menu) or makes the game loop's request; a test's host records the actions instead.
    virtual void KeyAction(EKeyAction action);
    // The adventure party's members (handles).
    virtual std::vector<uint16_t> PartyMembers() { return {}; }
    // The developer switch "ClickSelectDebug": highlighted objects carry the debug mark.
    virtual bool ClickSelectDebug() { return false; }
    // The key went past the controller: the upper bar's keys, the lower bar's shortcuts.
    virtual void UpperBarKey(uint32_t code, uint32_t key, uint32_t info) { (void)code, (void)key, (void)info; }
    virtual void LowerBarKey(uint32_t code, uint32_t key, uint32_t info) { (void)code, (void)key, (void)info; }

private:
    std::string m_Status;
};

class CZRUserInput : public IEventTarget {
public:
    CZRUserInput();
    ~CZRUserInput() override;

    void SetHost(IZRUserInputHost* host) { m_Host = host; }
    IZRUserInputHost* GetHost() const { return m_Host; }
    // Game start: the four selections belong to the local player; the two ticks start.
    // Game start, load and map change: the game-menu bar and the bars for the local player's race
    // (race 1 Roman files, else Gaul), the player's synchronised selection as the selection, the
    // ticks started.
    void SetupForRace(int32_t player, int32_t race);
    // The four selections belong to the player; the player's synchronised selection becomes
    // the main selection and the mirror; the bars are made for the race.
    void SetupForPlayer(int32_t player, int32_t race = 0);
    void StartTicks();
    void ShowBars();
    void HideBars();
    void RefreshBars();
    void DestroyBars();
    bool AreBarsShown() const { return m_BarsShown; }
    bool HaveBars() const { return m_HaveBars; }

    intptr_t OnEvent(TEvent* event) override;
    // Mouse events of the game view: point in window coordinates, extra the wheel's notches.
    void OnMouse(uint32_t code, TPoint point, intptr_t extra);
    // Clicks on the zoom map, already converted to a map point and the handle under it.
    void OnZoomMapClick(uint32_t code, TPoint mapPoint, uint16_t handle);
    // Key events of the game view: code 0x201 down, 0x202 up, 0x203 character; key the virtual
    // key, info's low 16 bits the key's character.
    void OnKey(uint32_t code, uint32_t key, uint32_t info);
    // Group N into the main selection (added to it with `add`); false when the group may not be
    // commanded.
    bool RecallGroup(int32_t n, bool add);
    void ToggleGameMenu();
    // Replaces the selection by the adventure's party, in the party's order (members that are
    // gone are left out).
    void SelectParty();
    void BeginZoomMapMode();
    void EndZoomMapMode();
    bool IsZoomMapMode() const { return m_ZoomMapMode; }

    void SelectionChanged(bool refreshNow);
    void SyncSelection();
    void AddToSelection(CZRMapObj* object, bool refreshNow);
    void Deselect(CZRMapObj* object, bool refreshNow);
    void ForgetObject(CZRMapObj* object);
    void ClearSelection(bool refreshNow);
    void RefreshSelections(bool refreshNow);
    const CZRSelection& GetSelection() const { return m_Highlighted; }
    const CZRSelection& GetMainSelection() const { return m_Main; }
    const CZRSelection& GetBoxSelection() const { return m_Box; }
    const CZRSelection& GetMirror() const { return m_Mirror; }
    CZRMapObj* GetFirstSelected() const { return m_Highlighted.First(); }
    int32_t GetSelectionKind() const { return m_Highlighted.GetKind(); }
    uint32_t GetSelectionCount() const { return m_Highlighted.Count(); }
    bool IsObjectSelected(uint16_t handle) const { return m_Highlighted.Contains(handle); }
    CZRScriptClass* GetSelectionClass() const;

    void BlockUserInput(bool block, bool hide);
    bool IsUserInputBlocked() const { return m_Blocked; }
    bool IsInterfaceHidden() const { return m_InterfaceHidden; }
    // An object of the selection changed its owner: the selections are checked again once the
    // message loop comes round (several changes, one check).
    void PostOwnerChanged();
    void PostOpenGameMenu();
    void PostCloseDialog();
    bool IsMenuOpen() const { return m_MenuOpen; }
    bool IsDragging() const { return m_Dragging; }
    bool IsRebuildPosted() const { return m_RebuildPosted; }
    CZRScriptObj* GetObjectUnderCursor() const;
    TPoint GetMouseMapPos() const { return m_MouseMap; }
    TPoint GetMouseViewPos() const { return m_MouseView; }
    // The pointer's last position in the game view's window (the screen while the view fills it).
    TPoint GetMouseWindowPos() const { return m_MouseWindow; }

    // The commands offered for the highlighted selection (command registry indices): each
    // class's own commands that one of its objects accepts, then the shared commands of the first
    // class that every object lists and accepts, in "priority" order (stable).
    void RebuildCommandList();
    const std::vector<int32_t>& GetOfferedCommands() const { return m_Offered; }
    // A command from a button or an item (owned from here on): sent at once when it needs no
    // target, else it waits for one; null cancels the waiting command. Discarded after the game
    // is over.
    void SetPendingCmd(CZRCmdBase* cmd);
    CZRCmdBase* GetPendingCmd() const { return m_Pending.get(); }
    // The waiting command goes at the point and target (0xFFFF: none).
    void ExecutePendingAt(TPoint mapPoint, uint16_t target);
    // The status line and the cursor for what lies under the mouse: whether the waiting command
    // can go there, or what a right click would do. UpdateTargetCursor does the same for a
    // target the minimap or the zoom map gives.
    void UpdateHover(bool ctrl);
    void UpdateTargetCursor(CZRScriptObj* target, TPoint mapPoint, bool ctrl);
    // While "build_catapult" waits with the mouse over the view or the zoom map, a marker follows
    // the mouse: allowed near the selection, where a catapult fits on explored ground.
    void UpdateCatapultPlacing();
    bool IsPlacingCatapult() const;
    bool IsPlacingMarkerShown() const { return m_PlacingShown; }
    bool IsPlacingAllowed() const { return m_PlacingAllowed; }

    // The right click's order at a map point on a target (0xFFFF: none); also the zoom map's.
    void DefaultCommand(TPoint mapPoint, uint16_t target);
    // The "UserInput" section: main, highlighted and mirror, then the blocked flag.
    void Persist(CZRPersistStream& stream);

    // Selection helpers of the mouse.
    void SelectInRect(const TRect& viewRect, CZRSelection* into);
    void SelectSameClass();
    CZRScriptObj* PickObject(TPoint viewPoint);
    CZRScriptObj* PickTargetObject(TPoint viewPoint) const;
    int32_t ShiftClickAction(uint16_t handle, bool shift) const;

private:
    bool LocalInGame() const;
    bool ControlledByLocal(CZRMapObj* object) const;
    void PlaySelectSound(CZRMapObj* object);
    void PlayAckSound(CZRMapObj* object);
    void SetFlagsOf(const CZRSelection& selection, bool on);
    void ResetSelectionRect();
    void PointerUpdate();
    void EndDragSound();
    void RightClick();
    void WheelToHero(intptr_t extra);
    void ClearAll(bool refreshNow);
    void ApplyBlock(bool block, bool hide);
    void PrepareCmdModifiers();
    void HoverFeedback(CZRScriptObj* hovered, TPoint mapPoint, bool ctrl);
    void SetStatus(const std::string& text);
    void SendPendingNow();
    void MenuToggle();
    void CentreOnSelection();
    void ReselectPart(uint32_t key, bool ctrl);
    void StoreGroup(int32_t n);
    void DigitKey(int32_t n);
    void SelectLocal(CZRMapObj* object);
    void SelectPlayerSelection(int32_t player);
    void CreateBars(const TRect& upper, const TRect& lower, const IZRUserInputHost::TBarFiles& files);
    void CentreView(TPoint mapPoint);

    IZRUserInputHost* m_Host = nullptr;
    int32_t m_Player = -1;
    int32_t m_Race = -1;  // the race whose bars were made
    bool m_Changed = true;
    bool m_RebuildPosted = false;
    bool m_ZoomMapMode = false;
    bool m_MouseInView = false;
    TPoint m_MouseView{0, 0};
    TPoint m_MouseWindow{0, 0};
    TPoint m_MouseMap{0, 0};
    TPoint m_DragView{0, 0};
    TPoint m_DragMap{0, 0};
    uint16_t m_UnderCursor = 0xFFFF;
    bool m_Blocked = false;
    bool m_InterfaceHidden = false;
    bool m_Dragging = false;
    bool m_MenuOpen = false;
    bool m_SwallowMenuToggle = false;
    bool m_HaveBars = false;
    bool m_BarsShown = false;
    int32_t m_ShowDelay = 0, m_HideDelay = 0;
    int32_t m_LastBarKind = 0;
    bool m_LastBarCommandable = true;
    int32_t m_LastGroup = -1;
    uint32_t m_LastGroupTime = 0;
    CZRSelection m_Main, m_Box, m_Mirror, m_Highlighted;
    std::vector<int32_t> m_Offered;
    std::unique_ptr<CZRCmdBase> m_Pending;
    CZRCmdUI* m_PendingUI = nullptr;  // the pending command when it is a bar command
    bool m_PlacingShown = false;
    bool m_PlacingAllowed = false;
};

// The game's controller (null outside a game).
CZRUserInput* GetUserInputController();
void SetUserInputController(CZRUserInput* controller);
// The view window's mouse and key handlers (TZRViewInputHooks) that hand them to the controller
// above, when there is one.
intptr_t ViewMouseToUserInput(uint32_t code, TPoint16 point, intptr_t param);
void ViewKeyToUserInput(uint32_t code, uint32_t key, uint32_t info);
// The player profile's folder, where the quick save goes ("profiles/<name>"; "" none): set by
// the program when it starts the controller.
void SetGameWindowProfileFolder(const std::string& folder);

// Picking rules of the view: living units and buildings not exempt from selection, item holders.
bool IsPickableObject(CZRMapObj* object, void* user);

// ---- The plain list the world's interface port reaches (scripts' Select/Deselect). ----
class CZRUserInputList {
public:
    // Appends the object unless it is selected.
    void AddToSelection(CZRMapObj* object);
    void Deselect(CZRMapObj* object);
    void ClearSelection();
    // The handles of the selected objects that still exist, in selection order.
    std::vector<uint16_t> GetSelection() const;

private:
    std::vector<uint16_t> m_Selection;
};

// The list the scripts' selection reaches while no controller exists.
CZRUserInputList& GetUserInput();
void ResetUserInput();
