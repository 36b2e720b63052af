// void, Obj this
// Mends the building a tenth of its health a second until it stands whole again.
while (this.health < this.maxhealth) {
  this.Heal(this.maxhealth / 10 + 1);
  Sleep(1000);
}
