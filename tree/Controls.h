// Small controls of the program's windows: the status bar with panels and
// the radio group. Other code recognises them with qobject_cast.
#pragma once

#include <QGroupBox>
#include <QStatusBar>

#include <vector>

class QButtonGroup;
class QLabel;
class QRadioButton;
class QVBoxLayout;

// A status bar made of panels (labels), left to right; panel 0 carries the
// temporary status texts.
class TStatusBar : public QStatusBar {
    Q_OBJECT
public:
    explicit TStatusBar(QWidget* parent = nullptr);

    // Adds a panel; width <= 0 lets it take the room left.
    QLabel* AddPanel(int width = 0);
    int PanelCount() const;
    QLabel* Panel(int index) const; // null outside 0..PanelCount()-1
    QString PanelText(int index) const;
    void SetPanelText(int index, const QString& text);

private:
    std::vector<QLabel*> FPanels;
};

// A group box of radio buttons, one per item; at most one is checked.
class TRadioGroup : public QGroupBox {
    Q_OBJECT
public:
    explicit TRadioGroup(QWidget* parent = nullptr);
    explicit TRadioGroup(const QString& title, QWidget* parent = nullptr);

    void ClearItems();
    int AddItem(const QString& text); // the new item's index
    int ItemCount() const;
    QString ItemText(int index) const; // empty outside 0..ItemCount()-1
    QRadioButton* Item(int index) const;

    int ItemIndex() const; // -1 when none is checked
    void SetItemIndex(int index); // -1 (or any index outside) unchecks all
    QButtonGroup* Buttons() const { return FButtons; }

signals:
    void ItemIndexChanged(int index);

private:
    QButtonGroup* FButtons = nullptr;
    QVBoxLayout* FLayout = nullptr;
    std::vector<QRadioButton*> FItems;
};
