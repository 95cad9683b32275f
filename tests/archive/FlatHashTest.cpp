/*
 * Tests TFlatHash and TAddressSet by inserting, erasing and looking up, and FoldedHash by
 * comparing names with their lowered copies. The first test puts 200 entries under only three keys
 * (id % 3), so long runs of colliding entries form, the table must grow, and erasing must close
 * the gaps in those runs. The second puts 5000 distinct addresses in a set and drops every third.
 */
#include <gtest/gtest.h>

#include <vector>

#include "archive/FlatHash.h"

namespace qm {
namespace {

// Entries of a few keys, so that runs of colliding entries wrap round the table's end
// and erasing one in a run must move the later ones back.
struct TEntrySlot {
    uint32_t key = 0;
    // An id of 0 marks a free slot, so the ids stored here start at 1, as the loops below do.
    uint32_t id = 0;  // 0: free
    bool Free() const { return id == 0; }
    uint64_t Key() const { return key; }
};

TEST(FlatHash, CollidingEntriesSurviveGrowthAndErasure) {
    TFlatHash<TEntrySlot> table;
    const auto keyOf = [](uint32_t id) { return id % 3; };
    const auto same = [](uint32_t id) { return [id](const TEntrySlot& s) { return s.id == id; }; };
    for (uint32_t id = 1; id <= 200; ++id) {
        bool added = false;
        // Insert gives back the slot for the key and the matching entry, and the test fills it
        // itself; added says whether the slot was new rather than found.
        table.Insert(keyOf(id), same(id), added) = TEntrySlot{keyOf(id), id};
        EXPECT_TRUE(added);
    }
    bool added = true;
    EXPECT_EQ(table.Insert(keyOf(7), same(7), added).id, 7u);
    EXPECT_FALSE(added);
    for (uint32_t id = 1; id <= 200; id += 2) EXPECT_TRUE(table.Erase(keyOf(id), same(id))) << id;
    EXPECT_FALSE(table.Erase(keyOf(1), same(1)));
    EXPECT_EQ(table.Size(), 100u);
    for (uint32_t id = 1; id <= 200; ++id) EXPECT_EQ(table.Find(keyOf(id), same(id)) != nullptr, id % 2 == 0) << id;
    table.Reset();
    EXPECT_EQ(table.Size(), 0u);
    EXPECT_EQ(table.Find(keyOf(2), same(2)), nullptr);
}

TEST(FlatHash, AddressSetAndFoldedHash) {
    std::vector<int> objects(5000);
    TAddressSet set;
    for (const int& o : objects) EXPECT_TRUE(set.Insert(&o));
    EXPECT_FALSE(set.Insert(&objects[10]));
    for (size_t i = 0; i < objects.size(); i += 3) EXPECT_TRUE(set.Erase(&objects[i]));
    EXPECT_FALSE(set.Erase(&objects[0]));
    for (size_t i = 0; i < objects.size(); ++i) EXPECT_EQ(set.Contains(&objects[i]), i % 3 != 0) << i;
    // Erased are the indices 0, 3, ..., 4998: (5000 + 2) / 3 = 1667 of them, which leaves 3333 in
    // the set.
    EXPECT_EQ(set.Size(), objects.size() - (objects.size() + 2) / 3);
    set.Clear();
    EXPECT_FALSE(set.Contains(&objects[1]));

    // Names that SameText calls equal hash alike, whatever their length.
    for (const char* name : {"A", "Pac-Man", "Street Fighter II", "GALAGA.ZIP/rom 1.BIN"}) {
        std::string lower = name;
        // Only ASCII capitals are lowered (by adding 32), so the names tried here stay ASCII.
        for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
        EXPECT_EQ(FoldedHash(name), FoldedHash(lower)) << name;
        EXPECT_NE(FoldedHash(name), FoldedHash(lower + "x")) << name;
    }
}

}  // namespace
}  // namespace qm
