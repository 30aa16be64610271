/*
 * Checks that a fixture has a writable folder once built, and that the constructor throws when the
 * parent is a plain file or does not exist.
 */
#include "folderfixture.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

TEST(FolderFixture, MakesItsFolderOrRefusesToStart)
{
    const FolderFixture parent;
    ASSERT_FALSE(parent.path().isEmpty());
    parent.write("file");
    EXPECT_TRUE(parent.exists("file"));

    EXPECT_THROW(FolderFixture(parent.pathOf("file")), std::runtime_error)
            << "a parent that is not a folder";
    EXPECT_THROW(FolderFixture(parent.pathOf("missing")), std::runtime_error)
            << "a parent that does not exist";
}

} // namespace
