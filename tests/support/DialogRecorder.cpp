/*
 * Records every message, input and file request made through the dialog service and answers them
 * from scripted queues. Press, Enter and Cancel queue button or input answers that are taken in
 * order, while ChooseFile and CancelFile fill a separate queue of file answers. Construction
 * installs the recorder as the dialog service and destruction puts back the previous one. FLock
 * guards all recorded and scripted state.
 */
#include "support/DialogRecorder.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QThread>
#include <QTimer>

namespace {

// Shows the box as the program's own service does (exec: an event loop of
// its own) and presses the answer once the events queued before it ran.
void ShowModal(const TMessageRequest& request, QMessageBox::StandardButton answer)
{
    QMessageBox box(request.Icon, request.Caption, request.Text, request.Buttons);
    // Plain text, so the text is shown as given and not read as markup.
    box.setTextFormat(Qt::PlainText);
    if (request.DefaultButton != QMessageBox::NoButton)
        box.setDefaultButton(request.DefaultButton);
    // Queued before exec, so the press happens inside the box's own event loop.
    QTimer::singleShot(0, &box, [&box, answer] {
        // A second round: whatever the first one queued has run too.
        QTimer::singleShot(0, &box, [&box, answer] {
            // When the box has no such button, rejecting still closes it so exec returns.
            if (QAbstractButton* button = box.button(answer))
                button->click();
            else
                box.reject();
        });
    });
    box.exec();
}

} // namespace

TDialogRecorder::TDialogRecorder()
{
    // Keeps the service it replaces, to restore it in the destructor.
    FPrevious = SetDialogService(this);
}

TDialogRecorder::~TDialogRecorder()
{
    SetDialogService(FPrevious);
}

void TDialogRecorder::Press(QMessageBox::StandardButton button)
{
    std::lock_guard<std::mutex> guard(FLock);
    TAnswer answer;
    answer.Button = button;
    FScript.push_back(answer);
}

void TDialogRecorder::Enter(const QString& text)
{
    std::lock_guard<std::mutex> guard(FLock);
    TAnswer answer;
    answer.IsInput = true;
    answer.Accept = true;
    answer.Text = text;
    FScript.push_back(answer);
}

void TDialogRecorder::Cancel()
{
    std::lock_guard<std::mutex> guard(FLock);
    TAnswer answer;
    answer.IsInput = true;
    answer.Accept = false;
    FScript.push_back(answer);
}

void TDialogRecorder::ChooseFile(const QString& path, int filterIndex)
{
    std::lock_guard<std::mutex> guard(FLock);
    FFiles.emplace_back(path, filterIndex);
}

void TDialogRecorder::CancelFile()
{
    std::lock_guard<std::mutex> guard(FLock);
    // An empty path marks a cancelled file dialog; the file request treats it as a refusal.
    FFiles.emplace_back(QString(), 0);
}

std::vector<TDialogRecorder::TEntry> TDialogRecorder::Entries() const
{
    std::lock_guard<std::mutex> guard(FLock);
    return FEntries;
}

int TDialogRecorder::Count() const
{
    std::lock_guard<std::mutex> guard(FLock);
    return static_cast<int>(FEntries.size());
}

TDialogRecorder::TEntry TDialogRecorder::Last() const
{
    std::lock_guard<std::mutex> guard(FLock);
    // An empty entry when nothing was recorded yet.
    return FEntries.empty() ? TEntry{} : FEntries.back();
}

int TDialogRecorder::Unused() const
{
    std::lock_guard<std::mutex> guard(FLock);
    // Answers still queued; a non-zero count after a test means fewer dialogs came than were
    // scripted.
    return static_cast<int>(FScript.size() + FFiles.size());
}

void TDialogRecorder::Clear()
{
    std::lock_guard<std::mutex> guard(FLock);
    FScript.clear();
    FFiles.clear();
    FEntries.clear();
}

QMessageBox::StandardButton TDialogRecorder::Message(const TMessageRequest& request)
{
    TEntry entry;
    entry.Caption = request.Caption;
    entry.Text = request.Text;
    entry.Icon = request.Icon;
    entry.Buttons = request.Buttons;
    entry.DefaultButton = request.DefaultButton;

    // The answer when nothing is scripted: the default button, or else the first of Ok, Yes, No
    // and Cancel the box offers; Yes|No with no default answers Yes, and with none of the four it
    // stays NoButton.
    QMessageBox::StandardButton answer = request.DefaultButton;
    if (answer == QMessageBox::NoButton) {
        for (QMessageBox::StandardButton b : {QMessageBox::Ok, QMessageBox::Yes, QMessageBox::No, QMessageBox::Cancel})
            if (request.Buttons.testFlag(b)) {
                answer = b;
                break;
            }
    }

    {
        std::lock_guard<std::mutex> guard(FLock);
        if (!FScript.empty()) {
            const TAnswer next = FScript.front();
            FScript.pop_front();
            // A mismatched answer is still consumed and the test fails, but the computed answer is
            // kept.
            if (next.IsInput)
                ADD_FAILURE() << "dialog recorder: an input answer was scripted, but a message box came: "
                              << request.Text.toStdString();
            else
                answer = next.Button;
        }
        entry.Answer = answer;
        FEntries.push_back(entry);
    }
    // Shown only on the application's thread, where widgets may live, and after the lock is
    // released, since exec runs an event loop that may raise further requests.
    if (FModal && QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread())
        ShowModal(request, answer);
    return answer;
}

bool TDialogRecorder::Input(const TInputRequest& request, QString& value)
{
    TEntry entry;
    entry.IsInput = true;
    entry.Caption = request.Caption;
    entry.Prompt = request.Prompt;
    entry.Text = request.Text;

    bool accept = true;
    QString text = request.Text;

    // Held to the end here, since no box is shown for an input request.
    std::lock_guard<std::mutex> guard(FLock);
    if (!FScript.empty()) {
        const TAnswer next = FScript.front();
        FScript.pop_front();
        if (!next.IsInput) {
            ADD_FAILURE() << "dialog recorder: a button was scripted, but an input box came: "
                          << request.Prompt.toStdString();
        } else {
            accept = next.Accept;
            text = next.Text;
        }
    }
    entry.Accepted = accept;
    // On a cancel the caller's value is left untouched.
    if (accept) {
        entry.Value = text;
        value = text;
    }
    FEntries.push_back(entry);
    return accept;
}

bool TDialogRecorder::ChooseFile(const TFileRequest& request, QString& path, int& filterIndex)
{
    TEntry entry;
    entry.IsFile = true;
    entry.Caption = request.Caption;
    entry.File = request;

    std::lock_guard<std::mutex> guard(FLock);
    // With no file answer queued the dialog counts as cancelled, unlike message and input
    // requests, which default to accepting.
    bool accept = false;
    if (!FFiles.empty()) {
        const auto next = FFiles.front();
        FFiles.pop_front();
        accept = !next.first.isEmpty();
        if (accept) {
            path = next.first;
            filterIndex = next.second;
            entry.Value = next.first;
        }
    }
    entry.Accepted = accept;
    FEntries.push_back(entry);
    return accept;
}
