// ingame_interface.h -- the in-game interface as the game reaches it (the world's interface
// port): notices go to the notification listener, the local selection is the controller's while
// a game has one (else a plain list), objects leaving the game leave the selections.
#pragma once

#include "game/world/ports/interface.h"

class CZRInGameInterface : public IZRInterface {
public:
    void Notify(const TNotification& notice) override;
    void OnMapLoaded() override;
    void OnMapUnloaded() override;
    void AddToSelection(CZRMapObj* object) override;
    void Deselect(CZRMapObj* object) override;
    void ClearSelection() override;
    std::vector<uint16_t> GetSelection() const override;
    void ForgetSelection() override;
    void BlockUserInput(bool block, bool hide) override;
    void OnObjectRemoved(CZRMapObj* object) override;
    void OnSelectedOwnerChanged() override;
    bool GetMouseScreenPos(TPoint* out) const override;
    void NotifyItemRemoved(CZRScriptObj* from, CZRItem* item) override;
    void NotifyItemAdded(CZRScriptObj* to, CZRItem* item) override;
    // Tells the upper bar when the army of the hero shown first in the selection changes.
    void NotifyArmyChanged(CZRUnit* hero, CZRUnit* unit, bool joined) override;
    void NotifyItemUsed(CZRItem* item) override;
    // A note's marker joins the markers that the zoom map shows.
    void AddNoteMarker(const char* id, const char* icon, int32_t x, int32_t y) override;
    // The notes window (notes_window.h).
    void ShowNotesWindow(const char* mapName) override;
    void RefreshNotesWindow() override;
};

// The process's interface in the world's port, and out of it again.
void InstallInGameInterface();
void RemoveInGameInterface();
