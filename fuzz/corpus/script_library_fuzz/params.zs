// int OUT, int a, str b
return a + b.Len();
