/*
 * Fills a combo box with the captions of a document node's children that the filters list, kept in
 * the order CompareListText gives, and reports each change through OnChange and then OnClick.
 * SetOptions sets the style and empties the list. FillFiltered walks the node, recursing when
 * asked, and asks Lists whether each child is listed and under which text. It then takes the whole
 * sorted list at once, or inserts each text through AddItem. Changes made by code run under a
 * signal blocker, so ComboBoxChange, which copies the shown text into FSelectedText, runs only on
 * user input or through SelectItem.
 */
#include "views/DbFrameSelectComboBox.h"

#include "tree/DbNode.h"
#include "tree/DbTable.h"
#include "tree/DbVar.h"
#include "tree/TextCodec.h"
#include "views/ListOrder.h"

#include <QComboBox>
#include <QLineEdit>
#include <QResizeEvent>
#include <QSignalBlocker>
#include <QStringList>

#include <algorithm>
#include <utility>

TFrameSelectComboBox::TFrameSelectComboBox(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("FrameSelectComboBox"));
    ComboBox = new QComboBox(this);
    ComboBox->setObjectName(QStringLiteral("ComboBox"));
    ComboBox->setEditable(false);
    ComboBox->setInsertPolicy(QComboBox::NoInsert);
    // activated fires only when the user picks an item, never for an index set by code.
    connect(ComboBox, qOverload<int>(&QComboBox::activated), this, [this] { ComboBoxChange(); });
    connect(ComboBox, &QComboBox::editTextChanged, this, [this] {
        // Only text typed while the line edit has focus counts as a change.
        if (ComboBox->isEditable() && ComboBox->lineEdit() && ComboBox->lineEdit()->hasFocus())
            ComboBoxChange();
    });
    // The frame is never shorter than the combo box, so FrameResize can centre it.
    setMinimumHeight(ComboBox->sizeHint().height());
    FrameResize();
}

TFrameSelectComboBox::~TFrameSelectComboBox() = default;

void TFrameSelectComboBox::SetOptions(bool showPaths, bool recursive, bool dropDownList)
{
    FShowPaths = showPaths;
    FRecursive = recursive;
    FDropDownList = dropDownList;
    {
        const QSignalBlocker block(ComboBox);
        // The style changes under the blocker, so the switch itself reports no change.
        ComboBox->setEditable(!dropDownList);
        if (ComboBox->isEditable())
            ComboBox->setInsertPolicy(QComboBox::NoInsert);
    }
    // New options always start from an empty list and no selection.
    Clear();
}

void TFrameSelectComboBox::Clear()
{
    const QSignalBlocker block(ComboBox);
    ComboBox->clear();
    if (ComboBox->isEditable())
        ComboBox->setEditText(QString());
    FSelectedText.clear();
}

void TFrameSelectComboBox::Fill(TDbNode* node, const std::string& filter)
{
    FillFiltered(node, filter, std::string());
}

bool TFrameSelectComboBox::Lists(TDbNode* child, const std::string& filter1, const std::string& filter2,
                                 std::string& text) const
{
    auto either = [&](const char* kind) { return filter1 == kind || filter2 == kind; };
    bool listed = false;
    // The kinds are checked in this order, so filters "VAR" and "TABLE" together list tables only.
    if (either("TABLE")) {
        listed = AsTable(child) != nullptr;
        text = child->Name();
    } else if (either("VAR")) {
        listed = AsVar(child) != nullptr;
        text = child->Name();
    } else if (either("ARRAY")) {
        TDbVar* var = AsVar(child);
        // A variable of one element is no array.
        listed = var && var->ElementCount() > 1;
        text = child->Name();
    } else {
        // An empty first filter matches every child, while an empty second filter matches none.
        // "DIM=2" compares the attribute DIM with "2"; any other filter is compared with the
        // child's tag.
        auto matches = [child](const std::string& filter, bool emptyMatchesAll) {
            if (filter.empty() && emptyMatchesAll)
                return true;
            const std::size_t eq = filter.find('=');
            if (eq != std::string::npos)
                return child->ReadString(filter.substr(0, eq), std::string()) == filter.substr(eq + 1);
            return filter == child->Name();
        };
        listed = matches(filter1, true) || matches(filter2, false);
        text = child->ReadString("NAME", std::string());
        if (text.empty())
            text = child->Name();
    }
    // Paths replace the caption only for listed children.
    if (listed && FShowPaths)
        text = child->DisplayPath();
    return listed;
}

void TFrameSelectComboBox::FillFiltered(TDbNode* node, const std::string& filter1, const std::string& filter2)
{
    std::vector<std::string> texts;
    CollectFiltered(node, filter1, filter2, texts);
    // An empty selector takes the list at once, sorted as AddItem places each
    // text (after those it equals): placed one by one, each text was
    // compared with the whole list before it.
    if (ComboBox->count() > 0 || !FSelectedText.empty()) {
        for (const std::string& text : texts)
            AddItem(text);
        return;
    }
    // The strict comparison keeps equal texts in walk order.
    std::stable_sort(texts.begin(), texts.end(),
                     [](const std::string& a, const std::string& b) { return CompareListText(a, b) < 0; });
    QStringList items;
    items.reserve(qsizetype(texts.size()));
    for (const std::string& text : texts)
        items.append(ToQt(text));
    const QSignalBlocker block(ComboBox);
    const QString edit = ComboBox->currentText();
    // Adding items to an empty box selects the first one. The saved edit text is restored, or in
    // list-only style the box is set back to no selection.
    ComboBox->addItems(items);
    if (ComboBox->isEditable())
        ComboBox->setEditText(edit);
    else
        ComboBox->setCurrentIndex(-1);
}

void TFrameSelectComboBox::CollectFiltered(TDbNode* node, const std::string& filter1, const std::string& filter2,
                                           std::vector<std::string>& texts) const
{
    if (!node)
        return;
    // The walk is depth-first: a child's own text comes before those of its descendants.
    for (int i = 0; i < node->Count(); ++i) {
        TDbNode* child = node->Items(i);
        if (!child)
            continue;
        std::string text;
        if (Lists(child, filter1, filter2, text))
            texts.push_back(std::move(text));
        if (FRecursive)
            CollectFiltered(child, filter1, filter2, texts);
    }
}

void TFrameSelectComboBox::AddItem(const std::string& text)
{
    // The insertion point is before the first item that compares greater, or at the end when none
    // does.
    int at = ComboBox->count();
    for (int i = 0; i < ComboBox->count(); ++i) {
        if (CompareListText(text, FromQt(ComboBox->itemText(i))) < 0) {
            at = i;
            break;
        }
    }
    const QSignalBlocker block(ComboBox);
    const QString edit = ComboBox->currentText();
    ComboBox->insertItem(at, ToQt(text));
    // A list-only box with no selected text stays unselected after the insertion.
    if (ComboBox->isEditable())
        ComboBox->setEditText(edit);
    else if (FSelectedText.empty())
        ComboBox->setCurrentIndex(-1);
}

std::vector<std::string> TFrameSelectComboBox::Items() const
{
    std::vector<std::string> items;
    for (int i = 0; i < ComboBox->count(); ++i)
        items.push_back(FromQt(ComboBox->itemText(i)));
    return items;
}

bool TFrameSelectComboBox::SelectItem(const std::string& text)
{
    int found = -1;
    for (int i = 0; i < ComboBox->count(); ++i) {
        // The first item that compares equal wins.
        if (CompareListText(text, FromQt(ComboBox->itemText(i))) == 0) {
            found = i;
            break;
        }
    }
    {
        const QSignalBlocker block(ComboBox);
        if (found >= 0)
            ComboBox->setCurrentIndex(found);
        else if (!ComboBox->isEditable())
            ComboBox->setCurrentIndex(ComboBox->count() > 0 ? 0 : -1);
        else
            ComboBox->setEditText(ToQt(text));
    }
    // This runs outside the blocker and in every case, even when nothing changed.
    ComboBoxChange();
    return found >= 0;
}

void TFrameSelectComboBox::ComboBoxChange()
{
    FSelectedText = FromQt(ComboBox->currentText());
    if (OnChange)
        OnChange(this);
    if (OnClick)
        OnClick(this);
}

void TFrameSelectComboBox::FrameResize()
{
    const int h = ComboBox->sizeHint().height();
    // The minimum height set in the constructor keeps the vertical offset from going negative.
    ComboBox->setGeometry(0, (height() - h) / 2, width(), h);
}

void TFrameSelectComboBox::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    FrameResize();
}
