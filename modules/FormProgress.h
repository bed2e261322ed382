// The small window that scripts open to show the progress of a long service:
// a message above a progress bar. Created, stepped and destroyed on the main
// thread only.
#pragma once

#include <QDialog>

#include <functional>
#include <string>

class QLabel;
class QProgressBar;

class TFormProgress : public QDialog {
    Q_OBJECT
public:
    // Shown at once, owned by `owner` (null: the application's main window).
    // Texts are Windows-1252.
    TFormProgress(const std::string& caption, const std::string& message, QWidget* owner = nullptr);
    ~TFormProgress() override;

    // Percentages map onto From..To of the bar. A negative value is ignored;
    // a new range moves the bar to its start.
    void SetRange(int from, int to);
    // Brings the window to the front; sets the bar to From + percent x
    // (To - From) / 100 and the message (an empty one keeps the current one),
    // then lets the window repaint. Nothing more when neither changed.
    void Step(int percent, const std::string& message);

    // An empty caption shows "Progress".
    void SetCaption(const std::string& caption);
    int From() const { return FFrom; }
    int To() const { return FTo; }
    int Position() const;
    std::string Message() const;

    // Runs the pending window events after a change (tests count it).
    std::function<void()> ProcessEvents;

private:
    void StayOverModalWindow();

    QLabel* FMessage = nullptr;
    QProgressBar* FProgressBar = nullptr;
    int FFrom = 0;
    int FTo = 100;
};
