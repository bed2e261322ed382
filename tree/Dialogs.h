// The one dialog service: every message box, question and input box of the
// program goes through it. The program uses the Qt boxes; tests install a
// recorder that answers from a script, so that no test blocks on a modal box.
//
// The texts are shown as plain text, never as markup. The convenience
// functions take Windows-1252 texts; the service itself works on QString.
#pragma once

#include <QMessageBox>
#include <QString>

#include <string>

struct TMessageRequest {
    QString Caption;
    QString Text;
    QMessageBox::Icon Icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons Buttons = QMessageBox::Ok;
    QMessageBox::StandardButton DefaultButton = QMessageBox::NoButton;
};

struct TInputRequest {
    QString Caption;
    QString Prompt;
    QString Text; // prefilled text
};

// An open or save dialog. Filter is in Qt's form: entries such as
// "ECU Files (*.ecu)" separated by ";;"; FilterIndex counts from 1.
struct TFileRequest {
    bool Save = false;
    QString Caption;
    QString Folder;        // initial folder
    QString FileName;      // proposed file name (save dialogs)
    QString Filter;
    int FilterIndex = 1;   // the entry selected at first
    QString DefaultSuffix; // appended when the name has none (without ".")
};

class TDialogService {
public:
    virtual ~TDialogService();
    // Shows a message box; the answer is the button pressed.
    virtual QMessageBox::StandardButton Message(const TMessageRequest& request) = 0;
    // Shows an input box; false when cancelled, else `value` is the entered text.
    virtual bool Input(const TInputRequest& request, QString& value) = 0;
    // Shows an open or save dialog (a save dialog asks before overwriting);
    // false when cancelled, else `path` is the chosen file and
    // `filterIndex` the filter entry chosen (from 1). The Qt dialog here.
    virtual bool ChooseFile(const TFileRequest& request, QString& path, int& filterIndex);
};

// The Qt boxes (main thread only).
class TQtDialogService : public TDialogService {
public:
    QMessageBox::StandardButton Message(const TMessageRequest& request) override;
    bool Input(const TInputRequest& request, QString& value) override;
};

// The service in use: the installed one, else the Qt boxes.
TDialogService& DialogService();
// Installs a service (null puts the Qt boxes back); returns the one before.
TDialogService* SetDialogService(TDialogService* service);

// The captions of the program's boxes.
inline constexpr const char* kCaptionError = "Error";
inline constexpr const char* kCaptionWarning = "Warning";
inline constexpr const char* kCaptionInformation = "Information";
inline constexpr const char* kCaptionInputError = "Input Error";

// Convenience forms, all through DialogService(). Texts are Windows-1252.
// "Error", stop icon, OK.
void ShowError(const std::string& text);
// "Warning", exclamation icon, OK.
void ShowWarning(const std::string& text);
// "Information", exclamation icon, OK.
void ShowInformation(const std::string& text);
// "Input Error", stop icon, OK.
void ShowInputError(const std::string& text);
// The application's simple message: application-name caption, no icon, OK.
void ShowMessage(const std::string& text);
// "Warning", exclamation icon, Yes and No; true when Yes.
bool AskYesNo(const std::string& text);
// The same box with No as the default button, for a question whose Yes
// loses work or changes a module: Enter alone then does neither.
bool AskYesNoDefaultNo(const std::string& text);
// "Warning", exclamation icon, OK and Cancel; true when OK.
bool AskOkCancel(const std::string& text);
// Any other box.
QMessageBox::StandardButton ShowMessageBox(const std::string& caption, const std::string& text,
                                           QMessageBox::Icon icon, QMessageBox::StandardButtons buttons,
                                           QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
// Open (save false) or save dialog through the service; false when
// cancelled. filterIndex may be null.
bool ChooseFile(const TFileRequest& request, std::string& path, int* filterIndex = nullptr);
// Input box with caption, prompt and prefilled value; false when cancelled
// (value unchanged), else value holds the entered text.
bool InputQuery(const std::string& caption, const std::string& prompt, std::string& value);

// The caption of the application's simple message.
QString ApplicationCaption();

// The text a message box shows: the same text, with words that hold a hyphen
// ("CA12-ENGINE-0042A") kept whole on one line.
QString MessageBoxText(const QString& text);
