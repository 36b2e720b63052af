// int OUT
int n; int d; int count; bool prime;
for (n = 2; n < 300000; n += 1) {
  prime = true;
  for (d = 2; d * d <= n; d += 1) { if (n % d == 0) { prime = false; break; } }
  if (prime) count += 1;
}
return count;
