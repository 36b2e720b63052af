// void, point* pt
while (1) { str s = "ab"; if (StrLen(s) == 2) break; } pt.x = 3;