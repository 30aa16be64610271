// The preview, opened with F5 or from the file list's context menu, follows
// what the user types and tells what the batch will do with each file.

#include "form1fixture.h"
#include "previewmodel.h"
#include "previewwindow.h"

#include <QAction>

using namespace Qt::StringLiterals;

namespace {

class PreviewTest : public Form1Test
{
protected:
    PreviewWindow *preview() const { return form->findChild<PreviewWindow *>(u"preview"_s); }
    // The preview's rows once its newest plan is shown: name, new name, fate.
    QList<QStringList> rows() const
    {
        EXPECT_TRUE(QTest::qWaitFor([this] { return !preview()->isPlanning(); }, 10000));
        const PreviewModel *model = preview()->model();
        QList<QStringList> rows;
        for (int row = 0; row < model->rowCount(); ++row) {
            QStringList cells;
            for (int column = 0; column < model->columnCount(); ++column)
                cells.append(model->index(row, column).data().toString());
            rows.append(cells);
        }
        return rows;
    }
};

TEST_F(PreviewTest, FollowsTheTextsAndTellsWhatEachFileBecomes)
{
    QTest::keyClick(files(), Qt::Key_F5);
    ASSERT_TRUE(preview());
    EXPECT_TRUE(preview()->isVisible());
    EXPECT_FALSE(preview()->geometry().intersects(form->geometry())) << "beside the window";

    QTest::keyClicks(text(0), u"b"_s);
    QTest::keyClicks(text(1), u"a"_s);
    EXPECT_EQ(rows(),
              (QList<QStringList> {
                      { u"memo_a.txt"_s, u""_s, u"変更前の文字列がないため、そのまま"_s },
                      { u"memo_b.txt"_s, u"memo_a.txt"_s,
                        u"同じ名前のファイルがあるため、そのまま"_s },
                      { u"photo.jpg"_s, u""_s, u"変更前の文字列がないため、そのまま"_s } }));

    QTest::keyClick(text(1), Qt::Key_Backspace);
    QTest::keyClicks(text(1), u"c"_s);
    EXPECT_EQ(rows()[1], (QStringList { u"memo_b.txt"_s, u"memo_c.txt"_s, u"リネームします"_s }));
    EXPECT_EQ(listed(), (QList<QByteArray> { "memo_a.txt", "memo_b.txt", "photo.jpg" }))
            << "the preview changes nothing";

    // What the batch then does is what the preview said.
    press(0);
    EXPECT_EQ(listed(), (QList<QByteArray> { "memo_a.txt", "memo_c.txt", "photo.jpg" }));
    EXPECT_EQ(rows()[1][0], u"memo_c.txt"_s) << "the preview follows the folder too";
}

// Where the replacement text went in each new name, as the preview marks
// it: a part per occurrence, an empty one where text was only taken out.
TEST_F(PreviewTest, MarksWhereTheReplacementWent)
{
    QTest::keyClick(files(), Qt::Key_F5);
    ASSERT_TRUE(preview());
    const auto partsOf = [this](int row) {
        EXPECT_TRUE(QTest::qWaitFor([this] { return !preview()->isPlanning(); }, 10000));
        const QModelIndex index = preview()->model()->index(row, PreviewModel::NewNameColumn);
        QList<QPoint> parts;
        for (const QVariant &part : index.data(PreviewModel::ReplacedPartsRole).toList())
            parts.append(part.toPoint());
        return std::pair(index.data().toString(), parts);
    };
    QTest::keyClicks(text(0), u"m"_s);
    QTest::keyClicks(text(1), u"MM"_s);
    EXPECT_EQ(partsOf(0),
              std::pair(u"MMeMMo_a.txt"_s, QList<QPoint> { QPoint(0, 2), QPoint(3, 2) }));
    EXPECT_EQ(partsOf(2), std::pair(QString(), QList<QPoint> {})) << "photo.jpg stays";

    retype(text(1), u""_s);
    EXPECT_EQ(partsOf(1), std::pair(u"eo_b.txt"_s, QList<QPoint> { QPoint(0, 0), QPoint(1, 0) }));
}

// A new name that cannot be taken is shown with why, before anything is
// tried.
TEST_F(PreviewTest, SaysWhyANewNameCannotBeTaken)
{
    QTest::keyClick(files(), Qt::Key_F5);
    ASSERT_TRUE(preview());
    QTest::keyClicks(text(0), u"memo"_s);
    retype(text(1), u"."_s);
    EXPECT_EQ(rows()[0][2], u"新しい名前が「.」で始まり、隠しファイルになるため、そのまま"_s);
    EXPECT_EQ(rows()[0][1], u"._a.txt"_s) << "the name it would have had";
}

TEST_F(PreviewTest, IsInTheFileListsContextMenu)
{
    const QList<QAction *> actions = files()->actions();
    const auto found = std::find_if(actions.begin(), actions.end(), [](const QAction *action) {
        return action->text() == u"プレビュー"_s;
    });
    ASSERT_NE(found, actions.end());
    EXPECT_EQ((*found)->shortcut(), QKeySequence(Qt::Key_F5));
    (*found)->trigger();
    ASSERT_TRUE(preview());
    EXPECT_TRUE(preview()->isVisible());
}

} // namespace
