// item_holders_page.h -- the current map's "Item holders" branch and the item holder page.
//
// The branch lists every item holder of the map (the latest of the scan first), each item keyed
// by the holder's handle ("CurMap/IHolder/<handle>"). The page names the holder, shows its class
// and position and sets the items it carries through four item boxes.
//
// Nothing the holder carries is lost by looking at it: an item whose type the boxes do not list
// shows as an "unknown type" entry of its box and stays, and applying the page touches only the
// slots whose box was changed since the page showed them; every other item stays the same object
// with its own state, including items beyond the fourth.
#pragma once

#include "editor/documents/adv_pages.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>

class CZRItemHolder;
class CZRMapObj;

extern const char kItemHolderLayout[];    // "EditorIni/AdvItemHolder.ini"
extern const char kItemHoldersBranch[];   // "CurMap/IHolder"
extern const char kItemsLocatorSection[]; // "ItemsLocator"

enum : uint32_t {
    kIdHolderClass = 0x5001,
    kIdHolderName = 0x5002,
    kIdHolderPosition = 0x5003,
    kIdHolderSlot1 = 0x5004, // to 0x5007
    kIdHolderCenter = 0x5008,
    kIdHolderDelete = 0x5009,
};
constexpr int32_t kHolderSlots = 4;

// Every object of the object grid whose cell and own flags share a bit with the mask (-1: all)
// and whose position lies in the map's bounds, cell by cell in rows from the top, a cell's
// objects in its list order; stops when the visitor answers false.
void ForEachMapObject(uint32_t mask, const std::function<bool(CZRMapObj*)>& visit);

// The text of a holder's item: its name, else the translated "Unnamed".
std::string ItemHolderItemText(CZRMapObj* holder);

class CUIAdvItemHolderBrowseable : public CUIAdvBrowseable {
public:
    explicit CUIAdvItemHolderBrowseable(CZRMapObj* holder);
    // Centres the view on the holder, then opens its page.
    void OnSelect() override { OpenObjectPage(); }
    CUIAdvPropertyPage* CreatePage(CUIDialog* holder) override;
};

class CUIAdvItemHolderPage : public CUIAdvObjectPage {
public:
    static const char s_ClassName[];
    void* IsKindOf(const char* className) override;

    CUIAdvItemHolderPage(CUIDialog* holder, CUIAdvBrowseable* item, uint32_t handle);

    ErrName OpenPanel() override;
    intptr_t OnEvent(TEvent* event) override;
    void OnSectionChanged(const std::string& section) override;
    void OnObjectChanged(uint32_t handle) override;
    void ReadDocument() override;
    void WriteDocument() override;

    // The holder, looked up by handle each time (null once it is gone).
    CZRItemHolder* Holder() const;
    // Deletes the holder and its item in every explorer (the page closes with it).
    void DeleteHolder();
    // Selects each slot's type in its box; with `refill` the boxes' lists are made anew first.
    void SetBoxes(bool refill);

private:
    uint32_t m_Handle;
    // The box row each slot showed when the page last set the boxes.
    std::array<int32_t, kHolderSlots> m_Shown{};
};

// Builds the branch as the first child of the current map item.
void AddItemHoldersBranch(CUITreeBrowser* browser, CUIAdvBrowseable* mapItem);
// The child named "IHolder" of the root's child "CurMap", or null.
CBrowseable* FindItemHoldersBranch(CUITreeBrowser* browser);
// Deletes every item holder of the map and empties the branch in every explorer.
void DeleteAllItemHolders(CUIAdvBrowseable* branch);
// Registers the branch, the explorer notifications and the selection tool's links.
void InstallItemHoldersPage();
