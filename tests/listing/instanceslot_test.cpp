#include "folderfixture.h"
#include "instanceslot.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Each running program takes the lowest number none of the others holds,
// and gives it back when it ends.
TEST(InstanceSlot, TakesTheLowestNumberNoOtherHolds)
{
    FolderFixture runtime;
    const QString folder = QFile::decodeName(runtime.pathOf("velnix"));
    auto first = std::make_unique<InstanceSlot>(folder);
    const InstanceSlot second(folder);
    EXPECT_EQ(first->number(), 0);
    EXPECT_EQ(second.number(), 1);
    first.reset(); // that program ended
    const InstanceSlot third(folder);
    EXPECT_EQ(third.number(), 0);
    const InstanceSlot fourth(folder);
    EXPECT_EQ(fourth.number(), 2);
}

TEST(InstanceSlot, IsTheFirstWhereNoFolderCanBeMade)
{
    FolderFixture runtime;
    runtime.write("file", "not a folder");
    const InstanceSlot slot(QFile::decodeName(runtime.pathOf("file/velnix")));
    EXPECT_EQ(slot.number(), 0);
}

} // namespace
