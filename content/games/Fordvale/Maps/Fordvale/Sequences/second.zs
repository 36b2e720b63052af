// After the talk Mira gives Aldric a healing potion for the fight at the ford.
Obj hero;

hero = Aldric.NearestObj(Point(0, 0));
if (hero.IsValid) hero.AddItem("potion");
