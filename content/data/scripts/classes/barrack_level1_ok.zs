// bool, ObjList objs, str OUT reasonText
// The drill yard is built once, on barracks still at level 0.
Building b;
b = objs[0];
if (EnvReadInt(b, "Level") != 0) {
  reasonText = "The drill yard stands already.";
  return false;
}
return true;
