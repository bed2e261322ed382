/*
 * Combines a line edit with a "..." tool button; the button runs Browse, which opens a file dialog
 * through DialogService and writes the chosen name into the edit, and every text change emits
 * Changed. In save mode (OverwritePrompt) Browse remembers the chosen name in FChosen, so that
 * MayReplace does not ask again about the file the dialog already asked about. MayReplace clears
 * that name whenever it returns true.
 */
#include "views/FilenameEdit.h"

#include "tree/Dialogs.h"
#include "tree/FileLookup.h"
#include "tree/TextCodec.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QToolButton>

TFilenameEdit::TFilenameEdit(QWidget* parent)
    : QWidget(parent), FEdit(new QLineEdit(this)), FButton(new QToolButton(this))
{
    FEdit->setObjectName(QStringLiteral("FilenameEditText"));
    FButton->setText(QStringLiteral("..."));
    FButton->setToolTip(QStringLiteral("Browse"));
    FButton->setFocusPolicy(Qt::NoFocus);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(FEdit, 1);
    layout->addWidget(FButton);
    connect(FButton, &QToolButton::clicked, this, [this] { Browse(); });
    connect(FEdit, &QLineEdit::textChanged, this, [this] { emit Changed(); });
}

QString TFilenameEdit::FileName() const
{
    // Surrounding spaces are never part of the name: " a.txt " gives "a.txt".
    return FEdit->text().trimmed();
}

void TFilenameEdit::SetFileName(const QString& name)
{
    FEdit->setText(name);
}

void TFilenameEdit::SetReadOnly(bool readOnly)
{
    FEdit->setReadOnly(readOnly);
}

QString TFilenameEdit::DialogFilter(const QString& filter)
{
    // Splits the text into description and pattern pairs: "Text|*.txt|Data|*.a;*.b" gives "Text
    // (*.txt);;Data (*.a *.b)", and an odd trailing part is dropped.
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList filters;
    for (int i = 0; i + 1 < parts.size(); i += 2)
        filters << parts[i] + QStringLiteral(" (") + QString(parts[i + 1]).replace(QLatin1Char(';'), QLatin1Char(' ')) +
                       QLatin1Char(')');
    return filters.join(QStringLiteral(";;"));
}

QString TFilenameEdit::WithDefaultExt(const QString& name, const QString& ext)
{
    // "log" with "txt" becomes "log.txt"; "log.csv", an empty name or an empty extension come back
    // unchanged.
    if (name.isEmpty() || ext.isEmpty() || !QFileInfo(name).suffix().isEmpty())
        return name;
    return name + QLatin1Char('.') + ext;
}

void TFilenameEdit::Browse()
{
    const QFileInfo current(FileName());
    TFileRequest request;
    request.Save = OverwritePrompt;
    // The dialog starts in the current file's folder and name only when the box holds text.
    if (!FileName().isEmpty()) {
        request.Folder = current.absolutePath();
        request.FileName = current.fileName();
    }
    request.Filter = DialogFilter(Filter);
    request.DefaultSuffix = DefaultExt;
    QString chosen;
    int filterIndex = 1;
    if (!DialogService().ChooseFile(request, chosen, filterIndex) || chosen.isEmpty())
        return;
    SetFileName(WithDefaultExt(chosen, DefaultExt));
    // Remembered only in save mode and compared later with the trimmed text, so any edit of the
    // box invalidates it.
    FChosen = OverwritePrompt ? FileName() : QString();
}

QString TFilenameEdit::ChosenName() const
{
    return FChosen == FileName() ? FChosen : QString();
}

bool TFilenameEdit::MayReplace()
{
    const QString name = FileName();
    if (name.isEmpty())
        return true;
    // An earlier file is not lost without a question, as saving over a file
    // asks (the save dialog of the browse button asked already for the file
    // it chose).
    if (const QFileInfo old(FindPathNoCase(name)); old.isFile() && ChosenName() != name) {
        const std::string question = FromQt(old.fileName()) + " already exists.\nDo you want to replace it?";
        if (ShowMessageBox(kCaptionWarning, question, QMessageBox::Warning, QMessageBox::Yes | QMessageBox::No,
                           QMessageBox::No) != QMessageBox::Yes)
            return false;
    }
    ForgetChosenName();
    return true;
}
