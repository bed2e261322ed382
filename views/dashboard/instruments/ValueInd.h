// The value indicator of the dashboard: the value through its format mask in
// large lime digits on black, the caption above it and the unit beside it.
#pragma once

#include "views/dashboard/instruments/Instrument.h"

class TInstrumentValueInd : public TInstrument {
    Q_OBJECT
public:
    explicit TInstrumentValueInd(QWidget* parent = nullptr);
    QSize sizeHint() const override { return QSize(140, 50); }

protected:
    void paintEvent(QPaintEvent* event) override;
};
