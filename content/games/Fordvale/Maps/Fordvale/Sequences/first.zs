// Mira waits by the field with news from the ford. When the player sends Aldric to her (Aldric
// selected, a right click on her), he walks up and she tells him (the map's conversation Intro);
// the player's last answer is kept for the later scripts under "/Fordvale/IntroAnswer", and the
// note of the riders joins the player's notes.
Obj hero;
Obj villager;
str answer;

hero = Aldric.NearestObj(Point(0, 0));
villager = Mira.NearestObj(Point(0, 0));
if (!hero.IsValid || !villager.IsValid) return;
if (!WaitConvRequest(hero, villager, -1)) return;
answer = RunConv("Intro");
EnvWriteString("/Fordvale/IntroAnswer", answer);
GiveNote("riders");
