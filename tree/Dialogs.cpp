/*
 * Carries out the dialog service: the Qt message and input boxes, the file dialog every service
 * inherits, and the convenience forms that turn Windows-1252 texts into requests. Each convenience
 * form builds a request and hands it to DialogService(), which returns the installed service when
 * one is set and otherwise a single Qt service made on first use. Answers come back the same way.
 * A chosen path or an entered text is converted to Windows-1252 only after the service reports
 * success, so a cancelled box leaves the caller's value as it was.
 */
#include "tree/Dialogs.h"

#include "tree/TextCodec.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>

#include <atomic>

namespace {

// Short names for the text conversions: requests carry QString, while callers pass Windows-1252
// std::string.
QString ToQ(const std::string& text)
{
    return ToQt(text);
}

std::string FromQ(const QString& text)
{
    return FromQt(text);
}

// Null while no service is installed. SetDialogService swaps it, and DialogService reads it on
// every call.
std::atomic<TDialogService*> InstalledService{nullptr};

// Constructed on the first call that finds no installed service, and kept for the rest of the
// program's life.
TQtDialogService& QtService()
{
    static TQtDialogService service;
    return service;
}

} // namespace

TDialogService::~TDialogService() = default;

// The base class's own dialog, so a recording service may override only Message and Input and
// still get Qt file dialogs.
bool TDialogService::ChooseFile(const TFileRequest& request, QString& path, int& filterIndex)
{
    QFileDialog dialog(QApplication::activeWindow(), request.Caption, request.Folder, request.Filter);
    dialog.setAcceptMode(request.Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(request.Save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (!request.DefaultSuffix.isEmpty())
        dialog.setDefaultSuffix(request.DefaultSuffix);
    // With Filter "A (*.a);;B (*.b)" and FilterIndex 2, "B (*.b)" is selected. An index outside
    // 1..count leaves the dialog's own choice.
    const QStringList filters = request.Filter.split(";;", Qt::SkipEmptyParts);
    if (request.FilterIndex >= 1 && request.FilterIndex <= filters.size())
        dialog.selectNameFilter(filters[request.FilterIndex - 1]);
    if (!request.FileName.isEmpty())
        dialog.selectFile(request.FileName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    path = dialog.selectedFiles().first();
    // indexOf gives -1 when the selected filter is none of ours, for example with an empty Filter,
    // and the clamp below turns that into 1.
    filterIndex = static_cast<int>(filters.indexOf(dialog.selectedNameFilter())) + 1;
    if (filterIndex < 1)
        filterIndex = 1;
    return true;
}

QString MessageBoxText(const QString& text)
{
    // A word joiner after every hyphen inside a word: the box wraps long
    // texts, and line breaking may otherwise split after a hyphen.
    constexpr char16_t kWordJoiner = 0x2060;
    QString shown;
    shown.reserve(text.size() + 8);
    // "CA12-ENGINE" gets a joiner after its hyphen. A hyphen at the very start or end, or one with
    // a space on either side as in "a - b", is copied alone.
    for (qsizetype i = 0; i < text.size(); ++i) {
        shown += text[i];
        if (text[i] == u'-' && i > 0 && i + 1 < text.size() && !text[i - 1].isSpace() && !text[i + 1].isSpace())
            shown += QChar(kWordJoiner);
    }
    return shown;
}

QMessageBox::StandardButton TQtDialogService::Message(const TMessageRequest& request)
{
    QMessageBox box(request.Icon, request.Caption, MessageBoxText(request.Text), request.Buttons,
                    QApplication::activeWindow());
    // Plain text, so a "<" or "&" in a message is shown as written rather than taken as markup.
    box.setTextFormat(Qt::PlainText);
    if (request.DefaultButton != QMessageBox::NoButton)
        box.setDefaultButton(request.DefaultButton);
    const int answer = box.exec();
    // A box closed by the window manager answers with its escape button.
    return static_cast<QMessageBox::StandardButton>(answer);
}

bool TQtDialogService::Input(const TInputRequest& request, QString& value)
{
    QInputDialog dialog(QApplication::activeWindow());
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setWindowTitle(request.Caption);
    dialog.setLabelText(request.Prompt);
    dialog.setTextValue(request.Text);
    // The prompt label is made by the dialog; show its text as plain text.
    for (QLabel* label : dialog.findChildren<QLabel*>())
        label->setTextFormat(Qt::PlainText);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    value = dialog.textValue();
    return true;
}

// The pointer is read afresh on each call, so a service installed later takes effect from the next
// box on.
TDialogService& DialogService()
{
    TDialogService* service = InstalledService.load();
    return service ? *service : QtService();
}

TDialogService* SetDialogService(TDialogService* service)
{
    // The service is not owned here: the caller keeps it alive while it is installed and can
    // restore the returned one afterwards.
    return InstalledService.exchange(service);
}

QString ApplicationCaption()
{
    // Falls back to the application name when no display name was set.
    QString caption = QGuiApplication::applicationDisplayName();
    if (caption.isEmpty())
        caption = QCoreApplication::applicationName();
    return caption;
}

QMessageBox::StandardButton ShowMessageBox(const std::string& caption, const std::string& text,
                                           QMessageBox::Icon icon, QMessageBox::StandardButtons buttons,
                                           QMessageBox::StandardButton defaultButton)
{
    TMessageRequest request;
    request.Caption = ToQ(caption);
    request.Text = ToQ(text);
    request.Icon = icon;
    request.Buttons = buttons;
    request.DefaultButton = defaultButton;
    return DialogService().Message(request);
}

void ShowError(const std::string& text)
{
    ShowMessageBox(kCaptionError, text, QMessageBox::Critical, QMessageBox::Ok);
}

void ShowWarning(const std::string& text)
{
    ShowMessageBox(kCaptionWarning, text, QMessageBox::Warning, QMessageBox::Ok);
}

void ShowInformation(const std::string& text)
{
    ShowMessageBox(kCaptionInformation, text, QMessageBox::Warning, QMessageBox::Ok);
}

void ShowInputError(const std::string& text)
{
    ShowMessageBox(kCaptionInputError, text, QMessageBox::Critical, QMessageBox::Ok);
}

// Unlike the fixed-caption forms, the caption is the application's own, and no default button is
// set.
void ShowMessage(const std::string& text)
{
    TMessageRequest request;
    request.Caption = ApplicationCaption();
    request.Text = ToQ(text);
    request.Icon = QMessageBox::NoIcon;
    request.Buttons = QMessageBox::Ok;
    DialogService().Message(request);
}

bool AskYesNo(const std::string& text)
{
    // Any answer but Yes counts as false, including a box closed by the window manager.
    return ShowMessageBox(kCaptionWarning, text, QMessageBox::Warning, QMessageBox::Yes | QMessageBox::No,
                          QMessageBox::Yes) == QMessageBox::Yes;
}

bool AskYesNoDefaultNo(const std::string& text)
{
    // Same box, but Enter alone answers No, so false comes back unless Yes is clicked.
    return ShowMessageBox(kCaptionWarning, text, QMessageBox::Warning, QMessageBox::Yes | QMessageBox::No,
                          QMessageBox::No) == QMessageBox::Yes;
}

bool AskOkCancel(const std::string& text)
{
    return ShowMessageBox(kCaptionWarning, text, QMessageBox::Warning, QMessageBox::Ok | QMessageBox::Cancel,
                          QMessageBox::Ok) == QMessageBox::Ok;
}

bool ChooseFile(const TFileRequest& request, std::string& path, int* filterIndex)
{
    QString chosen;
    // The request's index seeds the answer. The caller's filterIndex is written only when a file
    // was chosen.
    int index = request.FilterIndex;
    if (!DialogService().ChooseFile(request, chosen, index))
        return false;
    path = FromQt(chosen);
    if (filterIndex)
        *filterIndex = index;
    return true;
}

bool InputQuery(const std::string& caption, const std::string& prompt, std::string& value)
{
    TInputRequest request;
    request.Caption = ToQ(caption);
    request.Prompt = ToQ(prompt);
    request.Text = ToQ(value);
    QString answer;
    if (!DialogService().Input(request, answer))
        return false;
    // Converted back only when the box was accepted; a cancel returns before value is touched.
    value = FromQ(answer);
    return true;
}
