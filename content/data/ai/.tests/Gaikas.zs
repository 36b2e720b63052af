// void
// What computer player sees of the map: run with "zrdev ai run --player N data/ai/.tests/Gaikas.zs".
// The GAIKA count, its first view, the strength in each GAIKA, the routes between its land
// areas and the ships on the water areas.
int p;
int n;
int g;
int lsa;
int top;
int a;
int b;
p = AIGetPlayer();
n = GAIKACount();
Write("GAIKACount " + n + "\n");
Write("LAIKA(" + p + ", 1) " + LAIKA(p, 1).ID + "\n");
top = 0;
g = 1;
while (g < n) {
  lsa = GAIKA::LSA(GetGAIKA(g));
  if (lsa > top) top = lsa;
  Write("GAIKA::Eval " + g + " lsa " + lsa + " own " + GAIKA::Eval(GetGAIKA(g), 0xFFFF, p) + " enemy " + GAIKA::Eval(GetGAIKA(g), 0xFFFF, p, 4) + "\n");
  g += 1;
}
a = 1;
while (a <= top) {
  if (!IsWaterLsa(a)) {
    b = 1;
    while (b <= top) {
      if (!IsWaterLsa(b)) Write("CheckLsaPath " + a + " " + b + " " + CheckLsaPath(a, b, p) + "\n");
      b += 1;
    }
  }
  a += 1;
}
// After the routes: a route that found no usable ship has raised the need on its water.
a = 1;
while (a <= top) {
  if (IsWaterLsa(a)) Write("Ships " + p + " lsa " + a + " " + Ships(p, a) + " need " + ShipNeeds(p, a) + "\n");
  a += 1;
}
