// str OUT
str s = "a"; int i; for (i = 0; i < 3; i += 1) { str t = "b"; s = s + t + i; if (i == 1) continue; } return s;