// bool, ObjList objs, str OUT reasonText
// The armoury needs the drill yard, and is built once.
Building b;
b = objs[0];
if (EnvReadInt(b, "Level") != 1) {
  reasonText = "The armoury needs the drill yard first.";
  return false;
}
return true;
