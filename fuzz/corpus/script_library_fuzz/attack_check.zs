// bool, Obj this, Obj other
true
