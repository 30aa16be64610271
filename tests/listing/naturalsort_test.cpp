/*
 * Checks that names sort in place, whatever their case, with digits compared as numbers: a9 before
 * a10.
 */
#include "naturalsort.h"

#include <gtest/gtest.h>

namespace {

TEST(NaturalSort, SortsAsAFileManager)
{
    QList<QByteArray> names = { "file10.txt", "File2.txt", "file1.txt", "b", "A", "a10", "a9" };
    sortNaturally(names);
    EXPECT_EQ(
            names,
            (QList<QByteArray> { "A", "a9", "a10", "b", "file1.txt", "File2.txt", "file10.txt" }));
}

} // namespace
