// The pictures of the programs' tool bars and windows (main thread only).
// A command whose picture the desktop's icon theme has takes the theme's;
// every other picture, and every picture on a machine without a theme, is
// our own, drawn here, so the tools look the same on a bare machine. The
// application icon is always our own. The main window's tool bar and
// document bar use them; both programs set the application icon at start.
#pragma once

#include <QIcon>
#include <QImage>

// Pictures of the main window's tool bar, drawn 32 x 27.
enum class TToolPicture { Open, Import, Save, Read, Write, Update, Print };

inline constexpr QSize kToolPictureSize{32, 27};
inline constexpr QSize kDocumentPictureSize{16, 16};

// The theme's picture for the command when the theme has one, else ours;
// looked up and drawn when first shown (tree/DeferredIcon.h).
QIcon ToolPicture(TToolPicture picture);
// Our own picture, whatever the theme (the fallback of ToolPicture).
QIcon OwnToolPicture(TToolPicture picture);
// The document bar's picture, drawn 16 x 16, by the index the document
// shortcuts keep: 0 the workspace, 1 a module document, 2 a file document;
// any other index: none. Drawn when first shown.
QIcon DocumentPicture(int index);
// The programs' own application icon, in the sizes window managers ask for.
QIcon ApplicationIcon();
inline constexpr int kApplicationIconSizes[] = {16, 24, 32, 48, 64, 128, 256};
// One size of it, drawn (premultiplied ARGB). A program that carries the
// drawn pictures as resources (":/ApplicationIcon/<size>", made by the
// build's icongen) takes them from there instead.
QImage PaintApplicationIcon(int size);
