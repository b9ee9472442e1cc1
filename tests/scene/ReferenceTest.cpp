// References between objects: SetReference before MakeRefByID returns, targets freed with their
// last reference, makers told when a target goes, and no message reaching a deleted object.
#include <gtest/gtest.h>

#include "TestObjects.h"

namespace tarnwick_test {
namespace {

// Checks that each test frees the nodes it made. The test body has returned before TearDown runs,
// so its NodePtr locals are already gone; a node held by a raw pointer must have been freed
// through its references or by DeleteThis.
class ReferenceTest : public ::testing::Test {
protected:
    void SetUp() override { liveBefore = Node::live; }
    void TearDown() override { EXPECT_EQ(Node::live, liveBefore) << "every node was freed"; }
    int liveBefore = 0;
};

TEST_F(ReferenceTest, MakeRefByIdStoresTheTargetThroughSetReferenceBeforeReturning) {
    NodePtr maker = NewNode(2);
    // A raw pointer on purpose: the maker's reference will own the target and free it when the
    // maker goes.
    Node* target = new Node;
    EXPECT_EQ(maker->MakeRefByID(FOREVER, 1, target), REF_SUCCEED);
    EXPECT_EQ(maker->GetReference(1), target);
    EXPECT_EQ(maker->setCalls, (std::vector<std::pair<int, ReferenceTarget*>>{{1, target}}));
    EXPECT_EQ(target->DependentCount(), 1);
    // Dependents hear the target's messages, with the target and the part id.
    EXPECT_EQ(target->NotifyDependents(FOREVER, 42, REFMSG_CHANGE), REF_SUCCEED);
    EXPECT_EQ(maker->received, (std::vector<Received>{{REFMSG_CHANGE, 42, target}}));
}

TEST_F(ReferenceTest, ANegativeIndexIsRefused) {
    NodePtr maker = NewNode();
    // Held by a NodePtr because the refused call makes no reference that could free it later.
    NodePtr target = NewNode();
    // The index is checked before anything happens: SetReference is not called and the target
    // gains no dependent.
    EXPECT_EQ(maker->MakeRefByID(FOREVER, -1, target.get()), REF_FAIL);
    EXPECT_TRUE(maker->setCalls.empty());
    EXPECT_EQ(target->DependentCount(), 0);
    EXPECT_EQ(maker->DeleteReference(-1), REF_FAIL);
    EXPECT_EQ(maker->DeleteReference(5), REF_FAIL);
}

TEST_F(ReferenceTest, ATargetGoesWithItsLastReference) {
    NodePtr a = NewNode();
    NodePtr b = NewNode();
    Node* shared = new Node;
    ASSERT_EQ(a->MakeRefByID(FOREVER, 0, shared), REF_SUCCEED);
    ASSERT_EQ(b->MakeRefByID(FOREVER, 0, shared), REF_SUCCEED);
    EXPECT_EQ(shared->DependentCount(), 2);
    // Baseline with a, b and shared alive. The count goes to +1 when other is made, back to the
    // baseline when shared is freed, and to -1 once other is gone as well.
    const int withShared = Node::live;

    // Replacing a's reference leaves b's: shared stays.
    Node* other = new Node;
    // Making a reference at an index already in use drops the old one there, which takes shared
    // from two dependents to one.
    ASSERT_EQ(a->MakeRefByID(FOREVER, 0, other), REF_SUCCEED);
    EXPECT_EQ(Node::live, withShared + 1);
    EXPECT_EQ(shared->DependentCount(), 1);

    // b drops it: shared goes, and b hears SetReference(0, null).
    ASSERT_EQ(b->DeleteReference(0), REF_SUCCEED);
    EXPECT_EQ(Node::live, withShared);
    EXPECT_EQ(b->setCalls.back(), (std::pair<int, ReferenceTarget*>{0, nullptr}));
    EXPECT_EQ(b->GetReference(0), nullptr);

    // Referencing the same target again changes nothing.
    ASSERT_EQ(a->MakeRefByID(FOREVER, 0, other), REF_SUCCEED);
    // If the old reference were dropped before the new one was made, other would reach zero
    // dependents and be freed while still in use.
    EXPECT_EQ(other->DependentCount(), 1);
    // A null target drops the reference.
    ASSERT_EQ(a->MakeRefByID(FOREVER, 0, nullptr), REF_SUCCEED);
    EXPECT_EQ(a->GetReference(0), nullptr);
    EXPECT_EQ(Node::live, withShared - 1);
}

TEST_F(ReferenceTest, ATargetNeverReferencedIsNotFreedByAnyoneElse) {
    NodePtr lone = NewNode();
    NodePtr maker = NewNode();
    EXPECT_EQ(maker->DeleteReference(0), REF_FAIL);
    // With no references to drop this does nothing. A node is freed when its last reference goes,
    // so one that never had any, such as lone, stays until its owner deletes it.
    maker->DeleteAllRefsFromMe();
    EXPECT_EQ(lone->DependentCount(), 0);
}

TEST_F(ReferenceTest, DeletingAMakerDropsItsReferencesAndFreesWhatNobodyElseHolds) {
    NodePtr keeper = NewNode();
    Node* maker = new Node(3);
    Node* onlyMine = new Node;
    Node* alsoKept = new Node;
    ASSERT_EQ(maker->MakeRefByID(FOREVER, 0, onlyMine), REF_SUCCEED);
    // Index 1 stays empty, so deleting the maker has to get past a gap to reach the reference at
    // 2.
    ASSERT_EQ(maker->MakeRefByID(FOREVER, 2, alsoKept), REF_SUCCEED);
    ASSERT_EQ(keeper->MakeRefByID(FOREVER, 0, alsoKept), REF_SUCCEED);
    const int before = Node::live;
    maker->DeleteThis();
    EXPECT_EQ(Node::live, before - 2) << "the maker and onlyMine";
    EXPECT_EQ(alsoKept->DependentCount(), 1);
    EXPECT_EQ(keeper->GetReference(0), alsoKept);
}

TEST_F(ReferenceTest, DeletingATargetClearsEveryReferenceToIt) {
    NodePtr a = NewNode(2);
    NodePtr b = NewNode();
    Node* target = new Node;
    ASSERT_EQ(a->MakeRefByID(FOREVER, 1, target), REF_SUCCEED);
    ASSERT_EQ(b->MakeRefByID(FOREVER, 0, target), REF_SUCCEED);
    // Deleting a target that still has dependents is allowed: each is told through SetReference
    // with null at its own index, so no maker keeps a pointer to freed memory.
    target->DeleteThis();
    EXPECT_EQ(a->GetReference(1), nullptr);
    EXPECT_EQ(b->GetReference(0), nullptr);
    EXPECT_EQ(a->setCalls.back(), (std::pair<int, ReferenceTarget*>{1, nullptr}));
    // Nothing is left that could point at it.
    EXPECT_EQ(a->DeleteReference(1), REF_SUCCEED);
}

TEST_F(ReferenceTest, AMakerDeletedDuringANotificationHearsNothingMore) {
    Node* target = new Node;
    NodePtr first = NewNode();
    Node* second = new Node;
    NodePtr third = NewNode();
    ASSERT_EQ(first->MakeRefByID(FOREVER, 0, target), REF_SUCCEED);
    ASSERT_EQ(second->MakeRefByID(FOREVER, 0, target), REF_SUCCEED);
    ASSERT_EQ(third->MakeRefByID(FOREVER, 0, target), REF_SUCCEED);
    // The list of dependents shrinks while it is being walked. The third node must still get
    // exactly one message, neither skipped nor repeated, and the dependents fall from three to
    // two.
    first->onMessage = [&] { second->DeleteThis(); };  // second must not be called afterwards
    EXPECT_EQ(target->NotifyDependents(FOREVER, 0, REFMSG_CHANGE), REF_SUCCEED);
    EXPECT_EQ(first->received.size(), 1u);
    EXPECT_EQ(third->received.size(), 1u);
    EXPECT_EQ(target->DependentCount(), 2);
}

TEST_F(ReferenceTest, ATargetDeletedDuringItsOwnNotificationStopsIt) {
    Node* target = new Node;
    NodePtr first = NewNode();
    NodePtr second = NewNode();
    ASSERT_EQ(first->MakeRefByID(FOREVER, 0, target), REF_SUCCEED);
    ASSERT_EQ(second->MakeRefByID(FOREVER, 0, target), REF_SUCCEED);
    // The target is deleted while its own NotifyDependents is still running, so the call must not
    // touch the object after this handler returns. It still reports success, and second gets a
    // cleared reference instead of a message.
    first->onMessage = [&] { target->DeleteThis(); };
    EXPECT_EQ(target->NotifyDependents(FOREVER, 0, REFMSG_CHANGE), REF_SUCCEED);
    EXPECT_EQ(first->received.size(), 1u);
    EXPECT_TRUE(second->received.empty());
    EXPECT_EQ(second->GetReference(0), nullptr);
}

TEST_F(ReferenceTest, ALastReferenceDroppedDuringANotificationFreesTheTargetSafely) {
    Node* target = new Node;
    NodePtr only = NewNode();
    ASSERT_EQ(only->MakeRefByID(FOREVER, 0, target), REF_SUCCEED);
    // This drops the target's last reference from inside the target's own call. By the time that
    // call has returned, the target must be gone, with nothing else needed to free it.
    only->onMessage = [&] { only->DeleteReference(0); };
    const int before = Node::live;
    target->NotifyDependents(FOREVER, 0, REFMSG_CHANGE);
    EXPECT_EQ(Node::live, before - 1);
}

TEST_F(ReferenceTest, ObjectsReferencingEachOtherAreFreedTogether) {
    Node* a = new Node;
    Node* b = new Node;
    NodePtr root = NewNode();
    // The two nodes keep each other alive, so dropping outside references alone can never free
    // them; one has to be deleted explicitly.
    ASSERT_EQ(a->MakeRefByID(FOREVER, 0, b), REF_SUCCEED);
    ASSERT_EQ(b->MakeRefByID(FOREVER, 0, a), REF_SUCCEED);
    ASSERT_EQ(root->MakeRefByID(FOREVER, 0, a), REF_SUCCEED);
    // Counts a, b and root. Dropping root frees only root, for -1; deleting a then takes b with
    // it, for -3.
    const int before = Node::live;
    root.reset();  // root goes; a then has b's reference only
    EXPECT_EQ(Node::live, before - 1);
    a->DeleteThis();  // b loses its only dependent and goes too
    EXPECT_EQ(Node::live, before - 3);
}

TEST_F(ReferenceTest, AnObjectReferencingItselfIsNotFreedByDroppingThatReference) {
    NodePtr self = NewNode();
    ASSERT_EQ(self->MakeRefByID(FOREVER, 0, self.get()), REF_SUCCEED);
    // The NodePtr still owns this node. If dropping its reference to itself freed it, the NodePtr
    // would delete it a second time at the end of the test.
    EXPECT_EQ(self->DeleteReference(0), REF_SUCCEED);
    EXPECT_EQ(self->GetReference(0), nullptr);
}

TEST(IntervalTest, IntersectionKeepsTheCommonSpan) {
    struct Case {
        Interval a, b, want;
    };
    // Intersection takes the later start and the earlier end: 0..100 with 50..150 gives 50..100.
    // Spans that do not meet keep the crossed ends, 20..10, and a start after the end is what
    // counts as empty.
    const Case cases[] = {
        {FOREVER, Interval(10, 20), Interval(10, 20)},
        {Interval(0, 100), Interval(50, 150), Interval(50, 100)},
        {Interval(0, 10), Interval(20, 30), Interval(20, 10)},
        {Interval(5, 5), FOREVER, Interval(5, 5)},
    };
    for (const Case& c : cases) {
        Interval x = c.a;
        x &= c.b;
        EXPECT_EQ(x, c.want);
    }
    Interval disjoint(0, 10);
    disjoint &= Interval(20, 30);
    EXPECT_TRUE(disjoint.Empty());
    // FOREVER covers the whole 32-bit range, so intersecting with it leaves the other interval
    // unchanged.
    EXPECT_EQ(FOREVER, Interval(INT32_MIN, INT32_MAX));
}

}  // namespace
}  // namespace tarnwick_test
