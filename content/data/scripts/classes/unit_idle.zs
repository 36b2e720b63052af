// void, Obj this
// A unit without orders looks about now and then.
int glances = 0;
while (glances < 4) {
  glances = glances + 1;
}
