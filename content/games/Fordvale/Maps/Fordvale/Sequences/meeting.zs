// Mira waits by the field with news from the ford. When the player brings Aldric to her, she
// tells him (the map's conversation Intro); the player's last answer is kept for the later
// scripts under "/Fordvale/IntroAnswer".
Obj hero;
Obj villager;
str answer;
int met;

hero = Aldric.NearestObj(Point(0, 0));
villager = Mira.NearestObj(Point(0, 0));
met = 0;
while (met == 0) {
  Sleep(500);
  if (!hero.IsValid || !villager.IsValid) return;
  if (Dist(hero.pos, villager.pos) < 150) met = 1;
}
answer = RunConv("Intro");
EnvWriteString("/Fordvale/IntroAnswer", answer);
