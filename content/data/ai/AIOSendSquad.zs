// void, SquadList l, GAIKA g
// A send-squad order: the squads of the list march on the GAIKA. An enemy soldier standing there
// is attacked; otherwise an enemy town there with a gate is besieged at its best gate, and any
// other settlement there that is not theirs is walked to. Once there, without orders, each
// soldier fights the best enemy in sight.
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
me = AIGetPlayer();
enemy = 3 - me;
found = false;
attack = false;
siege = false;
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
l.Rewind;
if (!l.EOL) {
  sq = l.Cur;
  pt = sq.pos;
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
for (l.Rewind; !l.EOL; l.Next) {
  sq = l.Cur;
  if (siege) {
    sq.Siege(gate, 2, SS_MARCH, SS_MARCH);
    Write("AI " + me + ": squad " + sq.No + " besieges a gate in GAIKA " + g.ID + "\n");
  } else if (attack) {
    sq.SetCmd(SS_MARCH, 0, 0, "attack", target);
    Write("AI " + me + ": squad " + sq.No + " attacks in GAIKA " + g.ID + "\n");
  } else if (found) {
    sq.SetCmd(SS_MARCH, 0, 0, "walk", pt);
    Write("AI " + me + ": squad " + sq.No + " marches on GAIKA " + g.ID + "\n");
  } else {
    Write("AI " + me + ": squad " + sq.No + " finds nothing in GAIKA " + g.ID + "\n");
  }
}
