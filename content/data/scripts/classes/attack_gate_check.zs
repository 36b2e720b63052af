// bool, Obj this, Obj other
// A gate is stormed only when another side holds it.
return this.IsEnemy(other);
