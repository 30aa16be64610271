#include "form1fixture.h"

#include <QAccessible>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace {

QString spokenName(QWidget *control)
{
    QAccessibleInterface *interface = QAccessible::queryAccessibleInterface(control);
    return interface ? interface->text(QAccessible::Name) : QString();
}

QAccessible::Role spokenRole(QWidget *control)
{
    QAccessibleInterface *interface = QAccessible::queryAccessibleInterface(control);
    return interface ? interface->role() : QAccessible::NoRole;
}

TEST_F(Form1Test, EveryControlTellsAScreenReaderItsJapaneseName)
{
    const struct
    {
        QString control;
        QString name;
        QAccessible::Role role;
    } cases[] = {
        { u"Drive1"_s, u"ドライブ"_s, QAccessible::ComboBox },
        { u"Dir1"_s, u"フォルダ"_s, QAccessible::Tree },
        { u"File1"_s, u"ファイル名"_s, QAccessible::List },
        { u"Text1(0)"_s, u"変更前"_s, QAccessible::EditableText },
        { u"Text1(1)"_s, u"変更後"_s, QAccessible::EditableText },
        { u"Text1(2)"_s, u"ファイルの種類"_s, QAccessible::EditableText },
        { u"Command1(0)"_s, u"リネーム"_s, QAccessible::Button },
        { u"Command1(1)"_s, u"コピー"_s, QAccessible::Button },
        { u"Label1(0)"_s, u"変更前"_s, QAccessible::StaticText },
        { u"Label1(1)"_s, u"変更後"_s, QAccessible::StaticText },
        { u"Label1(2)"_s, u"→"_s, QAccessible::StaticText },
        // Shown only where a batch cut short left something to tell.
        { u"leftoversNotice"_s, u"中断された一括処理について"_s, QAccessible::StaticText },
        { u"putLeftoversRight"_s, u"片付ける"_s, QAccessible::Button },
    };
    for (const auto &expected : cases) {
        QWidget *control = this->control<QWidget>(expected.control);
        ASSERT_TRUE(control);
        EXPECT_EQ(spokenName(control), expected.name) << expected.control.toStdString();
        EXPECT_EQ(spokenRole(control), expected.role) << expected.control.toStdString();
    }

    // The chosen volume is Drive1's value; the tree's one column has a title.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(drive())->text(QAccessible::Value),
              drive()->currentText());
    QAccessibleTableInterface *tree
            = QAccessible::queryAccessibleInterface(dir())->tableInterface();
    ASSERT_TRUE(tree);
    EXPECT_EQ(tree->columnDescription(0), u"フォルダ"_s);

    // The window is a frame named by its title, read when it gets focus.
    EXPECT_EQ(spokenRole(form.get()), QAccessible::Window);
    EXPECT_EQ(spokenName(form.get()), form->windowTitle());

    // The buttons say what they act on: the open folder and its listed files.
    const QString folderName = QFileInfo(QFile::decodeName(folder.path())).fileName();
    for (const auto &[index, action] : { std::pair { 0, u"リネーム"_s }, { 1, u"コピー"_s } })
        EXPECT_EQ(QAccessible::queryAccessibleInterface(button(index))
                          ->text(QAccessible::Description),
                  u"%1 の 3 個のファイルを%2"_s.arg(folderName, action));

    // File1's rows are read by name and offer nothing to do: they cannot be
    // chosen.
    QAccessibleInterface *list = QAccessible::queryAccessibleInterface(files());
    ASSERT_EQ(list->childCount(), 3);
    QAccessibleInterface *row = list->child(1);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->role(), QAccessible::ListItem);
    EXPECT_EQ(row->text(QAccessible::Name), u"memo_b.txt"_s);
    EXPECT_EQ(list->indexOfChild(row), 1);
    EXPECT_EQ(row->parent(), list);
    EXPECT_FALSE(row->actionInterface());
    EXPECT_EQ(list->childAt(row->rect().center().x(), row->rect().center().y()), row);

    // A control added later without a name would be announced by its role alone.
    const auto controls = form->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    EXPECT_EQ(controls.size(), std::size(cases));
    for (QWidget *control : controls)
        EXPECT_FALSE(spokenName(control).isEmpty()) << control->objectName().toStdString();
}

} // namespace
