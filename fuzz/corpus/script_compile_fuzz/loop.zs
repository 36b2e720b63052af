// int OUT
{
  int i; int s;
  for (i = 0; i < 5; i += 1) { s += i; Write(i); Sleep(100); }
  return s;
}
