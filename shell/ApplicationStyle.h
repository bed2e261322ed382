// The program's widget style: the platform's own style, except that the
// pictures of the tool bars' and the menu bar's extension buttons (shown only
// when a bar is too narrow for its items) are read when first drawn. The
// frame window made before the logon box asked for them at once, and reading
// the first picture file of the process looks through every image format
// plugin: a cost each start-up paid for a button seldom seen.
//
// The application object installs it (TApplication) before any widget
// exists; main thread only.
#pragma once

#include <QProxyStyle>

class TApplicationStyle : public QProxyStyle {
public:
    TApplicationStyle();

    QIcon standardIcon(StandardPixmap standardIcon, const QStyleOption* option = nullptr,
                       const QWidget* widget = nullptr) const override;
};
