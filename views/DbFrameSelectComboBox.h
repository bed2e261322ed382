// A selector of the children of one document node: a combo box filling the
// frame, its items sorted alphabetically (case-insensitive), filled by kind
// ("TABLE", "VAR", "ARRAY"), by tag or by an attribute ("DIM=2").
//
//     Selector->SetOptions(false, false, true);      // captions, one level, list only
//     Selector->Fill(document->Find("/MAPS-INFO", false), "");
//     Selector->SelectItem(previousName);
//     Selector->OnChange = [this](TFrameSelectComboBox*) { ... };
//
// Main thread only.
#pragma once

#include <QWidget>

#include <functional>
#include <string>
#include <vector>

class QComboBox;
class QResizeEvent;
class TDbNode;

class TFrameSelectComboBox : public QWidget {
    Q_OBJECT
public:
    explicit TFrameSelectComboBox(QWidget* parent = nullptr);
    ~TFrameSelectComboBox() override;

    // Stores the options and the combo style (list only, or editable), then
    // Clear.
    void SetOptions(bool showPaths, bool recursive, bool dropDownList);
    // Empties the list and the selected text.
    void Clear();
    void Fill(TDbNode* node, const std::string& filter);
    // Appends the children of the node that either filter lists; nothing for
    // no node.
    void FillFiltered(TDbNode* node, const std::string& filter1, const std::string& filter2);
    // Selects the item equal to the text (any case); when there is none, the
    // first item (list-only style) or the text itself (editable style). The
    // change handler runs in every case. True when the item was found.
    bool SelectItem(const std::string& text);

    const std::string& SelectedText() const { return FSelectedText; }
    bool ShowPaths() const { return FShowPaths; }
    bool Recursive() const { return FRecursive; }
    bool DropDownList() const { return FDropDownList; }
    // The item texts in the order shown.
    std::vector<std::string> Items() const;

    QComboBox* ComboBox = nullptr;
    // Called with the frame after every change.
    std::function<void(TFrameSelectComboBox*)> OnChange;
    // Called after OnChange.
    std::function<void(TFrameSelectComboBox*)> OnClick;

    // ---- Handlers ----
    void ComboBoxChange();
    void FrameResize();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void AddItem(const std::string& text);
    // The texts FillFiltered lists, in the order of the walk.
    void CollectFiltered(TDbNode* node, const std::string& filter1, const std::string& filter2,
                         std::vector<std::string>& texts) const;
    bool Lists(TDbNode* child, const std::string& filter1, const std::string& filter2, std::string& text) const;

    bool FShowPaths = false;
    bool FRecursive = false;
    bool FDropDownList = true;
    std::string FSelectedText;
};
