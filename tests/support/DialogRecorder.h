// A dialog service for tests: it answers every box from a script given in
// advance and records what was asked, so that no test blocks on a modal box.
// Constructing it installs it; destroying it puts the service before back.
//
// Unscripted file dialogs are cancelled. Unscripted boxes are answered as if the user pressed Enter: a message box
// with its default button (else its first button in the order OK, Yes, No,
// Cancel), an input box by accepting its prefilled text. A scripted answer of
// the wrong kind (a button for an input box or the other way round) fails
// the running test.
#pragma once

#include "tree/Dialogs.h"

#include <deque>
#include <mutex>
#include <vector>

class TDialogRecorder : public TDialogService {
public:
    struct TEntry {
        bool IsInput = false;
        QString Caption;
        QString Text;   // message text, or the input box's prefilled text
        QString Prompt; // input boxes only
        QMessageBox::Icon Icon = QMessageBox::NoIcon;
        QMessageBox::StandardButtons Buttons;
        QMessageBox::StandardButton DefaultButton = QMessageBox::NoButton;
        QMessageBox::StandardButton Answer = QMessageBox::NoButton; // message boxes
        bool Accepted = false;                                      // input boxes
        QString Value;                                              // input boxes: the text returned
        bool IsFile = false;                                        // open and save dialogs
        TFileRequest File;                                          // file dialogs: the request
    };

    TDialogRecorder();
    ~TDialogRecorder() override;
    TDialogRecorder(const TDialogRecorder&) = delete;
    TDialogRecorder& operator=(const TDialogRecorder&) = delete;

    // Script: answers for the next boxes, in order.
    void Press(QMessageBox::StandardButton button); // next message box
    void Enter(const QString& text);                // next input box: accept with this text
    void Cancel();                                  // next input box: cancel
    // File dialogs have a script of their own; an unscripted one is cancelled.
    void ChooseFile(const QString& path, int filterIndex = 1); // next file dialog: this file
    void CancelFile();                                         // next file dialog: cancel

    // Each message box asked on the main thread is shown as a real modal box
    // that presses its answer from its own event loop, as a user reading it
    // would: the box takes the focus, and what the program left queued
    // (queued calls, deferred deletes, focus changes) runs while it is up.
    void SetModal(bool modal) { FModal = modal; }

    std::vector<TEntry> Entries() const;
    int Count() const;
    TEntry Last() const; // empty entry when nothing was asked
    int Unused() const;  // scripted answers not yet used
    void Clear();        // forget entries and script

    QMessageBox::StandardButton Message(const TMessageRequest& request) override;
    bool Input(const TInputRequest& request, QString& value) override;
    bool ChooseFile(const TFileRequest& request, QString& path, int& filterIndex) override;

private:
    struct TAnswer {
        bool IsInput = false;
        QMessageBox::StandardButton Button = QMessageBox::NoButton;
        bool Accept = true;
        QString Text;
    };

    mutable std::mutex FLock;
    std::deque<TAnswer> FScript;
    std::deque<std::pair<QString, int>> FFiles; // path (empty: cancel), filter index
    std::vector<TEntry> FEntries;
    TDialogService* FPrevious = nullptr;
    bool FModal = false;
};
