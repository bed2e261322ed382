// A round indicator lamp: lit or dark, in a colour of its own.
#pragma once

#include <QColor>
#include <QWidget>

class TLed : public QWidget {
    Q_OBJECT
public:
    explicit TLed(QWidget* parent = nullptr);

    bool Lit() const { return FLit; }
    void SetLit(bool lit);
    QColor Color() const { return FColor; }
    void SetColor(const QColor& color);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool FLit = false;
    QColor FColor = Qt::green;
};
