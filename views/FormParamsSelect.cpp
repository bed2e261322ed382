/*
 * Builds the "Select Parameters" list from a document branch and writes the ticks back as tagged
 * children of a target node. SetParams stores the root, tag and target; the first programmatic
 * showing calls FormShow, which runs Fill, and Fill walks the root with AddItems and ticks each
 * item whose text the target already holds. OK calls WriteEntries on the real target and closes,
 * while Cancel closes without touching it. Toggling "Sort" passes the current ticks through a
 * temporary node so they survive the re-fill.
 */
#include "views/FormParamsSelect.h"

#include "tree/DbNode.h"
#include "tree/DbVar.h"
#include "tree/TextCodec.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

// Cleared by the destructor when it still points at the dialog being destroyed.
TFormParamsSelect* FormParamsSelect = nullptr;

namespace {

// Linear scan of the direct children of `entries`; a null node holds nothing. Matching is by text
// alone, so two list items with the same text are ticked or unticked together.
bool HasEntry(const TDbNode* entries, const std::string& tag, const std::string& text)
{
    if (entries == nullptr)
        return false;
    for (int i = 0; i < entries->Count(); ++i) {
        const TDbNode* child = entries->Items(i);
        if (child->Name() == tag && child->Value() == text)
            return true;
    }
    return false;
}

// Returns the bytes that Fill stored under Qt::UserRole, not the displayed QString, so what is
// written back matches what was read.
std::string ItemText(const QListWidgetItem* item)
{
    return item->data(Qt::UserRole).toByteArray().toStdString();
}

} // namespace

TFormParamsSelect::TFormParamsSelect(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Select Parameters"));
    setObjectName(QStringLiteral("FormParamsSelect"));
    // A fixed single border: no resizing, no maximize box.
    setWindowFlags((windowFlags() | Qt::MSWindowsFixedSizeDialogHint) & ~Qt::WindowContextHelpButtonHint);
    setFixedSize(561, 400);

    CheckListBox = new QListWidget(this);
    CheckListBox->setObjectName(QStringLiteral("CheckListBox"));
    CheckBoxSort = new QCheckBox(QStringLiteral("Sort"), this);
    CheckBoxSort->setObjectName(QStringLiteral("CheckBoxSort"));
    CheckBoxSort->setChecked(true);
    ButtonSelectAll = new QPushButton(QStringLiteral("Select All"), this);
    ButtonSelectAll->setToolTip(QStringLiteral("Select all parameters"));
    ButtonUnselectAll = new QPushButton(QStringLiteral("Unselect All"), this);
    ButtonUnselectAll->setToolTip(QStringLiteral("Unselect all parameters"));
    ButtonCancel = new QPushButton(QStringLiteral("Cancel"), this);
    ButtonCancel->setToolTip(QStringLiteral("Cancel selection and close window"));
    ButtonOK = new QPushButton(QStringLiteral("OK"), this);
    ButtonOK->setToolTip(QStringLiteral("Accept selection and close window"));
    // The default button makes Enter accept; Cancel goes straight to reject and writes nothing.
    ButtonOK->setDefault(true);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(CheckBoxSort);
    bottom->addStretch(1);
    bottom->addWidget(ButtonSelectAll);
    bottom->addWidget(ButtonUnselectAll);
    bottom->addWidget(ButtonCancel);
    bottom->addWidget(ButtonOK);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(CheckListBox, 1);
    layout->addLayout(bottom);

    connect(ButtonOK, &QPushButton::clicked, this, [this] { ButtonOKClick(); });
    connect(ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ButtonSelectAll, &QPushButton::clicked, this, [this] { ButtonSelectAllClick(); });
    connect(ButtonUnselectAll, &QPushButton::clicked, this, [this] { ButtonUnselectAllClick(); });
    connect(CheckBoxSort, &QCheckBox::clicked, this, [this] { CheckBoxSortClick(); });
}

TFormParamsSelect::~TFormParamsSelect()
{
    if (FormParamsSelect == this)
        FormParamsSelect = nullptr;
}

void TFormParamsSelect::SetParams(const std::string& mask, const TDbNode* root, bool usePaths, const std::string& tag,
                                  TDbNode* target)
{
    FMask = mask;
    FRoot = root;
    FUsePaths = usePaths;
    FTag = tag;
    FTarget = target;
}

void TFormParamsSelect::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Spontaneous shows, such as restoring from minimized, come from the window system; skipping
    // them keeps the user's unsaved ticks from being reset by a re-fill.
    if (!event->spontaneous())
        FormShow();
}

void TFormParamsSelect::FormShow()
{
    Fill(FTarget);
}

void TFormParamsSelect::AddItems(const TDbNode* node, const TDbNode* entries,
                                 std::vector<std::pair<std::string, bool>>& items) const
{
    // Depth-first walk, so an unsorted list follows the tree order.
    for (int i = 0; i < node->Count(); ++i) {
        const TDbNode* child = node->Items(i);
        if (child->Kind() == TDbNode::KindVar) {
            auto* var = static_cast<const TDbVar*>(child);
            std::string text;
            if (FUsePaths) {
                text = child->DisplayPathFrom(FRoot);
                // The display path is relative to the root; its leading slash is dropped, so a
                // variable "RPM" under the root is offered as "RPM", not "/RPM".
                if (!text.empty() && text[0] == '/')
                    text.erase(0, 1);
            } else {
                text = child->Name();
            }
            const int count = var->ElementCount();
            // An array of 3 elements named "T" becomes the items "T[0]", "T[1]" and "T[2]", each
            // ticked independently; a count of 0 or 1 gives the plain name.
            if (count < 2) {
                items.emplace_back(text, HasEntry(entries, FTag, text));
            } else {
                for (int e = 0; e < count; ++e) {
                    std::string element = text + "[" + std::to_string(e) + "]";
                    const bool ticked = HasEntry(entries, FTag, element);
                    items.emplace_back(std::move(element), ticked);
                }
            }
        } else if (child->Kind() == TDbNode::KindPlain && (child->Name() == "MAP-INFO" || child->Name() == "ACTIVATION")) {
            std::string text = child->ReadString("NAME", "");
            const bool ticked = HasEntry(entries, FTag, text);
            items.emplace_back(std::move(text), ticked);
        } else {
            // Any other node, including a variable of another kind, is only a container whose
            // children are searched.
            AddItems(child, entries, items);
        }
    }
}

void TFormParamsSelect::Fill(const TDbNode* entries)
{
    CheckListBox->clear();
    // With no root the list stays empty, and a later OK then removes every tagged entry from the
    // target.
    if (FRoot == nullptr)
        return;
    std::vector<std::pair<std::string, bool>> items;
    AddItems(FRoot, entries, items);
    if (CheckBoxSort->isChecked()) {
        // Alphabetical without regard to case, as the platform's sorted lists.
        std::stable_sort(items.begin(), items.end(), [](const auto& a, const auto& b) {
            return ToQt(a.first).compare(ToQt(b.first), Qt::CaseInsensitive) < 0;
        });
    }
    for (const auto& [text, ticked] : items) {
        auto* item = new QListWidgetItem(ToQt(text), CheckListBox);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        item->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
        // The item's own bytes, so that the entry holds exactly the text offered.
        item->setData(Qt::UserRole, QByteArray(text.data(), qsizetype(text.size())));
    }
}

void TFormParamsSelect::WriteEntries(TDbNode* target) const
{
    if (target == nullptr)
        return;
    // Walks backwards so that deleting a child does not shift the children still to be visited.
    for (int i = target->Count() - 1; i >= 0; --i) {
        TDbNode* child = target->Items(i);
        if (child->Name() == FTag)
            child->Delete();
    }
    // Entries are appended in the list's current order, sorted or not.
    for (int i = 0; i < CheckListBox->count(); ++i) {
        const QListWidgetItem* item = CheckListBox->item(i);
        if (item->checkState() == Qt::Checked)
            target->AddNode(FTag, ItemText(item));
    }
}

void TFormParamsSelect::ButtonOKClick()
{
    WriteEntries(FTarget);
    accept();
}

void TFormParamsSelect::ButtonSelectAllClick()
{
    for (int i = 0; i < CheckListBox->count(); ++i)
        CheckListBox->item(i)->setCheckState(Qt::Checked);
}

void TFormParamsSelect::ButtonUnselectAllClick()
{
    for (int i = 0; i < CheckListBox->count(); ++i)
        CheckListBox->item(i)->setCheckState(Qt::Unchecked);
}

void TFormParamsSelect::CheckBoxSortClick()
{
    if (FTarget == nullptr)
        return;
    // The ticks go through a stand-in node, so the real target changes only on OK.
    TDbNode ticks;
    // WriteEntries and Fill both go by text, so the ticks survive a reorder.
    WriteEntries(&ticks);
    Fill(&ticks);
}

std::vector<std::string> TFormParamsSelect::ItemTexts() const
{
    std::vector<std::string> texts;
    for (int i = 0; i < CheckListBox->count(); ++i)
        texts.push_back(ItemText(CheckListBox->item(i)));
    return texts;
}

std::vector<bool> TFormParamsSelect::ItemChecks() const
{
    std::vector<bool> checks;
    for (int i = 0; i < CheckListBox->count(); ++i)
        checks.push_back(CheckListBox->item(i)->checkState() == Qt::Checked);
    return checks;
}

void TFormParamsSelect::SetItemChecked(int index, bool checked)
{
    // QListWidget::item gives null for an index out of range, so such a call does nothing.
    if (QListWidgetItem* item = CheckListBox->item(index))
        item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}
