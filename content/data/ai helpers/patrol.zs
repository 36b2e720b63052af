// void, str band, str x1, str y1, str x2, str y2
// A patrol: the group named `band` walks to the first point, then to the second, turning every
// twenty seconds of game time, until none of the group is left.
Query q;
int leg;
q = Group(band);
leg = 0;
while (!q.IsEmpty) {
  if (leg == 0) q.SetCommand("walk", Point(Str2Int(x1), Str2Int(y1)));
  else q.SetCommand("walk", Point(Str2Int(x2), Str2Int(y2)));
  leg = 1 - leg;
  Sleep(20000);
}
