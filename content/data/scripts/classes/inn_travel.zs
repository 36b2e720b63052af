// void, Obj this
// The inn's travel command: the map of the lands, to choose the inn to travel to.
Building b;
b = this;
b.PopTransportationUI();
