// void, int player, str param
// Survival: a side that loses all of its town halls loses; a side that still holds one when the
// time limit is up wins. param is the limit in minutes, "20", "40" or "60" (the option list
// "Survival" of the game constants); anything else counts as 20.
Query halls;
int left;
left = 20;
if (StrCmp(param, "40") == 0) left = 40;
if (StrCmp(param, "60") == 0) left = 60;
left = left * 60000;
halls = ClassPlayerObjs("BaseTownhall", player);
if (halls.IsEmpty) return;
for (;;) {
  Sleep(3333);
  left = left - 3333;
  if (halls.IsEmpty) {
    EndGame(player, true, "Your town halls are lost.");
    return;
  }
  if (left <= 0) {
    EndGame(player, false, "You held out.");
    return;
  }
}
