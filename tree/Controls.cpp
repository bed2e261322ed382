/*
 * Two Qt widgets. TStatusBar keeps the labels it adds, in order, and looks them up by index,
 * giving null or empty text outside the range. TRadioGroup puts each new radio button both in an
 * exclusive QButtonGroup, with its index as the id, and in a vertical layout. Toggles of the group
 * become ItemIndexChanged carrying the checked index.
 */
#include "tree/Controls.h"

#include <QButtonGroup>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

TStatusBar::TStatusBar(QWidget* parent) : QStatusBar(parent)
{
    setSizeGripEnabled(false);
}

QLabel* TStatusBar::AddPanel(int width)
{
    auto* label = new QLabel(this);
    label->setTextFormat(Qt::PlainText);
    label->setFrameShape(QFrame::Panel);
    label->setFrameShadow(QFrame::Sunken);
    // Fixed-width panels get stretch 0; the others get stretch 1 and share the room left.
    if (width > 0) {
        label->setFixedWidth(width);
        addWidget(label, 0);
    } else {
        addWidget(label, 1);
    }
    FPanels.push_back(label);
    return label;
}

int TStatusBar::PanelCount() const
{
    return static_cast<int>(FPanels.size());
}

QLabel* TStatusBar::Panel(int index) const
{
    if (index < 0 || index >= PanelCount())
        return nullptr;
    return FPanels[static_cast<std::size_t>(index)];
}

QString TStatusBar::PanelText(int index) const
{
    const QLabel* panel = Panel(index);
    return panel ? panel->text() : QString();
}

void TStatusBar::SetPanelText(int index, const QString& text)
{
    if (QLabel* panel = Panel(index))
        panel->setText(text);
}

// ---------------------------------------------------------------------------

TRadioGroup::TRadioGroup(QWidget* parent) : TRadioGroup(QString(), parent)
{
}

TRadioGroup::TRadioGroup(const QString& title, QWidget* parent) : QGroupBox(title, parent)
{
    FButtons = new QButtonGroup(this);
    FButtons->setExclusive(true);
    FLayout = new QVBoxLayout(this);
    connect(FButtons, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        // idToggled fires for the button unchecked as well as the one checked; reporting only the
        // checked one emits once per change.
        if (checked)
            emit ItemIndexChanged(id);
    });
}

void TRadioGroup::ClearItems()
{
    for (QRadioButton* item : FItems) {
        // Removed from the button group before deletion; as AddItem takes ItemCount as the id, ids
        // start again from 0 after clearing.
        FButtons->removeButton(item);
        delete item;
    }
    FItems.clear();
}

int TRadioGroup::AddItem(const QString& text)
{
    auto* item = new QRadioButton(text, this);
    // Taken before push_back, so each id equals the item's position in FItems.
    const int index = ItemCount();
    FButtons->addButton(item, index);
    FLayout->addWidget(item);
    FItems.push_back(item);
    return index;
}

int TRadioGroup::ItemCount() const
{
    return static_cast<int>(FItems.size());
}

QRadioButton* TRadioGroup::Item(int index) const
{
    if (index < 0 || index >= ItemCount())
        return nullptr;
    return FItems[static_cast<std::size_t>(index)];
}

QString TRadioGroup::ItemText(int index) const
{
    const QRadioButton* item = Item(index);
    return item ? item->text() : QString();
}

int TRadioGroup::ItemIndex() const
{
    return FButtons->checkedId();
}

void TRadioGroup::SetItemIndex(int index)
{
    if (QRadioButton* item = Item(index)) {
        item->setChecked(true);
        return;
    }
    if (QAbstractButton* checked = FButtons->checkedButton()) {
        // An exclusive group refuses to uncheck its checked button, so exclusivity is lifted for
        // the moment; the -1 signal is sent by hand because the toggle handler reports only
        // checked buttons.
        FButtons->setExclusive(false);
        checked->setChecked(false);
        FButtons->setExclusive(true);
        emit ItemIndexChanged(-1);
    }
}
