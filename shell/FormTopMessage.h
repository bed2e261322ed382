// A borderless notice in large type, centred on the main window, that the
// program shows while it does a long piece of work on the main thread
// (stopping the module scripts: "Deleting threads..."). The caller makes the
// window, calls ShowText, does its work and frees the window.
#pragma once

#include <QWidget>

#include <string>

class QFrame;
class QLabel;

class TFormTopMessage : public QWidget {
    Q_OBJECT
public:
    // `mainForm` is the window the notice centres on (null: the screen).
    explicit TFormTopMessage(QWidget* mainForm = nullptr);

    // Shows the text, sized to it, and paints at once; nothing when the same
    // text is already shown. With stayOnTop the notice stays above every
    // window.
    void ShowText(const std::string& text, bool stayOnTop);

    // The size ShowText gives a text: w = its width + 15 and h = its height
    // + 10 at point size 24 of the label's font; a text more than 20 times
    // as wide as high wraps into two lines (w div 2 + 30 by 2 h).
    QSize SizeFor(const QString& text) const;

    QLabel* Label() const { return FLabel; }
    QFrame* Panel() const { return FPanel; }
    // Paints of the window so far.
    int PaintCount() const { return FPaintCount; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void CentreOnMainForm();

    QWidget* FMainForm;
    QFrame* FPanel;
    QLabel* FLabel;
    int FPaintCount = 0;
};

// The notice of the network object's long work: a non-empty text shows it
// (made on first use), an empty one frees it. Main thread only; a call from
// another thread does nothing.
void ShowTopMessage(QWidget* mainForm, const std::string& text);
