#include "form1fixture.h"

#include <QAccessible>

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

    // A control added later without a name would be announced by its role alone.
    const auto controls = form->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    EXPECT_EQ(controls.size(), std::size(cases));
    for (QWidget *control : controls)
        EXPECT_FALSE(spokenName(control).isEmpty()) << control->objectName().toStdString();
}

} // namespace
