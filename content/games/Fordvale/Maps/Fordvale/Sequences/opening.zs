// The opening of Fordvale. Redcliff's guard wades the ford and falls on Greenholm, whose guard
// stands and fights; meanwhile Greenholm's archer goes up the hill and takes the village of
// Hilltop as soon as nobody defends it. The groups RedGuard and GreenGuard come from the map.
// Greenholm is told of the ford in its notes; its hero carries a healing potion and leads his
// escort (the group Escort of the map) from the start. The view centres on Greenholm's square
// (where a 1024 x 768 window's first picture already looks), and player 1's status line states
// the goal.
Settlement village;
Building centre;
Obj taker;
Unit archer;
int waited;
Obj hero;
int i;

GiveNote("ford");
hero = ClassPlayerObjs("Hero", 1).NearestObj(Point(300, 250));
if (hero.IsValid) {
  hero.AddItem("potion");
  for (i = 0; i < Group("Escort").count; i = i + 1)
    Group("Escort").GetObjList()[i].AsUnit().AttachTo(hero.AsHero());
}

View(Point(511, 575), false);
SetWinLoseStatus(1, Translate("goal_fordvale"), false);
RedGuard.SetCommand("walk", Point(1024, 990));
Sleep(12000);
RedGuard.SetCommand("walk", Point(640, 600));

village = GetSettlement("Hilltop");
centre = village.GetCentralBuilding();
taker = ClassPlayerObjs("Archer", 1).NearestObj(centre.pos);
if (!taker.IsValid) return;
archer = taker.AsUnit();
archer.SetCommand("walk", Point(600, 1420));
waited = 0;
while (waited < 240) {
  Sleep(1000);
  waited = waited + 1;
  if (!archer.IsValid) return;
  if (Dist(archer.pos, centre.pos) < 400 && village.CanBeCaptured(archer)) {
    village.SetPlayer(archer.player);
    return;
  }
}
