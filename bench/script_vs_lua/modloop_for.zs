// int OUT
int i; int s;
for (i = 0; i < 10000000; i += 1) s = (s + i) % 1000003;
return s;
