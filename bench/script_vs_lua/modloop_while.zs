// int OUT
int i; int s;
while (i < 10000000) { s = (s + i) % 1000003; i += 1; }
return s;
