#include "game/queries/group_query.h"

#include "game/queries/name_registry.h"
#include "game/queries/spawn_world_test.h"
#include "game/units/hero.h"
#include "game/world/world.h"
#include "game/objects/item.h"
#include "game/objects/item_factory.h"
#include "game/objects/item_type.h"

using GroupQueryTest = SpawnWorldTest;

namespace group_query_test_detail {

// What the AI saw of a copy when it was told of it.
struct TNotice {
    uint16_t handle;
    std::string name;
    int32_t items;
    bool inWave;
};
std::vector<TNotice> g_Notices;

void RecordNotice(CZRMapObj* o) {
    auto* so = ZrCast<CZRScriptObj>(o);
    CZRGroupQuery* wave = GetGroupRegistry().FindGroup("Wave");
    g_Notices.push_back({static_cast<uint16_t>(o->GetHandle()), so ? so->GetName() : "", so ? so->GetItemCount() : -1,
                         wave && wave->ContainsObj(o)});
}

std::vector<std::string> ItemTypes(CZRScriptObj* o) {
    std::vector<std::string> out;
    for (int32_t i = 0; i < o->GetItemCount(); ++i) out.push_back(o->GetItem(i)->GetTypeName());
    return out;
}

}  // namespace group_query_test_detail

using group_query_test_detail::g_Notices;
using group_query_test_detail::ItemTypes;

TEST_F(GroupQueryTest, MembersEnterOnceAndTemplatesStayApartOutsideTheEditor) {
    CZRScriptObj* member = Spawn("Walker", 100, 100);
    CZRScriptObj* stranger = Spawn("Walker", 200, 100);
    for (bool editor : {false, true}) {
        GetWorld().State().editor = editor;
        CZRGroupQuery* g = FindOrCreateGroup(editor ? "edit" : "play");
        CZRScriptObj* templ = Spawn("Walker", 300, 100, kMapObjUnit | kMapObjTemplate | 1u);
        g->AddObj(member);
        g->AddObj(member);
        g->AddObj(templ);
        g->AddObj(templ);
        const TQueryList members = editor ? TQueryList{H(member), H(templ)} : TQueryList{H(member)};
        const TQueryList templates = editor ? TQueryList{} : TQueryList{H(templ)};
        EXPECT_EQ(g->Handles(), members) << editor;
        EXPECT_EQ(g->Templates(), templates) << editor;
        EXPECT_TRUE(g->ContainsObj(member));
        EXPECT_EQ(g->ContainsObj(templ), editor);
        g->RemoveObj(stranger);
        g->RemoveObj(templ);
        EXPECT_EQ(g->Handles(), TQueryList{H(member)}) << editor;
        EXPECT_EQ(g->Templates(), templates) << editor;  // never touched by RemoveObj
        EXPECT_TRUE(g->IsValid());
    }
    GetWorld().State().editor = false;
}

TEST_F(GroupQueryTest, SetObjectReusesADeadNameAndSharesALivingOne) {
    CZRScriptObj* first = Spawn("Walker", 100, 100);
    CZRScriptObj* second = Spawn("Walker", 200, 100);
    CZRScriptObj* third = Spawn("Walker", 300, 100);
    CZRNamedObjQuery* q = FindOrCreateNamedObj(GetNamedObjRegistry(), "Hero");
    q->SetObject(first);
    EXPECT_EQ(first->GetName(), "Hero");
    EXPECT_EQ(q->GetObject(), first);

    // A living bearer: the second object gets a query of its own under the same name.
    q->SetObject(second);
    EXPECT_EQ(q->GetObject(), first);
    EXPECT_EQ(second->GetName(), "Hero");
    EXPECT_EQ(GetNamedObjRegistry().GetCount(), 2u);
    EXPECT_EQ(GetNamedObjRegistry().Find("Hero"), q);  // the first added

    // A dead bearer: the query takes the new object.
    first->health = 0;
    q->SetObject(third);
    EXPECT_EQ(q->GetObject(), third);
    EXPECT_EQ(GetNamedObjRegistry().GetCount(), 2u);

    // A query in no registry has no name to give a second object.
    CZRNamedObjQuery* loose = CZRNamedObjQuery::Create();
    loose->SetObject(second);
    loose->SetObject(third);
    EXPECT_EQ(loose->Handles(), TQueryList{H(second)});
    EXPECT_FALSE(loose->IsValid());
    delete loose;
}

TEST_F(GroupQueryTest, ObjectNamesRenameJoinAndRemove) {
    CZRScriptObj* o = Spawn("Walker", 100, 100);
    // A script took the name before any object bore it: the object joins that query.
    CZRNamedObjQuery* waiting = FindOrCreateNamedObj(GetNamedObjRegistry(), "Scout");
    waiting->AddRef();
    o->SetName("Scout");
    EXPECT_EQ(waiting->GetObject(), o);
    o->SetName("Rider");
    EXPECT_EQ(o->GetName(), "Rider");
    EXPECT_EQ(GetNamedObjRegistry().Find("Scout"), nullptr);
    EXPECT_EQ(GetNamedObjRegistry().Find("Rider"), waiting);
    // An empty name takes the query out of the registries; the script's reference keeps it.
    o->SetName("");
    EXPECT_EQ(o->GetName(), "");
    EXPECT_TRUE(GetNamedObjRegistry().IsEmpty());
    EXPECT_TRUE(waiting->IsEmpty());
    EXPECT_FALSE(waiting->IsValid());
    EXPECT_EQ(waiting->Release(), nullptr);
}

TEST_F(GroupQueryTest, SavingWithoutARegistryEntryFailsAndLoadingRegisters) {
    CZRGroupQuery* loose = CZRGroupQuery::Create();
    CZRPersistStreamSave save;
    save.AttachPort(std::make_unique<CZRMemPersistPort>());
    EXPECT_EQ(PersistCatch([&] { save.PersistObject(loose, "root", 0); }), ERR_NOTFOUND);
    delete loose;

    CZRScriptObj* templ = Spawn("Walker", 100, 100, kMapObjUnit | kMapObjTemplate | 1u);
    CZRNamedObjQuery* named = FindOrCreateNamedObj(GetTemplateNamedObjRegistry(), "Model");
    named->AddObj(templ);
    const std::string bytes = SaveQueryBytes(named);
    ReleaseAllQueries();
    CZRPersistStreamLoad load;
    load.AttachPort(std::make_unique<CZRMemPersistPort>(bytes));
    CZRPersistent* p = nullptr;
    ASSERT_EQ(PersistCatch([&] { p = load.PersistObject(nullptr, "root", 0); }), nullptr);
    auto* loaded = ZrCast<CZRNamedObjQuery>(PersistentAsObject(p));
    ASSERT_NE(loaded, nullptr);
    // "whichregistry" 1: back into the template registry, not the named objects.
    EXPECT_EQ(GetTemplateNamedObjRegistry().Find("Model"), loaded);
    EXPECT_TRUE(GetNamedObjRegistry().IsEmpty());
    EXPECT_EQ(loaded->GetObject(), templ);
}

TEST_F(GroupQueryTest, GroupSpawnCopiesEveryTemplateWithNamesGroupsAndItems) {
    auto* trooper = Make<CZRUnit>("Trooper", 1000, 1200, kMapObjTemplate);
    auto* captain = Make<CZRUnit>("Captain", 2000, 1200, kMapObjTemplate);
    ASSERT_NE(trooper, nullptr);
    ASSERT_NE(captain, nullptr);
    trooper->SetDir(1, 0);
    trooper->SetPlayer(2);
    for (const char* type : {"sword", "shield"}) {
        if (!FindItemTypeByName(type)) GetStandardItemRegistry().AddType(type);
        ASSERT_TRUE(trooper->AddItem(CreateItemByType(type)));
    }
    CZRGroupQuery* wave = FindOrCreateGroup("Wave");
    wave->AddObj(trooper);
    wave->AddObj(captain);
    FindOrCreateGroup("Escort")->AddObj(trooper);
    FindOrCreateNamedObj(GetTemplateNamedObjRegistry(), "Sergeant")->AddObj(trooper);
    EXPECT_TRUE(wave->Handles().empty());
    ASSERT_EQ(wave->Templates().size(), 2u);

    g_Notices.clear();
    CTestAINotices recorder(group_query_test_detail::RecordNotice);
    const TQueryList first = wave->SpawnGroup();
    Adopt(first);
    ASSERT_EQ(first.size(), 2u);
    auto* copy = ZrCast<CZRUnit>(ObjOf(first[0]));
    auto* leader = ZrCast<CZRUnit>(ObjOf(first[1]));
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(leader, nullptr);
    EXPECT_EQ(copy->GetScriptClass(), trooper->GetScriptClass());
    EXPECT_EQ(leader->GetScriptClass(), captain->GetScriptClass());

    // Out of the template state, in play where the template stands.
    EXPECT_FALSE(copy->dwFlags & kMapObjTemplate);
    EXPECT_TRUE(copy->dwFlags & kMapObjUnit);
    EXPECT_TRUE(leader->dwFlags & kMapObjHero);
    EXPECT_EQ(copy->GetPos(), trooper->GetPos());
    EXPECT_EQ(copy->GetDir(), trooper->GetDir());
    EXPECT_EQ(copy->GetPlayer(), 2);
    // Names and groups of the template carry over; the copies are members, not templates.
    EXPECT_EQ(copy->GetName(), "Sergeant");
    EXPECT_EQ(GetNamedObjRegistry().FindNamedObj("Sergeant")->GetObject(), copy);
    EXPECT_EQ(wave->Handles(), first);
    EXPECT_EQ(GetGroupRegistry().FindGroup("Escort")->Handles(), TQueryList{first[0]});
    EXPECT_EQ(leader->GetName(), "");
    // Exactly the template's items, as items of the copy's own.
    EXPECT_EQ(ItemTypes(copy), (std::vector<std::string>{"sword", "shield"}));
    EXPECT_NE(copy->GetItem(0), trooper->GetItem(0));
    EXPECT_EQ(trooper->GetItemCount(), 2);

    // The AI heard of each copy once, and only once it was complete.
    ASSERT_EQ(g_Notices.size(), 2u);
    EXPECT_EQ(g_Notices[0].handle, first[0]);
    EXPECT_EQ(g_Notices[0].name, "Sergeant");
    EXPECT_EQ(g_Notices[0].items, 2);
    EXPECT_TRUE(g_Notices[0].inWave);
    EXPECT_EQ(g_Notices[1].handle, first[1]);
    EXPECT_TRUE(GetWorld().GetAINotify());

    // A second spawn replaces the just-spawned list; the members gather.
    const TQueryList second = wave->SpawnGroup();
    Adopt(second);
    ASSERT_EQ(second.size(), 2u);
    EXPECT_NE(second[0], first[0]);
    EXPECT_EQ(wave->JustSpawned(), second);
    EXPECT_EQ(wave->Handles().size(), 4u);
    // Two bearers of one name: two named queries under it.
    EXPECT_EQ(GetNamedObjRegistry().GetCount(), 2u);
}

TEST_F(GroupQueryTest, NamedSpawnAndTemplatesThatAreNoUnits) {
    auto* trooper = Make<CZRUnit>("Trooper", 500, 500, kMapObjTemplate);
    CZRScriptObj* plain = Spawn("Walker", 700, 500, kMapObjUnit | kMapObjTemplate | 1u);
    CZRScriptObj* living = Spawn("Walker", 900, 500);
    FindOrCreateNamedObj(GetTemplateNamedObjRegistry(), "Model")->AddObj(trooper);
    FindOrCreateNamedObj(GetTemplateNamedObjRegistry(), "Statue")->AddObj(plain);
    FindOrCreateNamedObj(GetNamedObjRegistry(), "Living")->AddObj(living);
    const size_t before = objects.size();

    CZRMapObj* copy = GetTemplateNamedObjRegistry().FindNamedObj("Model")->SpawnNamed();
    ASSERT_NE(copy, nullptr);
    objects.push_back(copy);
    EXPECT_EQ(ZrCast<CZRScriptObj>(copy)->GetName(), "Model");
    // Not a template: nothing is made.
    EXPECT_EQ(GetNamedObjRegistry().FindNamedObj("Living")->SpawnNamed(), nullptr);
    std::unique_ptr<CZRNamedObjQuery> empty(CZRNamedObjQuery::Create());
    EXPECT_EQ(empty->SpawnNamed(), nullptr);
    // A template that is no unit has no copy, alone or in a group; the AI switch comes back on.
    EXPECT_EQ(GetTemplateNamedObjRegistry().FindNamedObj("Statue")->SpawnNamed(), nullptr);
    CZRGroupQuery* mixed = FindOrCreateGroup("Mixed");
    mixed->AddObj(plain);
    mixed->AddObj(trooper);
    const TQueryList made = mixed->SpawnGroup();
    Adopt(made);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(ObjOf(made[0])->GetScriptClass(), trooper->GetScriptClass());
    EXPECT_TRUE(GetWorld().GetAINotify());
    EXPECT_EQ(objects.size(), before + 2);
}

TEST_F(GroupQueryTest, ModLevelSetsExperienceToTheLevelThreshold) {
    auto* member = Make<CZRUnit>("Trooper", 100, 100);
    auto* templ = Make<CZRUnit>("Trooper", 200, 100, kMapObjTemplate);
    member->dwFlags |= kMapObjUnit;
    const int32_t level3 = ExperienceForLevel(3);
    member->SetExperience(level3 + (ExperienceForLevel(4) - level3) / 2, true);
    templ->SetExperience(ExperienceForLevel(5) + 1, true);
    CZRGroupQuery* g = FindOrCreateGroup("Vets");
    g->AddObj(member);
    g->AddObj(templ);
    g->ModLevel(0);
    EXPECT_EQ(member->GetExperience(), level3);
    EXPECT_EQ(templ->GetExperience(), ExperienceForLevel(5));
    g->ModLevel(2);
    EXPECT_EQ(member->GetExperience(), ExperienceForLevel(5));
    EXPECT_EQ(templ->GetExperience(), ExperienceForLevel(7));
}

TEST_F(GroupQueryTest, AnObjectThatLeavesTheGameLeavesItsGroupsAtOnce) {
    CZRScriptObj* gone = Spawn("Walker", 100, 100);
    CZRScriptObj* stays = Spawn("Walker", 200, 100);
    CZRGroupQuery* g = FindOrCreateGroup("Pair");
    g->AddObj(gone);
    g->AddObj(stays);
    gone->SetName("Gone");
    const uint16_t handle = H(gone);
    objects.erase(std::find(objects.begin(), objects.end(), gone));
    delete gone;
    // Before any purge: the handle is out of the group and of its named query.
    EXPECT_EQ(g->Handles(), TQueryList{H(stays)});
    EXPECT_TRUE(GetNamedObjRegistry().FindNamedObj("Gone")->Handles().empty());
    EXPECT_FALSE(g->Contains(handle));
}
