// The explorer's path operations on a big document: four explorers, each with a branch of 5,000
// items below the map item ("CurMap/groups/<n>", texts of mixed case in a scrambled order).
//
// Figures (medians of processor time):
// - ExplorerSortChildren: SortChildrenByPath over the four explorers' branches, each round from
//   the same scrambled order, beside std::sort of the same 4 x 5,000 texts (copies, compared
//   without case) from the same order. Goal: within 3x.
// - ExplorerFindByPath: FindBrowseableByPath of a depth-3 path in one explorer, each lookup for
//   another of the 5,000 items, each round after a change: the first lookup scans the branch in
//   order ("first_us"), the second builds the branch's key index ("index_us"), "lookup_us" is
//   the median of the others. Goal: under 10 us.
#include "bench_timing.h"
#include "editor/documents/editor_hooks.h"
#include "editor/documents/explorer.h"
#include "editor/tools/save_dialogs.h"
#include "engine/files/mounts.h"
#include "engine/files/os_files.h"
#include "engine/graphics/window_test_support.h"

#include <benchmark/benchmark.h>

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace explorer_bench_detail {

constexpr int kItems = 5000;
constexpr int kExplorers = 4;

// Texts of mixed case in a scrambled order: the same for every explorer.
std::vector<std::string> Texts() {
    static const char* const kWords[] = {"north", "Ford", "hill", "Mill", "guard", "Camp", "ridge", "Wood"};
    std::vector<std::string> texts;
    uint32_t x = 2463534242u;
    for (int i = 0; i < kItems; ++i) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        texts.push_back(std::string(kWords[x % 8]) + " " + kWords[(x >> 3) % 8] + " " + std::to_string(x % 100000));
    }
    return texts;
}

class BigBranch : public IZREditorHooks {
public:
    void BuildBranch(TExplorerBranch branch, CUITreeBrowser* browser, CUIAdvBrowseable* parent) override {
        if (branch != TExplorerBranch::Groups) return;
        auto* groups = RegisterTreeItem(new CUIAdvBrowseable("Groups", "", "groups", true));
        browser->AddItem(groups, parent, kAddLastChild);
        const std::vector<std::string> texts = Texts();
        for (int i = 0; i < kItems; ++i) {
            const std::string name = std::to_string(i);
            browser->AddItem(RegisterTreeItem(new CUIAdvBrowseable(texts[static_cast<size_t>(i)].c_str(), "", name.c_str(), true)),
                             groups, kAddLastChild);
        }
    }
};

// Four explorers on a test desktop with the shipped explorer layout.
struct Desk {
    Desk() : env(1024, 768) {
        InitMounts(kDefaultMountCapacity);
        MountOSFolder("editorini/", std::string(ZR_SOURCE_DIR) + "/content/editorini");
        SetEditorUI({&env.ws, env.desktop, nullptr});
        SetEditorHooks(&hooks);
        for (int i = 0; i < kExplorers; ++i) explorers.push_back(CreateAdvExplorer(0, 0, kExplorerLayout, 1));
        for (CUIAdvExplorerDlg* e : explorers) {
            auto* groups = ZrCast<CUITreeBrowseable>(FindBrowseableByPath(e->GetBrowser(), "CurMap/groups"));
            std::vector<TTreeItem*> order;
            for (CUITreeBrowseable* c = groups ? groups->FirstChildItem() : nullptr; c; c = c->NextItem())
                order.push_back(c->Node());
            branches.push_back(groups);
            scrambled.push_back(order);
        }
    }
    ~Desk() {
        CloseAllAdvExplorers();
        DeleteAllTreeItems();
        SetEditorHooks(nullptr);
        SetEditorUI({});
        FreeMounts();
    }
    bool Ready() const {
        for (size_t i = 0; i < branches.size(); ++i)
            if (!branches[i] || scrambled[i].size() != kItems) return false;
        return branches.size() == kExplorers;
    }
    // Every branch back in its first order.
    void Scramble() {
        for (size_t i = 0; i < branches.size(); ++i) {
            std::vector<TTreeItem*>& order = scrambled[i];
            branches[i]->Node()->firstChild = order.front();
            for (size_t k = 0; k + 1 < order.size(); ++k) order[k]->next = order[k + 1];
            order.back()->next = nullptr;
        }
        TreeItemsChanged();
    }

    window_test::DesktopEnv env;
    BigBranch hooks;
    std::vector<CUIAdvExplorerDlg*> explorers;
    std::vector<CUITreeBrowseable*> branches;
    std::vector<std::vector<TTreeItem*>> scrambled;
};

void ExplorerSortChildren(benchmark::State& state) {
    Desk desk;
    if (!desk.Ready()) {
        state.SkipWithError("the explorers were not built");
        return;
    }
    const std::vector<std::string> texts = Texts();
    std::vector<double> sorts, references;
    for (auto _ : state) {
        desk.Scramble();
        double start = ThreadCpuSeconds();
        SortChildrenByPath("CurMap/groups", false);
        sorts.push_back(ThreadCpuSeconds() - start);

        std::vector<std::vector<std::string>> copies(kExplorers, texts);
        start = ThreadCpuSeconds();
        for (auto& copy : copies)
            std::sort(copy.begin(), copy.end(),
                      [](const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) < 0; });
        references.push_back(ThreadCpuSeconds() - start);
        benchmark::DoNotOptimize(copies.data());
        state.SetIterationTime(sorts.back());
    }
    const double s = Median(sorts), r = Median(references);
    state.counters["sort_children_ms"] = s * 1e3;
    state.counters["std_sort_ms"] = r * 1e3;
    state.counters["ratio"] = r > 0 ? s / r : 0;
    // The sort is the tree's: the first child is the smallest text.
    const char* first = desk.branches[0]->FirstChildItem()->GetText();
    const char* second = desk.branches[0]->FirstChildItem()->NextItem()->GetText();
    if (strcasecmp(first, second) > 0) state.SkipWithError("not sorted");
}

void ExplorerFindByPath(benchmark::State& state) {
    Desk desk;
    if (!desk.Ready()) {
        state.SkipWithError("the explorers were not built");
        return;
    }
    CUITreeBrowser* browser = desk.explorers[0]->GetBrowser();
    std::vector<std::string> paths;
    for (int i = 0; i < kItems; i += 7) paths.push_back("CurMap/groups/" + std::to_string(i));
    std::vector<double> lookups, firsts, indexes;
    for (auto _ : state) {
        TreeItemsChanged();
        int found = 0;
        for (size_t i = 0; i < paths.size(); ++i) {
            const double start = ThreadCpuSeconds();
            CBrowseable* item = FindBrowseableByPath(browser, paths[i].c_str());
            const double t = ThreadCpuSeconds() - start;
            found += item != nullptr;
            (i == 0 ? firsts : i == 1 ? indexes : lookups).push_back(t);
        }
        if (found != static_cast<int>(paths.size())) {
            state.SkipWithError("a path found nothing");
            break;
        }
        state.SetIterationTime(Median(lookups));
    }
    state.counters["lookup_us"] = Median(lookups) * 1e6;
    state.counters["first_us"] = Median(firsts) * 1e6;
    state.counters["index_us"] = Median(indexes) * 1e6;
}

}  // namespace explorer_bench_detail

BENCHMARK(explorer_bench_detail::ExplorerSortChildren)->Iterations(21)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(explorer_bench_detail::ExplorerFindByPath)->Iterations(21)->UseManualTime()->Unit(benchmark::kMicrosecond);
