// bool, Obj this, Obj other
// A settlement is taken at its central building, and only one that another side holds.
Building hall;
Settlement town;
hall = other.AsBuilding();
if (!hall.IsValid) return false;
town = hall.settlement;
if (!town.IsValid) return false;
return town.player != this.player && town.GetCentralBuilding() == hall;
