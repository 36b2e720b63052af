// bool, Obj this, Obj other
// A fight is picked only against another side's unit or building that this one can harm.
return this.IsEnemy(other) && this.IsValidTarget(other);
