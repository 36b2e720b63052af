// int OUT
int n; int d; int count; bool prime;
n = 2;
while (n < 300000) {
  prime = true;
  d = 2;
  while (d * d <= n) { if (n % d == 0) { prime = false; break; } d += 1; }
  if (prime) count += 1;
  n += 1;
}
return count;
