// BaseLib's linked lists, 64-bit arithmetic and shifts.
#include <gtest/gtest.h>

#include <vector>

#include <Uefi.h>
#include <Library/BaseLib.h>

namespace {

// Links ITEM records through an embedded LIST_ENTRY and checks the order after inserts and
// removals by walking the ring both ways, then checks the 64-bit math helpers at their edges. The
// list is circular with a head that carries no value, so reaching the head again ends a walk.
struct ITEM {
    UINT32 Value;
    LIST_ENTRY Link;
};

std::vector<UINT32> Values(const LIST_ENTRY* Head)
{
    std::vector<UINT32> Result;

    for (LIST_ENTRY* Node = GetFirstNode(Head); !IsNull(Head, Node); Node = GetNextNode(Head, Node)) {
        // Link is not the first member, so BASE_CR subtracts its offset to get from the node back
        // to the ITEM.
        Result.push_back(BASE_CR(Node, ITEM, Link)->Value);
    }

    return Result;
}

// Follows BackLink by hand, because a forward walk would not notice a wrong back link.
std::vector<UINT32> ValuesBackwards(const LIST_ENTRY* Head)
{
    std::vector<UINT32> Result;

    for (LIST_ENTRY* Node = Head->BackLink; Node != Head; Node = Node->BackLink) {
        Result.push_back(BASE_CR(Node, ITEM, Link)->Value);
    }

    return Result;
}

TEST(LinkedList, InsertWalkAndRemove)
{
    LIST_ENTRY Head = INITIALIZE_LIST_HEAD_VARIABLE(Head);
    ITEM Items[4] = { { 1, {} }, { 2, {} }, { 3, {} }, { 4, {} } };

    EXPECT_TRUE(IsListEmpty(&Head));
    // Values 2 and 3 go to the tail, 1 to the head and 4 to the tail, which gives 1, 2, 3, 4.
    EXPECT_EQ(InsertTailList(&Head, &Items[1].Link), &Head);
    EXPECT_EQ(InsertTailList(&Head, &Items[2].Link), &Head);
    EXPECT_EQ(InsertHeadList(&Head, &Items[0].Link), &Head);
    InsertTailList(&Head, &Items[3].Link);
    EXPECT_FALSE(IsListEmpty(&Head));
    EXPECT_EQ(Values(&Head), (std::vector<UINT32> { 1, 2, 3, 4 }));
    EXPECT_EQ(ValuesBackwards(&Head), (std::vector<UINT32> { 4, 3, 2, 1 }));
    EXPECT_TRUE(IsNodeAtEnd(&Head, &Items[3].Link));
    EXPECT_FALSE(IsNodeAtEnd(&Head, &Items[2].Link));
    // The head is not an element, so it does not count as the last node.
    EXPECT_FALSE(IsNodeAtEnd(&Head, &Head));

    // Removal returns the node after the removed one.
    EXPECT_EQ(RemoveEntryList(&Items[1].Link), &Items[2].Link);
    // The node after the last one is the head.
    EXPECT_EQ(RemoveEntryList(&Items[3].Link), &Head);
    EXPECT_EQ(Values(&Head), (std::vector<UINT32> { 1, 3 }));
    EXPECT_EQ(ValuesBackwards(&Head), (std::vector<UINT32> { 3, 1 }));
    EXPECT_TRUE(IsNodeAtEnd(&Head, &Items[2].Link));
    RemoveEntryList(&Items[0].Link);
    RemoveEntryList(&Items[2].Link);
    EXPECT_TRUE(IsListEmpty(&Head));
    EXPECT_EQ(Head.ForwardLink, &Head);
    EXPECT_EQ(Head.BackLink, &Head);
}

TEST(LinkedList, InitializeListHeadEmptiesAHead)
{
    LIST_ENTRY Head = { nullptr, nullptr };

    EXPECT_EQ(InitializeListHead(&Head), &Head);
    EXPECT_TRUE(IsListEmpty(&Head));
    // On an empty list the first node is the head itself, which is why Values returns nothing for
    // it.
    EXPECT_EQ(GetFirstNode(&Head), &Head);
}

TEST(Math64, ShiftsMultiplyAndDivide)
{
    EXPECT_EQ(LShiftU64(0x3, 32), 0x300000000ULL);
    EXPECT_EQ(LShiftU64(1, 63), 0x8000000000000000ULL);
    EXPECT_EQ(LShiftU64(0xFFFF, 0), 0xFFFFULL);
    EXPECT_EQ(RShiftU64(0x8000000000000000ULL, 63), 1ULL);
    EXPECT_EQ(RShiftU64(0x300000000ULL, 32), 3ULL);
    EXPECT_EQ(MultU64x32(0x100000000ULL, 3), 0x300000000ULL);
    EXPECT_EQ(MultU64x32(1024, 768), 786432ULL);
    // The remainder of 1 is dropped.
    EXPECT_EQ(DivU64x32(0x300000001ULL, 3), 0x100000000ULL);
    // A zero divisor gives 0 instead of a fault.
    EXPECT_EQ(DivU64x32(5, 0), 0ULL);
    // A plain C++ shift by 64 is undefined for a 64-bit value; the library call has to give 0.
    EXPECT_EQ(LShiftU64(1, 64), 0ULL);
}

}   // namespace
