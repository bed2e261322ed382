// A file-name box with a browse button: the user types a file name or picks
// one in the file dialog that the button opens.
//
// Filter in the "Description|*.ext|Description|*.a;*.b" form. With
// OverwritePrompt the dialog is a save dialog that asks before an existing
// file is chosen; otherwise an open dialog. A name picked without an
// extension gets DefaultExt. The dialog goes through the dialog service.
//
// Main thread only.
#pragma once

#include <QString>
#include <QWidget>

class QLineEdit;
class QToolButton;

class TFilenameEdit : public QWidget {
    Q_OBJECT
public:
    explicit TFilenameEdit(QWidget* parent = nullptr);

    QString FileName() const;
    void SetFileName(const QString& name);

    QString DefaultExt;
    QString Filter;
    bool OverwritePrompt = false;
    // Whether the box may be typed in; the browse button works either way.
    void SetReadOnly(bool readOnly);

    // Opens the file dialog; the chosen name replaces the text.
    void Browse();
    // The name last chosen in the save dialog (OverwritePrompt), which asked
    // already before an existing file was chosen; empty once the owner has
    // used it (ForgetChosenName) or the text no longer names it.
    QString ChosenName() const;
    void ForgetChosenName() { FChosen.clear(); }
    // Asked before the named file is written anew: true when no such file
    // exists (found without regard to letter case), when it is the name the
    // save dialog asked about already, or when the user answers Yes to
    // "<name> already exists.\nDo you want to replace it?" ("Warning", No
    // the default). A true answer uses up the chosen name.
    bool MayReplace();

    // The filter in the file dialog's form ("Text (*.txt);;...").
    static QString DialogFilter(const QString& filter);
    // The name with DefaultExt appended when it has no extension.
    static QString WithDefaultExt(const QString& name, const QString& ext);

    QLineEdit* Edit() const { return FEdit; }
    QToolButton* Button() const { return FButton; }

signals:
    void Changed();

private:
    QLineEdit* FEdit;
    QToolButton* FButton;
    QString FChosen;
};
