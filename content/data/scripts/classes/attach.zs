// void, Obj this, Obj target
// Joining a hero: the unit walks up to the hero and joins its army, leaving the hero it followed
// before. It gives up when the target is no hero or is gone, or after sixty tries (a full army
// takes nobody in).
Unit u;
Hero h;
int tries;
u = this.AsUnit();
h = target.AsHero();
if (!h.IsValid) return;
tries = 0;
while (h.IsValid && tries < 60) {
  if (u.AttachTo(h)) return;
  u.Goto(target, 96, 500, false, 20000);
  tries = tries + 1;
}
