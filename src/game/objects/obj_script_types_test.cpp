#include "game/objects/obj_natives.h"
#include "game/objects/obj_script_test_util.h"

namespace objscript {

// The natives of the object modules in registration order, from the first after the built-ins.
// Compiled code and saved games call natives by index: this list only ever grows at its end.
const char* const kGoldenNatives[] = {
    // The map's module.
    "point GetMapSize()",
    "void _RandomTerrain2(str)",
    // The object types.
    "void =(Obj*, Obj)",
    "void =(Item*, Item)",
    "bool ==(Obj, Obj)",
    "bool !=(Obj, Obj)",
    "Obj -> bool",
    "void Obj::Clear(Obj*)",
    "Unit Obj::AsUnit(Obj)",
    "Building Obj::AsBuilding(Obj)",
    "Hero Obj::AsHero(Obj)",
    "Druid Obj::AsDruid(Obj)",
    "Ghost Obj::AsGhost(Obj)",
    "Tower Obj::AsTower(Obj)",
    "Wagon Obj::AsWagon(Obj)",
    "Catapult Obj::AsCatapult(Obj)",
    "ItemHolder Obj::AsItemHolder(Obj)",
    "Barrack Obj::AsBarrack(Obj)",
    "Sacrifice Obj::AsSacrifice(Obj)",
    "Ship Obj::AsShip(Obj)",
    "Flying Obj::AsFlying(Obj)",
    "int Obj::defense_slash(Obj)",
    "int Obj::defense_pierce(Obj)",
    "int Obj::health(Obj)",
    "int Obj::maxhealth(Obj)",
    "int Obj::sight(Obj)",
    "point Obj::pos(Obj)",
    "point Obj::posRH(Obj)",
    "int Obj::minattack(Obj)",
    "int Obj::maxattack(Obj)",
    "int Obj::damage_type(Obj)",
    "int Obj::range(Obj)",
    "int Obj::min_range(Obj)",
    "int Obj::radius(Obj)",
    "str Obj::name(Obj)",
    "bool Obj::IsHeirOf(Obj, str)",
    "void Obj::SetSight(Obj, int)",
    "int Obj::CmdCount(Obj)",
    "void Obj::ClearCommands(Obj)",
    "void Obj::KillCommand(Obj)",
    "void Obj::AddCommand(Obj, bool, str)",
    "void Obj::AddCommand(Obj, bool, str, point)",
    "void Obj::AddCommand(Obj, bool, str, Obj)",
    "void Obj::SetCommand(Obj, str)",
    "void Obj::SetCommand(Obj, str, point)",
    "void Obj::SetCommand(Obj, str, Obj)",
    "void Obj::ExecDefaultCmd(Obj, point, Obj, bool, bool)",
    "void Obj::ExecCmd(Obj, str, point, Obj, bool)",
    "void Obj::CmdDisable(Obj, str)",
    "void Obj::CmdEnable(Obj, str)",
    "bool Obj::IsValid(Obj)",
    "bool Item::IsValid(Item)",
    "int Obj::DistTo(Obj, point)",
    "int Obj::DistTo(Obj, Obj)",
    "bool Obj::IsEnemy(Obj, Obj)",
    "bool Obj::IsAlive(Obj)",
    "bool Obj::IsDead(Obj)",
    "bool Obj::IsValidTarget(Obj, Obj)",
    "bool Obj::IsValidCaptureTarget(Obj, Obj)",
    "void Obj::SetVisible(Obj, bool)",
    "bool Obj::IsVisible(Obj)",
    "void Obj::SetMessengerStatus(Obj, bool)",
    "bool Obj::CanSee(Obj, Obj)",
    "bool Obj::CanAttack(Obj, Obj)",
    "void Obj::Erase(Obj)",
    "int Obj::player(Obj)",
    "void Obj::SetPlayer(Obj, int)",
    "bool Obj::Damage(Obj, int)",
    "void Obj::Heal(Obj, int)",
    "void Obj::SetPos(Obj, point)",
    "void Obj::SetPosSimple(Obj, point)",
    "void Obj::SetBlind(Obj, bool)",
    "void Obj::Face(Obj, point)",
    "point Obj::GetDir(Obj)",
    "void Obj::Progress(Obj, int)",
    "void Obj::Progress(Obj)",
    "int Obj::cmddelay(Obj)",
    "bool Obj::IsInGroup(Obj, str)",
    "void Obj::AddToGroup(Obj, str)",
    "void Obj::RemoveFromGroup(Obj, str)",
    "void Obj::RemoveFromAllGroups(Obj)",
    "void Obj::SetName(Obj, str)",
    "void Obj::Select(Obj, int)",
    "void Obj::Deselect(Obj, int)",
    "void Obj::Deselect(Obj)",
    "void ClearSelection(int)",
    "void Obj::PlayAnim(Obj, int, point)",
    "int Obj::GetAnimTime(Obj, int)",
    "void Obj::StartAnim(Obj, int, point)",
    "void Obj::StartDelayedAnim(Obj, int, point, int)",
    "int Obj::TimeToActionMoment(Obj)",
    "int Obj::TimeToAnimFinish(Obj)",
    "int Obj::GetAnim(Obj)",
    "bool Obj::AddItem(Obj, str)",
    "bool Obj::GiveItem(Obj, Item, Obj)",
    "bool Obj::OpenItemHolder(Obj, ItemHolder)",
    "bool Obj::PutItem(Obj, Item, ItemHolder)",
    "bool Obj::DropItem(Obj, Item, point)",
    "Item Obj::FindItem(Obj, str)",
    "void Obj::RemoveItem(Obj, str)",
    "bool Obj::ExchangeItem(Obj, Item, str)",
    "int Obj::item_count(Obj)",
    "int Obj::max_items(Obj)",
    "point Obj::ClipDestToMap(Obj, point)",
    "void Obj::pr(Obj, str)",
    "void Obj::pr(Obj, int)",
    "void Obj::pr(Obj, Obj)",
    "bool Obj::GetDebug(Obj)",
    "void Obj::SetDebug(Obj, bool)",
    "str Obj::class(Obj)",
    "str Obj::command(Obj)",
    "str cmdparam()",
    "str rollover()",
    "ObjList _GetSelection()",
    "void ClearDebug()",
    "Obj Place(str, point, int)",
    "Obj PlaceInHolder(str, str, int)",
    "Obj _PlaceEx(str, int, int, int)",
    "void _PlaceBlockEx(str, int, int, int, int, int, int, int)",
    "void _PlaceBlockEx(str, int, int, int, int, int, int, int, str)",
    "void _Summon(str, int, int, int)",
    "bool Obj::IsWaterUnit(Obj)",
    "void Obj::SetCmdEnable(Obj, bool)",
    "bool Obj::GetCmdEnable(Obj)",
    "void Obj::AddToStoreBin(Obj)",
    "void Obj::RemoveFromStoreBin(Obj)",
    "bool Obj::IsInState(Obj)",
    // Module 7: units (the fighting natives, then the movement natives).
    "bool Unit::TrainAttack(Unit, Obj)",
    "Obj Unit::BestTrainingTarget(Unit)",
    "void Unit::StartTraining(Unit)",
    "void Unit::StopTraining(Unit)",
    "bool Unit::IsTraining(Unit)",
    "bool Unit::Attack(Unit, Obj)",
    "bool Unit::AttackEveryone(Unit, Obj)",
    "int Unit::TimeWithoutAttack(Unit)",
    "Obj Unit::BestTargetInSquadSight(Unit)",
    "Obj Unit::BestTargetInSquadSight(Unit, str)",
    "Obj Unit::BestTargetForPos(Unit)",
    "Obj Unit::BestTargetInRange(Unit, point, int)",
    "bool Unit::EnemiesInSight(Unit)",
    "bool Unit::InRange(Unit, Obj)",
    "void Unit::Idle(Unit, int)",
    "void Unit::Taunt(Unit, int)",
    "bool Unit::IsRanged(Unit)",
    "int max_train_1_level()",
    "bool Unit::Goto(Unit, point, int, int, bool, int)",
    "bool Unit::GotoEnter(Unit, point, int, int, bool, int)",
    "bool Unit::Goto(Unit, Obj, int, int, bool, int)",
    "bool Unit::GotoAttack(Unit, Obj, int, bool, int)",
    "bool Unit::Stop(Unit, int)",
    "bool Unit::HasPath(Unit)",
    "point Unit::dest(Unit)",
    "int Unit::TimeWithoutWalking(Unit)",
    "bool Unit::InHolder(Unit)",
    "Settlement Unit::GetHolderSett(Unit)",
    "bool Unit::InShip(Unit)",
    "Ship Unit::GetShip(Unit)",
    "void Unit::FormAcceptMove(Unit)",
    "void Unit::FormKeepMoving(Unit, int)",
    "int Unit::PathTo(Unit, point, int, int)",
    "int Unit::PathTo(Unit, Obj, int, int)",
    "bool Unit::_OnImpassable(Unit)",
    "point Unit::GetUnexploredPoint(Unit, int)",
    "int Unit::PathLeft(Unit)",
    "Ship Unit::GetShipToBoard(Unit)",
    "bool Unit::SameHolderAs(Unit, Unit)",
    "void Unit::SetEntering(Unit, bool)",
    "bool Unit::GetEntering(Unit)",
    "void Unit::SetWalkAnim(Unit, int)",
    "void Unit::SetWalkAnim(Unit)",
    "void Unit::SetCarryWaterAnim(Unit)",
    "void Unit::SetCarryGoodsAnim(Unit)",
    "bool Unit::DoCarryNothing(Unit)",
    "point Unit::PathDestFound(Unit)",
    // Module 8: heroes.
    "void Hero::FormKeepMoving(Hero, int)",
    "void Hero::FormSetupAndMoveTo(Hero, point, int, int, bool)",
    "void Hero::FormSetupAndMoveTo(Hero, Obj, int, int, bool)",
    "int Hero::TimePastLastAttack(Hero)",
    "Obj Hero::LastAttacker(Hero)",
    "ObjList Hero::army(Hero)",
    "bool Hero::IsHeroArmyFull(Hero)",
    "int Hero::FormRadius(Hero)",
    "int Hero::FormPathLeft(Hero)",
    "bool Hero::HasArmy(Hero)",
    "void Hero::SetFormation(Hero, str)",
    "void Hero::DetachArmy(Hero)",
    "str GetRandomHeroClass(str, int)",
    "void Hero::CancelArmyBoard(Hero)",
    // Module 15: wagons.
    "int Wagon::amount(Wagon)",
    "int Wagon::restype(Wagon)",
    "void Wagon::SetFood(Wagon, int)",
    "void Wagon::SetGold(Wagon, int)",
    "void Wagon::LoadFood(Wagon, int)",
    "void Wagon::LoadGold(Wagon, int)",
    // Module 19: settlement transport.
    "Wagon Settlement::CreateMuleFood(Settlement, int)",
    "Wagon Settlement::CreateMuleGold(Settlement, int)",
    "Wagon Settlement::CreateBoatFood(Settlement, int)",
    "Wagon Settlement::CreateBoatGold(Settlement, int)",
    "Ship Settlement::CreateShip(Settlement)",
    "void Settlement::SendMule(Settlement)",
    "void Settlement::SendBoat(Settlement)",
    "void Settlement::StartSupplyFood(Settlement, Settlement)",
    "void Settlement::StopSupply(Settlement)",
    "void Settlement::UnloadWagon(Settlement, Wagon)",
    "Settlement Settlement::supplied(Settlement)",
    // Module 20: object lists.
    "void =(ObjList*, ObjList)",
    "int ObjList::count(ObjList)",
    "Obj [(ObjList, int)",
    "bool ObjList::Contains(ObjList, Obj)",
    "void ObjList::Add(ObjList, Obj)",
    "void ObjList::Remove(ObjList, Obj)",
    "void ObjList::ClearDead(ObjList)",
    "void ObjList::AddList(ObjList, ObjList)",
    "void ObjList::RemoveList(ObjList, ObjList)",
    "void ObjList::Clear(ObjList)",
    "void ObjList::AddToGroup(ObjList, str)",
    "void ObjList::RemoveFromGroup(ObjList, str)",
    "void ObjList::RemoveFromAllGroups(ObjList)",
    "void ObjList::KillCommand(ObjList)",
    "void ObjList::ClearCommands(ObjList)",
    "void ObjList::AddCommand(ObjList, bool, str)",
    "void ObjList::AddCommand(ObjList, bool, str, point)",
    "void ObjList::AddCommand(ObjList, bool, str, Obj)",
    "void ObjList::AddCommandOffset(ObjList, bool, str, point)",
    "void ObjList::ExecDefaultCmd(ObjList, point, Obj, bool, bool)",
    "void ObjList::ExecCmd(ObjList, str, point, Obj, bool)",
    "void ObjList::SetCommand(ObjList, str)",
    "void ObjList::SetCommand(ObjList, str, point)",
    "void ObjList::SetCommand(ObjList, str, Obj)",
    "void ObjList::SetCommandOffset(ObjList, str, point)",
    "ObjList ObjList::GetCanExecCmd(ObjList, str)",
    "ObjList ObjList::FilterClosest(ObjList, point, int)",
    "void ObjList::Face(ObjList, point)",
    "void ObjList::SetFood(ObjList, int)",
    "void ObjList::SetPlayer(ObjList, int)",
    "int ObjList::InHolder(ObjList, str)",
    "void ObjList::AddToHolder(ObjList, str)",
    "void ObjList::SetVisible(ObjList, bool)",
    // Module 33: unit bonuses.
    "void Unit::AddBonus(Unit, int, int, int, int, int)",
    "void Unit::RemoveBonus(Unit, int, int, int, int, int)",
    // Module 42: the smart path finder's build in slices.
    "void SPFDone()",
    "bool SPFFindAreas_Quant()",
    "void SPFInitData()",
    "void SPFInitDirectionData()",
    "void SPFInitPointToAreaData()",
    "void SPFInitConnectData()",
    "bool SPFCalcConnectHighRes_Quant()",
    "void SPFIncreaseConnect()",
    "bool SPFIncreaseConnect_Quant()",
};

TEST_F(ObjScriptTest, NativeIndicesAreFrozen) {
    const CScriptEngine& e = GetScriptEngine();
    const uint32_t n = sizeof kGoldenNatives / sizeof kGoldenNatives[0];
    ASSERT_GE(e.NativeCount(), n);
    const uint32_t first = e.NativeCount() - n;
    EXPECT_EQ(e.Names()->NativeName(first - 1), "void DumpCode(int)");  // the last built-in
    for (uint32_t i = 0; i < n; ++i) {
        EXPECT_EQ(e.Names()->NativeName(first + i), kGoldenNatives[i]) << "slot " << first + i;
        EXPECT_NE(e.Native(first + i), nullptr) << kGoldenNatives[i];
    }
}

TEST_F(ObjScriptTest, TypeIdsSizesAndBasesAreFrozen) {
    struct Row {
        uint32_t id;
        const char* name;
        uint16_t size;
        uint32_t base;
    };
    const Row rows[] = {
        {20, "Obj", 6, 0},          {21, "Unit", 6, 20},      {22, "Building", 6, 20},  {23, "ObjList", 14, 0},
        {24, "Hero", 6, 21},        {25, "Tower", 6, 22},     {26, "Wagon", 6, 21},     {27, "Settlement", 6, 0},
        {28, "ItemHolder", 6, 20},  {30, "Item", 6, 0},       {32, "Query", 10, 0},     {33, "Barrack", 6, 22},
        {34, "NamedObj", 10, 32},   {35, "Druid", 6, 21},     {37, "Ghost", 6, 21},     {38, "Catapult", 6, 22},
        {39, "Sacrifice", 6, 20},   {44, "Teleport", 6, 22},  {45, "Ship", 6, 21},      {46, "Flying", 6, 21},
    };
    const CScriptEngine& e = GetScriptEngine();
    for (const Row& r : rows) {
        const ScriptTypeRecord* t = e.Type(r.id);
        ASSERT_NE(t, nullptr) << r.name;
        EXPECT_STREQ(t->name, r.name);
        EXPECT_EQ(t->size, r.size) << r.name;
        EXPECT_EQ(t->baseType, r.base) << r.name;
    }
    // Gate (43) belongs to the settlement functions.
    EXPECT_EQ(e.Type(43), nullptr);
}

TEST_F(ObjScriptTest, LocalNativesAreMarked) {
    const CScriptEngine& e = GetScriptEngine();
    for (const ScriptFunctionRecord& r : e.Functions()) {
        const std::string name = r.name;
        const bool local = name == "Obj::Select" || name == "Obj::Deselect" || name == "ClearSelection" ||
                           name == "_GetSelection" || name == "_Summon" || name == "cmdparam" || name == "rollover";
        EXPECT_EQ(e.IsLocalNative(r.nativeIndex), local) << name;
    }
}

}  // namespace objscript
