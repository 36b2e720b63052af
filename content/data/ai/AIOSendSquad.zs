// void, SquadList l, GAIKA g
// A send-squad order: the squads of the list march on the GAIKA. An enemy soldier standing there
// is attacked; otherwise they walk to the central building of a settlement there that is not
// theirs. Once there, without orders, each soldier fights the best enemy in sight.
int me;
int enemy;
int i;
bool found;
Query q;
ObjList foes;
Obj foe;
Obj target;
Obj site;
bool attack;
Squad sq;
Settlement set;
point pt;
me = AIGetPlayer();
enemy = 3 - me;
found = false;
attack = false;
q = ClassPlayerObjs("Military", enemy);
if (!q.IsEmpty) {
  foes = q.GetObjList;
  for (i = 0; i < foes.count && !found; i += 1) {
    foe = foes[i];
    if (foe.IsAlive && foe.AsUnit().GetSquad.GAIKAIn == g) {
      target = foe;
      found = true;
      attack = true;
    }
  }
}
if (!found) {
  for (i = 0; i < MaxSetIdx() && !found; i += 1) {
    set = IdxToSet(i);
    if (set.GetGaika == g && !set.IsOwn(me)) {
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
for (l.Rewind; !l.EOL; l.Next) {
  sq = l.Cur;
  if (attack) {
    sq.SetCmd(SS_MARCH, 0, 0, "attack", target);
    Write("AI " + me + ": squad " + sq.No + " attacks in GAIKA " + g.ID + "\n");
  } else if (found) {
    sq.SetCmd(SS_MARCH, 0, 0, "walk", pt);
    Write("AI " + me + ": squad " + sq.No + " marches on GAIKA " + g.ID + "\n");
  } else {
    Write("AI " + me + ": squad " + sq.No + " finds nothing in GAIKA " + g.ID + "\n");
  }
}
