/*
 * Checks that TemporaryName::read undoes TemporaryName::name field by field, and that it gives
 * nothing for names which merely resemble such a form.
 */
#include "temporaryname.h"

#include <QList>

#include <gtest/gtest.h>

namespace {

// What a name says must be what it was made from, for every kind and form,
// or recovery would put a file under a name it never had.
TEST(TemporaryName, IsReadBackAsMade)
{
    // The second row's original contains a mark of its own, so reading must split at the last one.
    // An empty original gives the short form, and an empty boot must come back empty.
    const QList<TemporaryName> made {
        { LeftoverKind::Moving, "img.jpg", "89abcdef", "42", 0 },
        { LeftoverKind::Moving, "a.velnix-1-2", "89abcdef", "42", 7 },
        { LeftoverKind::Part, "copy.jpg", "89abcdef", "42", 1 },
        { LeftoverKind::Part, {}, "89abcdef", "42", 1 },
        { LeftoverKind::Moving, {}, "89abcdef", "42", 0 },
        { LeftoverKind::Probe, {}, "89abcdef", "42", 3 },
        { LeftoverKind::Moving, "img.jpg", {}, "42", 0 },
    };
    for (const TemporaryName &temporary : made) {
        const QByteArray name = temporary.name();
        SCOPED_TRACE(name.constData());
        const std::optional<TemporaryName> read = TemporaryName::read(name);
        // Ends the test before an empty optional is used.
        ASSERT_TRUE(read);
        EXPECT_EQ(read->kind, temporary.kind);
        EXPECT_EQ(read->original, temporary.original);
        EXPECT_EQ(read->boot, temporary.boot);
        EXPECT_EQ(read->process, temporary.process);
        EXPECT_EQ(read->attempt, temporary.attempt);
    }
}

TEST(TemporaryName, NamesNoBatchMakesAreNotRead)
{
    // Several of these miss by one detail: no leading dot, capital hex digits, something after the
    // attempt, or one number too many.
    for (const QByteArray name :
         { "img.jpg", ".hidden", "a.velnix-89abcdef-42-0", ".a.velnix-", ".a.velnix-x-0",
           ".a.velnix-89ABCDEF-42-0", ".a.velnix-89abcdef-42-0.partial", ".velnix-case-42",
           ".a.velnix-1-2-3-4" }) {
        SCOPED_TRACE(name.constData());
        EXPECT_FALSE(TemporaryName::read(name));
    }
}

} // namespace
