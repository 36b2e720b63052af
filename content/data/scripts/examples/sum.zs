// int, int i1, int i2
// IRun hands a script its numbers as i1, i2, ... and takes back what it returns:
//   IRun("data/scripts/examples/sum.zs", 20, 22) gives 42.
return i1 + i2;
