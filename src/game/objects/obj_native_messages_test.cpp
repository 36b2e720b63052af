// The texts natives report for the script errors they recover from. The game discards them; the
// texts are still fixed, because script authors look them up and tools may show them.
#include "game/objects/obj_natives.h"
#include "game/objects/obj_script_test_util.h"

namespace objscript {

// One script and the exact reports it must cause, in order. A text repeated in the vector means
// the script causes it twice, as with SetPlayer(0) and SetPlayer(17).
struct MessageCase {
    const char* text;
    std::vector<std::string> messages;
};

// In the scripts a is a living object, b the dead one and l the list. Bad values sit just outside
// the allowed range, such as players 0 and 17 for 1 to 16, and after l.Add(a) index 1 is already
// out of range because indexes start at 0.
TEST_F(ObjScriptTest, ObjListNativesReportTheirErrors) {
    CZRScriptObj* a = Spawn({100, 100});
    CZRScriptObj* dead = Spawn({200, 100});
    // Zero health makes b dead while its handle still resolves: as the target of SetCommand it
    // passes the parameter check, and as a list entry it is skipped as a dead unit.
    dead->health = 0;
    const MessageCase cases[] = {
        {"l.Add(a); return l[1].IsValid();", {"ObjList::[] : index [1] out of range"}},
        {"return l[-1].IsValid();", {"ObjList::[] : index [-1] out of range"}},
        {"l.Remove(a); return 0;", {"ObjList::Remove: this element does not exist in the list!"}},
        {"l.Add(a); l.RemoveFromGroup('nosuch'); return 0;",
         {"Could not find group named 'nosuch' in function 'ObjList::RemoveFromGroup'. Check the spelling."}},
        {"l.SetPlayer(0); l.SetPlayer(17); return 0;",
         {"ObjList::SetPlayer: the parameter should be between 1 and 16 !",
          "ObjList::SetPlayer: the parameter should be between 1 and 16 !"}},
        {"Obj o; l.Add(a); l.AddCommand(true, 'walk', o); return 0;",
         {"Parameter #3 in function 'ObjList::AddCommand' is uninitialized or invalid object."}},
        {"Obj o; l.Add(a); l.SetCommand('walk', o); return 0;",
         {"Parameter #2 in function 'ObjList::SetCommand' is uninitialized or invalid object."}},
        // An object whose class has no such method: one report per object.
        {"l.Add(a); l.AddCommand(false, 'fly'); return 0;", {"ObjList::AddCommandVoid - Command fly not found"}},
        {"l.Add(a); l.AddCommand(false, 'fly', Point(1, 2)); return 0;",
         {"ObjList::AddCommandPoint - Command fly not found"}},
        {"l.Add(a); l.AddCommandOffset(false, 'fly', Point(1, 2)); return 0;",
         {"ObjList::AddCommandPointOffset - Command fly not found"}},
        {"l.Add(a); l.SetCommand('fly', b); return 0;", {"ObjList::SetCommandObject - Command fly not found"}},
        // Dead entries are skipped and reported once after the loop.
        {"l.Add(b); l.Add(b); l.KillCommand(); l.ClearCommands(); return 0;",
         {"ObjList::KillCommand dead units in obj list", "ObjList::ClearCommands dead units in obj list"}},
        {"l.Add(b); l.AddCommand(true, 'walk'); l.SetCommand('walk', Point(1, 1)); return 0;",
         {"ObjList::AddCommandVoid dead units in obj list", "ObjList::SetCommandPoint dead units in obj list"}},
    };
    for (const MessageCase& c : cases) {
        // A new list for each case keeps the entries one script adds out of the next; a and dead
        // are shared by all cases.
        HeldList l;
        Run(c.text, a, dead, l.list);
        // Compares the whole vector, so an extra, missing or reordered report fails the case; the
        // script text tells which case it was.
        EXPECT_EQ(g_Errors, c.messages) << "script: " << c.text;
    }
}

// Parameter numbers leave out the object before the dot: in a.DistTo(o) the uninitialized o is #1.
// The sight limits are tried at 99 and 1025, one step outside 100 to 1024. The AddCommand and
// SetCommand texts end in a newline, which is part of the comparison.
TEST_F(ObjScriptTest, ObjNativesReportTheirErrors) {
    CZRScriptObj* a = Spawn({100, 100}, 1, 100);
    const MessageCase cases[] = {
        {"Obj o; o.Erase(); return 0;", {"The function 'Obj::Erase' called for an uninitialized or invalid object."}},
        {"Obj o; return a.DistTo(o);", {"Parameter #1 in function 'Obj::DistTo' is uninitialized or invalid object."}},
        {"Obj o; return a.AsUnit().CanAttack(o);",
         {"Parameter #1 in function 'Unit::CanAttack' is uninitialized or invalid object."}},
        {"a.SetSight(99); a.SetSight(1025); return 0;",
         {"Obj::SetSight: Sight must no smaller than 100", "Obj::SetSight: Sight must no greater than 1024"}},
        {"a.SetPlayer(0); return 0;",
         {"Invalid player for function 'Obj::SetPlayer'. The value should be between 1 and 16!"}},
        {"a.Damage(-5); a.Heal(-5); return 0;",
         {"Negative damage in function 'Obj::Damage'", "Negative heal in function 'Obj::Heal'"}},
        {"a.AddCommand(true, 'fly'); a.SetCommand('fly'); return 0;",
         {"AddCommand: This object does not have a 'fly' command! Command not added.\n",
          "SetCommand: This object does not have a 'fly' command! Command not added.\n"}},
        {"return a.TimeToAnimFinish() + a.TimeToActionMoment();",
         {"Function called with no animation playing", "Function called with no animation playing"}},
        {"Place('NoSuchClass', Point(100, 100), 1); return 0;",
         {"Could not find class named 'NoSuchClass' in function 'Place'. Check the spelling."}},
    };
    for (const MessageCase& c : cases) {
        // The same a serves each case, so a script added here must leave it alive and without a
        // playing animation for the cases after it.
        Run(c.text, a);
        EXPECT_EQ(g_Errors, c.messages) << "script: " << c.text;
    }
}

}  // namespace objscript
