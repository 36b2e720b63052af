// bool, ObjList objs, str OUT reasonText
// The veterans' hall needs the armoury, and is built once.
Building b;
b = objs[0];
if (EnvReadInt(b, "Level") != 2) {
  reasonText = "The veterans' hall needs the armoury first.";
  return false;
}
return true;
