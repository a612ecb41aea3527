/*
 * Tests the ADT container in both its kinds, the linked list and the red-black tree, through one
 * interface. The containers hold pointers to Items owned by a Pool, CompareItem orders them by key
 * alone, and RecordFree writes to Freed the seq of each record a deletion frees. Parameterized
 * tests run the same checks on both kinds; the others cover list-only behaviour, the order of
 * freeing, the tree's height bound and a random run checked against std::multimap. Walk reads a
 * container in order through Minimum and Successor, and CheckRb checks the tree's structure after
 * changes.
 */
#include "core/adt.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <vector>

namespace {

struct Item {
    int key;
    int seq;
};

int CompareItem(const void *a, const void *b)
{
    const Item *x = static_cast<const Item *>(a);
    const Item *y = static_cast<const Item *>(b);
    // seq is ignored, so equal keys compare equal and seq shows which of them an operation picked;
    // the keys stay small, so the difference cannot overflow.
    return x->key - y->key;
}

std::vector<int> Freed;

void RecordFree(void *data)
{
    // Only the seq is recorded; the Item itself stays in its Pool.
    Freed.push_back(static_cast<Item *>(data)->seq);
}

// Items live in a pool owned by the test; the containers only hold pointers.
struct Pool {
    std::vector<std::unique_ptr<Item>> items;
    Item *Make(int key, int seq)
    {
        items.push_back(std::make_unique<Item>(Item{key, seq}));
        return items.back().get();
    }
};

std::vector<std::pair<int, int>> Walk(ADT &adt, void *root)
{
    std::vector<std::pair<int, int>> out;
    for (void *n = adt.Minimum(root); n; n = adt.Successor(n)) {
        const Item *it = static_cast<const Item *>(adt.Data(n));
        out.emplace_back(it->key, it->seq);
    }
    return out;
}

// Checks the red-black properties and parent links; returns the black height.
int CheckRb(const RbNode *x, const RbNode *parent)
{
    // An empty subtree counts as one black level.
    if (!x)
        return 1;
    EXPECT_EQ(x->parent, parent);
    if (x->colour == RB_RED) {
        EXPECT_TRUE(!x->left || x->left->colour == RB_BLACK);
        EXPECT_TRUE(!x->right || x->right->colour == RB_BLACK);
    }
    if (x->left) {
        // Equal keys may sit on either side of a node, hence <= on the left and >= on the right.
        EXPECT_LE(CompareItem(x->left->data, x->data), 0);
    }
    if (x->right) {
        EXPECT_GE(CompareItem(x->right->data, x->data), 0);
    }
    int l = CheckRb(x->left, x);
    int r = CheckRb(x->right, x);
    // Both subtrees must hold the same number of black nodes on every path down.
    EXPECT_EQ(l, r);
    return l + (x->colour == RB_BLACK ? 1 : 0);
}

int Height(const RbNode *x)
{
    // Counts the nodes on the longest path; an empty tree has height 0.
    return x ? 1 + std::max(Height(x->left), Height(x->right)) : 0;
}

class BothKinds : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        ADT_Init(GetParam(), &adt);
        Freed.clear();
    }
    void TearDown() override
    {
        adt.DeleteADT(root);
    }
    void Insert(int key, int seq)
    {
        root = adt.Insert(root, pool.Make(key, seq), CompareItem);
    }
    ADT adt;
    void *root = nullptr;
    Pool pool;
};

TEST_P(BothKinds, EqualKeysKeepInsertionOrder)
{
    Insert(5, 0);
    Insert(3, 1);
    Insert(5, 2);
    Insert(1, 3);
    // Keys sort, and the two records of key 5 keep their insertion order: seq 0 before seq 2.
    EXPECT_EQ(Walk(adt, root), (std::vector<std::pair<int, int>>{{1, 3}, {3, 1}, {5, 0}, {5, 2}}));
    Item key{5, -1};
    // Search returns the first of the equal records.
    EXPECT_EQ(static_cast<Item *>(adt.Data(adt.Search(root, &key, CompareItem)))->seq, 0);
    EXPECT_EQ(adt.Count(root), 4);
    std::vector<int> popped;
    for (int i = 0; i < 4; i++)
        popped.push_back(static_cast<Item *>(adt.Pop(&root, &adt, CompareItem))->seq);
    // Pop takes the minimum each time: key 1 (seq 3), key 3 (seq 1), then the two 5s in insertion
    // order.
    EXPECT_EQ(popped, (std::vector<int>{3, 1, 0, 2}));
    EXPECT_EQ(root, nullptr);
    EXPECT_EQ(adt.Pop(&root, &adt, CompareItem), nullptr);
}

TEST_P(BothKinds, PositionsAndEmpty)
{
    EXPECT_EQ(adt.GetNum(root, 0), nullptr);
    EXPECT_EQ(adt.Minimum(root), nullptr);
    EXPECT_EQ(adt.Count(root), 0);
    EXPECT_EQ(adt.Data(nullptr), nullptr);
    Item key{1, 0};
    EXPECT_EQ(adt.Search(root, &key, CompareItem), nullptr);
    EXPECT_EQ(adt.Delete(root, &key, CompareItem, RecordFree), nullptr);
    for (int i = 0; i < 10; i++)
        Insert(i * 7 % 10, i);
    EXPECT_EQ(adt.GetNum(root, 0), adt.Minimum(root));
    EXPECT_EQ(adt.GetNum(root, adt.Count(root)), nullptr);
    // Positions at Count or below zero yield nullptr.
    EXPECT_EQ(adt.GetNum(root, -1), nullptr);
    for (int i = 0; i < 10; i++)
        EXPECT_EQ(static_cast<Item *>(adt.GetNumData(root, i))->key, i);
}

TEST_P(BothKinds, DeleteAbsentKeyChangesNothing)
{
    Insert(2, 0);
    Insert(4, 1);
    Insert(6, 2);
    for (int k : {1, 3, 5, 7}) {
        Item key{k, -1};
        void *before = root;
        // Deleting an absent key returns the same root and calls no free function.
        EXPECT_EQ(adt.Delete(root, &key, CompareItem, RecordFree), before);
    }
    EXPECT_TRUE(Freed.empty());
    EXPECT_EQ(adt.Count(root), 3);
}

TEST_P(BothKinds, DeleteTakesFirstEqual)
{
    for (int i = 0; i < 6; i++)
        Insert(i % 2, i);
    Item key{1, -1};
    root = adt.Delete(root, &key, CompareItem, RecordFree);
    // Only the first inserted record of key 1 is freed.
    EXPECT_EQ(Freed, std::vector<int>{1});
    EXPECT_EQ(Walk(adt, root), (std::vector<std::pair<int, int>>{{0, 0}, {0, 2}, {0, 4}, {1, 3}, {1, 5}}));
}

INSTANTIATE_TEST_SUITE_P(Kinds, BothKinds, ::testing::Values(ADT_LIST, ADT_RB),
                         [](const ::testing::TestParamInfo<int> &i) {
                             return i.param == ADT_RB ? std::string("Tree") : std::string("List");
                         });

TEST(List, DeletingHeadReturnsSecond)
{
    ADT adt;
    ADT_Init(ADT_LIST, &adt);
    Pool pool;
    void *root = nullptr;
    root = adt.Insert(root, pool.Make(1, 0), CompareItem);
    root = adt.Insert(root, pool.Make(2, 1), CompareItem);
    void *second = adt.Successor(root);
    Item key{1, -1};
    root = adt.Delete(root, &key, CompareItem, NoWayInDel);
    // In a list the root is the first node, so removing it makes its successor the root.
    EXPECT_EQ(root, second);
    adt.DeleteADT(root);
}

TEST(List, SearchWithAbsentKey)
{
    ADT adt;
    ADT_Init(ADT_LIST, &adt);
    Pool pool;
    void *root = adt.Insert(nullptr, pool.Make(1, 0), CompareItem);
    // A null key yields nullptr on a list.
    EXPECT_EQ(adt.Search(root, nullptr, CompareItem), nullptr);
    adt.DeleteADT(root);
}

TEST(DeleteAll, FreeOrder)
{
    Pool pool;
    ADT list;
    ADT_Init(ADT_LIST, &list);
    void *root = nullptr;
    for (int i = 0; i < 4; i++)
        root = list.Insert(root, pool.Make(i, i), CompareItem);
    Freed.clear();
    list.DeleteAll(root, RecordFree);
    // The list frees its records from the last to the first.
    EXPECT_EQ(Freed, (std::vector<int>{3, 2, 1, 0}));

    ADT tree;
    ADT_Init(ADT_RB, &tree);
    root = nullptr;
    for (int i = 0; i < 3; i++)  // balanced: 1 at the root, 0 and 2 below
        root = tree.Insert(root, pool.Make(i, i), CompareItem);
    Freed.clear();
    tree.DeleteAll(root, RecordFree);
    // The tree frees both children before their parent.
    EXPECT_EQ(Freed, (std::vector<int>{0, 2, 1}));
}

TEST(Tree, HeightBoundAfterInsertsAndDeletes)
{
    ADT adt;
    ADT_Init(ADT_RB, &adt);
    Pool pool;
    void *root = nullptr;
    // Ascending inserts would turn a plain search tree into a chain of 1000 nodes.
    for (int i = 1; i <= 1000; i++)
        root = adt.Insert(root, pool.Make(i, i), CompareItem);
    // A red-black tree of n nodes is at most 2*log2(n+1) high; for 1000 nodes that is about 19.9.
    auto bound = [](int n) { return 2 * std::log2(n + 1.0); };
    EXPECT_LE(Height(static_cast<RbNode *>(root)), bound(1000));
    CheckRb(static_cast<RbNode *>(root), nullptr);
    int n = 1000;
    // Deletes the 500 even keys and checks the bound after each one.
    for (int i = 2; i <= 1000; i += 2) {
        Item key{i, -1};
        root = adt.Delete(root, &key, CompareItem, NoWayInDel);
        n--;
        ASSERT_LE(Height(static_cast<RbNode *>(root)), bound(n));
    }
    CheckRb(static_cast<RbNode *>(root), nullptr);
    EXPECT_EQ(adt.Count(root), 500);
    // The root of a red-black tree is black.
    EXPECT_EQ(static_cast<RbNode *>(root)->colour, RB_BLACK);
    adt.DeleteADT(root);
}

// Both kinds against a reference multimap (which keeps equal keys in
// insertion order), with the tree's invariants checked after every step.
TEST(Differential, RandomOperations)
{
    // The fixed seed gives every run the same sequence of operations.
    std::mt19937 rng(12345);
    Pool pool;
    ADT list, tree;
    ADT_Init(ADT_LIST, &list);
    ADT_Init(ADT_RB, &tree);
    void *lroot = nullptr, *troot = nullptr;
    std::multimap<int, int> ref;
    int seq = 0;
    for (int step = 0; step < 4000; step++) {
        // op 0 to 4 inserts, 5 and 6 delete, 7 pops, 8 searches and 9 checks positions and counts;
        // with keys from 0 to 39 there are many duplicates.
        int op = rng() % 10;
        int k = rng() % 40;
        Item key{k, -1};
        if (op < 5) {
            // The same Item goes into both containers, so their results can be compared as
            // pointers.
            Item *it = pool.Make(k, seq++);
            lroot = list.Insert(lroot, it, CompareItem);
            troot = tree.Insert(troot, it, CompareItem);
            ref.emplace(k, it->seq);
        } else if (op < 7) {
            Freed.clear();
            lroot = list.Delete(lroot, &key, CompareItem, RecordFree);
            std::vector<int> lfreed = Freed;
            Freed.clear();
            troot = tree.Delete(troot, &key, CompareItem, RecordFree);
            // Both kinds must free the same record, and it must be the reference's record for k.
            ASSERT_EQ(lfreed, Freed);
            auto at = ref.find(k);
            if (at == ref.end()) {
                ASSERT_TRUE(Freed.empty());
            } else {
                ASSERT_EQ(Freed, std::vector<int>{at->second});
                ref.erase(at);
            }
        } else if (op < 8) {
            Item *l = static_cast<Item *>(list.Pop(&lroot, &list, CompareItem));
            Item *t = static_cast<Item *>(tree.Pop(&troot, &tree, CompareItem));
            ASSERT_EQ(l, t);
            if (ref.empty()) {
                ASSERT_EQ(l, nullptr);
            } else {
                ASSERT_EQ(l->seq, ref.begin()->second);
                ref.erase(ref.begin());
            }
        } else if (op < 9) {
            Item *l = static_cast<Item *>(list.Data(list.Search(lroot, &key, CompareItem)));
            Item *t = static_cast<Item *>(tree.Data(tree.Search(troot, &key, CompareItem)));
            ASSERT_EQ(l, t);
            auto at = ref.find(k);
            ASSERT_EQ(l == nullptr, at == ref.end());
            if (l) {
                ASSERT_EQ(l->seq, at->second);
            }
        } else {
            // n reaches size+1, so positions past the end are tried as well, where both kinds must
            // agree.
            int n = static_cast<int>(rng() % (ref.size() + 2));
            ASSERT_EQ(list.GetNumData(lroot, n), tree.GetNumData(troot, n));
            ASSERT_EQ(list.Count(lroot), static_cast<int>(ref.size()));
            ASSERT_EQ(tree.Count(troot), static_cast<int>(ref.size()));
        }
        std::vector<std::pair<int, int>> expect(ref.begin(), ref.end());
        ASSERT_EQ(Walk(list, lroot), expect);
        ASSERT_EQ(Walk(tree, troot), expect);
        if (troot) {
            ASSERT_EQ(static_cast<RbNode *>(troot)->colour, RB_BLACK);
            CheckRb(static_cast<RbNode *>(troot), nullptr);
            ASSERT_LE(Height(static_cast<RbNode *>(troot)), 2 * std::log2(ref.size() + 1.0));
        }
        // Stops at the first failure, so one fault is not reported again in every later step.
        if (::testing::Test::HasFailure())
            return;
    }
    list.DeleteADT(lroot);
    tree.DeleteADT(troot);
}

}  // namespace
