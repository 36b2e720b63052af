// void, SquadList l, GAIKA g
// A send-squad order: the squads of the list march on the GAIKA. An enemy soldier standing there
// near the first squad is attacked; otherwise an enemy town there with a gate is besieged at its
// best gate, and any other settlement there that is not theirs is captured at its central
// building (against an enemy's town hall the first squad builds a catapult first). Once there,
// without orders, each soldier fights the best enemy in sight.
int me;
int enemy;
int i;
bool found;
Query q;
ObjList foes;
Obj foe;
Obj target;
Obj site;
Obj gate;
bool siege;
bool attack;
Squad sq;
Settlement set;
point pt;
point spot;
int d;
bool batter;
Query cats;
ObjList cl;
Obj own;
Catapult cat;
me = AIGetPlayer();
// Players pair off against each other: 1 and 2, 3 and 4, and so on.
if (me % 2 == 1) enemy = me + 1; else enemy = me - 1;
found = false;
attack = false;
siege = false;
l.Rewind;
if (!l.EOL) {
  sq = l.Cur;
  pt = sq.pos;
}
q = ClassPlayerObjs("Military", enemy);
if (!q.IsEmpty) {
  foes = q.GetObjList;
  for (i = 0; i < foes.count && !found; i += 1) {
    foe = foes[i];
    if (foe.IsAlive && foe.pos.x >= 0 && foe.AsUnit().GetSquad.GAIKAIn == g && foe.DistTo(pt) < 600) {
      target = foe;
      found = true;
      attack = true;
    }
  }
}
if (!found) {
  for (i = 0; i < MaxSetIdx() && !found; i += 1) {
    set = IdxToSet(i);
    if (set.GetGaika == g && set.IsEnemy(me) && set.NumGates > set.NumGatesBroken) {
      gate = set.BestGate(pt);
      if (gate.IsValid) {
        siege = true;
        found = true;
      }
    }
    if (!found && set.GetGaika == g && !set.IsOwn(me)) {
      site = set.FindBuilding("BaseTownhall");
      if (!site.IsValid) site = set.FindBuilding("BaseVillage");
      if (!site.IsValid) site = set.FindBuilding("Outpost");
      if (!site.IsValid) site = set.FindBuilding("BaseShipyard");
      if (site.IsValid) {
        pt = site.pos;
        found = true;
      }
    }
  }
}
// An enemy town's hall stands up to swords: unless a catapult of the player's already aims at
// it, the first squad builds one within throwing range of it and the others go on.
batter = false;
if (found && !siege && !attack && set.IsEnemy(me)) {
  batter = true;
  cats = ClassPlayerObjs("Catapult", me);
  if (!cats.IsEmpty) {
    cl = cats.GetObjList;
    for (i = 0; i < cl.count; i += 1) {
      own = cl[i];
      if (own.AsCatapult().GetCurrentTarget == site) batter = false;
    }
  }
}
for (l.Rewind; !l.EOL; l.Next) {
  sq = l.Cur;
  if (batter) {
    batter = false;
    // A spot of the town's gates, or else one on the way in, within throwing range of the hall.
    spot = set.FindCatapultSpot(sq.pos);
    d = site.DistTo(sq.pos);
    if ((spot.x < 0 || spot.y < 0) && d > 0) {
      if (d > 500) spot = Point(site.pos.x + (sq.pos.x - site.pos.x) * 480 / d, site.pos.y + (sq.pos.y - site.pos.y) * 480 / d);
      else spot = sq.pos;
    }
    if (spot.x >= 0 && spot.y >= 0) {
      cat = PlaceCatapult(spot.x, spot.y, me);
      if (cat.IsValid) {
        cat.SetTarget(site);
        sq.SetCmd(SS_MARCH, 0, 0, "build_catapult", cat);
        Write("AI " + me + ": squad " + sq.No + " builds a catapult against GAIKA " + g.ID + "\n");
        continue;
      }
    }
  }
  if (siege) {
    sq.Siege(gate, 2, SS_MARCH, SS_MARCH);
    Write("AI " + me + ": squad " + sq.No + " besieges a gate in GAIKA " + g.ID + "\n");
  } else if (attack) {
    sq.SetCmd(SS_MARCH, 0, 0, "attack", target);
    Write("AI " + me + ": squad " + sq.No + " attacks in GAIKA " + g.ID + "\n");
  } else if (found) {
    sq.SetCmd(SS_MARCH, 0, 0, "capture", site);
    Write("AI " + me + ": squad " + sq.No + " marches on GAIKA " + g.ID + " to capture it\n");
  } else {
    Write("AI " + me + ": squad " + sq.No + " finds nothing in GAIKA " + g.ID + "\n");
  }
}
