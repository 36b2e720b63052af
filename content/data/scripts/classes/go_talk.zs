// void, Obj this, Obj target
// Going to talk: the unit walks up to the one it was sent to and tells the waiting conversation
// that they have met. EndConvSetup ends this command once the conversation has taken the meeting
// (at once when nothing waits for it). After two minutes on the way the unit gives up.
Unit u;
int looks;
u = this.AsUnit();
looks = 0;
while (target.IsValid && !u.Goto(target, 96, 500, false, 20000) && looks < 240) looks = looks + 1;
if (!target.IsValid || looks >= 240) return;
EndConvSetup(this, target);
