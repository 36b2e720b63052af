// The flare: for a moment its carrier sees as far as the place it was fired at, which explores
// the land on the way and around it.
int old;
old = owner.sight;
owner.SetSight(old + Dist(owner.pos, target));
Sleep(2000);
if (owner.IsValid) owner.SetSight(old);
ItemUsed(1);
