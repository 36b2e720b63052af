/*
 * Checks the name registries through their public calls: entry order, renaming, removal, and the
 * save and load of all three together with the query instance lists. The tests work on the game's
 * shared registries, so what one step adds is seen by the next save or load. A round trip saves to
 * memory, releases the queries, loads the bytes and compares. The comparison uses names, handles
 * and saved bytes, since the queries of before the release no longer exist.
 */
#include "game/queries/name_registry.h"

#include "game/queries/group_query.h"
#include "game/queries/map_area_query.h"
#include "game/queries/party_query.h"
#include "game/queries/query_world_test.h"
#include "game/queries/set_op_query.h"

#include <cstdlib>
#include <fstream>
#include <utility>

using NameRegistryTest = QueryWorldTest;

namespace name_registry_test_detail {

// (name, query) of every entry in walk order.
std::vector<std::pair<std::string, CZRAQuery*>> EntriesOf(const CZRNameRegistry& reg) {
    std::vector<std::pair<std::string, CZRAQuery*>> out;
    reg.ForEachEntry([&](const std::string& name, CZRAQuery* q) { out.emplace_back(name, q); });
    return out;
}

// (name, handle) of every entry: what survives a save and load.
std::vector<std::pair<std::string, uint16_t>> NamesAndHandles(const CZRNameRegistry& reg) {
    std::vector<std::pair<std::string, uint16_t>> out;
    reg.ForEachEntry([&](const std::string& name, CZRAQuery* q) {
        // Narrowed to the 16-bit form in which the save holds handles.
        out.emplace_back(name, static_cast<uint16_t>(q->GetHandle()));
    });
    return out;
}

// The binary save as a string of its own, which outlives the stream that owns the port. A failed
// save is reported by the EXPECT and still returns what the port holds.
std::string SaveRegistries() {
    CZRPersistStreamSave save;
    save.AttachPort(std::make_unique<CZRMemPersistPort>());
    EXPECT_EQ(PersistCatch([&] { PersistNameRegistries(save); }), nullptr);
    return static_cast<CZRMemPersistPort*>(save.GetPort())->Bytes();
}

// Hands the error back instead of expecting success, so that the refusal test can compare it; null
// means the load went through. The current queries are not released here: a test that must know
// its entries came from the bytes calls ReleaseAllQueries first.
ErrName LoadRegistries(const std::string& bytes) {
    CZRPersistStreamLoad load;
    load.AttachPort(std::make_unique<CZRMemPersistPort>(bytes));
    return PersistCatch([&] { PersistNameRegistries(load); });
}

// Lowest byte first whatever the host's byte order: 1 gives 01 00 00 00 and 0x7FFFFFFF gives FF FF
// FF 7F.
std::string Le32(uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[static_cast<size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
}

// A registry section of one entry, `data` being the reference's bytes.
std::string OneEntry(const std::string& name, const std::string& data) {
    // The name has a length in front and no terminator. Name "g" with the data FF FF gives 01 00
    // 00 00, 01 00 00 00, 67, FF FF: eleven bytes.
    return Le32(1) + Le32(static_cast<uint32_t>(name.size())) + name + data;
}

// A started group that stands in no registry yet. The caller has to register it, which leaves its
// deletion to the release of the registries, or delete it itself.
CZRGroupQuery* NewGroup() {
    CZRGroupQuery* g = CZRGroupQuery::Create();
    g->Start();
    return g;
}

}  // namespace name_registry_test_detail

using namespace name_registry_test_detail;

TEST_F(NameRegistryTest, OrderIsByteWisePrefixFirstAndEqualNamesInEntryOrder) {
    CZRNameRegistry& reg = GetGroupRegistry();
    CZRGroupQuery* g[6];
    for (auto& q : g) q = NewGroup();
    const char* names[] = {"b", "B", "ab", "a", "b", "abc"};
    for (int i = 0; i < 6; ++i) reg.AddGroup(names[i], g[i]);
    // 'B' is 0x42 and 'a' is 0x61, so "B" leads. "a", "ab" and "abc" follow by length, and the two
    // "b" entries keep the order in which they were added, g[0] before g[4].
    const std::vector<std::pair<std::string, CZRAQuery*>> expected = {
        {"B", g[1]}, {"a", g[3]}, {"ab", g[2]}, {"abc", g[5]}, {"b", g[0]}, {"b", g[4]}};
    EXPECT_EQ(EntriesOf(reg), expected);
    EXPECT_EQ(reg.Find("b"), g[0]);  // the first added of the two
    EXPECT_EQ(reg.FindGroup("B"), g[1]);
    EXPECT_EQ(reg.Find("A"), nullptr);  // case matters
    // The empty name orders before "B". A lookup that took the first entry not below the name,
    // without comparing for equality, would return g[1] here.
    EXPECT_EQ(reg.Find(""), nullptr);
    // The same pair twice is two entries.
    reg.AddGroup("a", g[3]);
    EXPECT_EQ(reg.GetCount(), 7u);
}

TEST_F(NameRegistryTest, RenameMovesTheFirstEntryOfTheQueryOnly) {
    CZRNameRegistry& reg = GetGroupRegistry();
    CZRGroupQuery* g = NewGroup();
    CZRGroupQuery* other = NewGroup();
    reg.AddGroup("x", g);
    reg.AddGroup("m", g);
    reg.AddGroup("n", other);
    // First means first in name order, not first added: "m" was added after "x" but orders before
    // it, so "m" becomes "z" and "x" stays.
    EXPECT_EQ(reg.RenameGroup("z", g), nullptr);
    const std::vector<std::pair<std::string, CZRAQuery*>> expected = {{"n", other}, {"x", g}, {"z", g}};
    EXPECT_EQ(EntriesOf(reg), expected);
    std::string name = "untouched";
    EXPECT_EQ(reg.FindNameOf(g, &name), nullptr);
    EXPECT_EQ(name, "x");

    CZRGroupQuery* loose = NewGroup();
    EXPECT_EQ(reg.RenameGroup("y", loose), ERR_NOTFOUND);
    EXPECT_EQ(reg.FindNameOf(loose, &name), ERR_NOTFOUND);
    // Still the "x" of the successful call, which shows that a failed lookup does not write to the
    // output.
    EXPECT_EQ(name, "x");
    // This group never got an entry, so the release of the registries would not delete it.
    delete loose;
}

TEST_F(NameRegistryTest, RemoveQueryTakesEveryEntryAndThenReportsNotFound) {
    CZRNameRegistry& reg = GetNamedObjRegistry();
    CZRNamedObjQuery* q = CZRNamedObjQuery::Create();
    CZRNamedObjQuery* keep = CZRNamedObjQuery::Create();
    reg.AddNamedObj("one", q);
    // q stands under two names and shares "two" with keep. Removal therefore has to go by the
    // query: going by name would lose keep's entry or leave one of q's.
    reg.AddNamedObj("two", q);
    reg.AddNamedObj("two", keep);
    // Both names belong to q; "one" orders before "two" and is the one reported.
    EXPECT_EQ(GetNamedObjName(q), "one");
    EXPECT_TRUE(reg.ContainsQuery(q));
    EXPECT_EQ(reg.RemoveQuery(q), nullptr);
    EXPECT_FALSE(reg.ContainsQuery(q));
    EXPECT_EQ(reg.RemoveQuery(q), ERR_NOTFOUND);
    EXPECT_EQ(reg.Find("two"), keep);
    EXPECT_EQ(GetNamedObjName(q), "");
    delete q;
    // A query that is deleted leaves the registries by itself.
    delete keep;
    EXPECT_TRUE(reg.IsEmpty());
}

TEST_F(NameRegistryTest, SaveLoadSaveGivesIdenticalBytesAndTheSameEntries) {
    CZRScriptObj* chief = Spawn("Walker", 100, 100);
    CZRScriptObj* templ = Spawn("Walker", 200, 100, kMapObjUnit | kMapObjTemplate | 1u);
    CZRGroupQuery* first = NewGroup();
    CZRGroupQuery* second = NewGroup();
    first->AddObj(chief);
    // In name order the save meets first under "alias", then again under "dup" ahead of second.
    // The load has to give both names the same group and keep the order within "dup".
    GetGroupRegistry().AddGroup("dup", first);
    GetGroupRegistry().AddGroup("dup", second);
    GetGroupRegistry().AddGroup("alias", first);
    chief->SetName("Chief");
    FindOrCreateNamedObj(GetTemplateNamedObjRegistry(), "Reinforcement")->AddObj(templ);
    // This query has no name, so it reaches the save only through the instance lists of
    // "OtherQueries". The check of Instances() after the load depends on it.
    CZRRectAreaQuery::FindOrCreate(TRectArea(TRect{0, 0, 500, 500}), "Walker")->AddRef();

    // Taken as copies before the release; pointers to the queries would dangle after it.
    const auto groups = NamesAndHandles(GetGroupRegistry());
    const auto named = NamesAndHandles(GetNamedObjRegistry());
    const auto templates = NamesAndHandles(GetTemplateNamedObjRegistry());
    const std::string bytes = SaveRegistries();

    // Deletes the queries but not the map objects. The loaded group can therefore find chief again
    // by his handle.
    ReleaseAllQueries();
    EXPECT_TRUE(GetGroupRegistry().IsEmpty());
    ASSERT_EQ(LoadRegistries(bytes), nullptr);
    EXPECT_EQ(NamesAndHandles(GetGroupRegistry()), groups);
    EXPECT_EQ(NamesAndHandles(GetNamedObjRegistry()), named);
    EXPECT_EQ(NamesAndHandles(GetTemplateNamedObjRegistry()), templates);
    CZRGroupQuery* loaded = GetGroupRegistry().FindGroup("dup");
    ASSERT_NE(loaded, nullptr);
    EXPECT_TRUE(loaded->ContainsObj(chief));
    EXPECT_EQ(chief->GetName(), "Chief");
    EXPECT_EQ(CZRRectAreaQuery::Instances().size(), 1u);
    // No party query existed when the game was saved, and loading must not make one.
    EXPECT_EQ(CZRPartyQuery::Current(), nullptr);

    // Catches differences the checks above do not look at. An entry added twice during the load,
    // for one, would raise a count and lengthen the bytes.
    EXPECT_EQ(SaveRegistries(), bytes);
}

TEST_F(NameRegistryTest, EmptyRegistriesRoundTripAndAPairSavedTwiceLoadsOnce) {
    const std::string empty = SaveRegistries();
    ASSERT_EQ(LoadRegistries(empty), nullptr);
    EXPECT_TRUE(GetGroupRegistry().IsEmpty());
    EXPECT_TRUE(GetNamedObjRegistry().IsEmpty());
    EXPECT_TRUE(GetTemplateNamedObjRegistry().IsEmpty());
    EXPECT_EQ(CZRPartyQuery::Current(), nullptr);

    // A file written with the same pair twice (older saves grew so) loads it once.
    CZRGroupQuery* g = NewGroup();
    // AddGroup does not look for an equal pair, so the registry holds two entries and the save
    // writes a count of 2. Only the load drops the second.
    GetGroupRegistry().AddGroup("twice", g);
    GetGroupRegistry().AddGroup("twice", g);
    const std::string doubled = SaveRegistries();
    ReleaseAllQueries();
    ASSERT_EQ(LoadRegistries(doubled), nullptr);
    EXPECT_EQ(GetGroupRegistry().GetCount(), 1u);
}

TEST_F(NameRegistryTest, LoadRefusesEntriesThatAreNullOfTheWrongClassOrTooMany) {
    CZRAQuery* area = CZRRectAreaQuery::FindOrCreate(TRectArea(TRect{0, 0, 10, 10}), "Walker");
    const std::string wrongClass = SaveQueryBytes(area);
    // Only the bytes are needed from here on, and each case should load into an empty game.
    ReleaseAllQueries();
    const std::string nullRef("\xFF\xFF", 2);
    // The stream begins with the groups registry, so the third case needs a count of 0 in front to
    // have its entry read as a named object. The fourth promises 0x7FFFFFFF entries with five
    // bytes left, the fifth a name of 50 characters with one byte left.
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"null group", OneEntry("g", nullRef)},
        {"area query as a group", OneEntry("g", wrongClass)},
        {"area query as a named object", Le32(0) + OneEntry("n", wrongClass)},
        {"count beyond the bytes", Le32(0x7FFFFFFF) + Le32(1) + "g"},
        {"cut name", Le32(1) + Le32(50) + "g"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LoadRegistries(c.bytes), ERR_INVALIDFORMAT) << c.what;
        // A refused load may have made registries or queries before it stopped; they must not
        // reach the next case.
        ReleaseAllQueries();
    }
}

TEST_F(NameRegistryTest, XmlSaveNamesTheSectionsInOrder) {
    // One group is needed for the group's own section and lists to appear between "GroupsRegMap"
    // and "NamedObjectsRegMap".
    GetGroupRegistry().AddGroup("guards", NewGroup());
    CZRPersistStreamSaveXML save;
    save.AttachPort(std::make_unique<CZRMemPersistPort>());
    ASSERT_EQ(PersistCatch([&] { PersistNameRegistries(save); }), nullptr);
    const std::string xml = static_cast<CZRMemPersistPort*>(save.GetPort())->Bytes();
    size_t at = 0;
    for (const char* part : {"<NameRegistries>", "<GroupsRegMap>", "<name>guards</name>", "<CZRGroupQuery>",
                             "<QueryList>", "<TemplatesList>", "<JustSpawnedList>", "<NamedObjectsRegMap>",
                             "<TemplateNamedObjectsRegMap>", "<OtherQueries>", "<CZRClassPlayerAreaQuery>",
                             "<SetOpAreaQueries>", "<CZRMapAreaQueries>", "<PartyQuery>", "<ObjQueries>"}) {
        // Searching from the last hit makes the order count: a section that stands earlier in the
        // text than its predecessor in the list is not found.
        const size_t found = xml.find(part, at);
        ASSERT_NE(found, std::string::npos) << part;
        at = found;
    }
}

// Writes seeds of fuzz/name_registry_load_fuzz (the registries and query lists of a game with
// groups, named objects, templates, a set operation over a group and the party query; the same
// cut short; an empty game) and of fuzz/object_load_fuzz (an adventure exit with its pending
// check) into the folder ZR_WRITE_REGISTRY_SEEDS names.
TEST_F(NameRegistryTest, SeedsForTheFuzzTargets) {
    // Without the variable the test is skipped before anything is written, so an ordinary run
    // leaves no files behind.
    const char* dir = std::getenv("ZR_WRITE_REGISTRY_SEEDS");
    if (!dir) GTEST_SKIP() << "ZR_WRITE_REGISTRY_SEEDS not set";
    auto write = [&](const char* name, const std::string& bytes) {
        // Binary mode keeps the bytes as they are; text mode would change line-feed bytes on
        // Windows. The temporary stream closes the file at the end of the statement.
        std::ofstream(std::string(dir) + "/" + name, std::ios::binary) << bytes;
    };
    // Has to come before the objects and groups below are made, while the registries are still
    // empty.
    write("registries_empty.bin", SaveRegistries());
    CZRScriptObj* chief = Spawn("Walker", 100, 100);
    CZRScriptObj* templ = Spawn("Walker", 200, 100, kMapObjUnit | kMapObjTemplate | 1u);
    CZRGroupQuery* guards = NewGroup();
    guards->AddObj(chief);
    guards->AddObj(templ);
    GetGroupRegistry().AddGroup("guards", guards);
    GetGroupRegistry().AddGroup("guards", NewGroup());
    GetGroupRegistry().AddGroup("alias", guards);
    chief->SetName("Chief");
    FindOrCreateNamedObj(GetTemplateNamedObjRegistry(), "Model")->AddObj(templ);
    CZRAQuery* rect = CZRRectAreaQuery::FindOrCreate(TRectArea(TRect{0, 0, 500, 500}), "Walker");
    // The operand guards is also a registry entry, so the save refers to the same group from both
    // sections.
    CZRSetOpQuery::FindOrCreate(kSetOpUnion, rect, guards)->AddRef();
    // Called for its effect: it makes the party query, so that the seed holds one.
    CZRPartyQuery::Get();
    const std::string full = SaveRegistries();
    write("registries.bin", full);
    // Half the length, rounded down, so the data ends before the sections are complete.
    write("registries_cut.bin", full.substr(0, full.size() / 2));
}
