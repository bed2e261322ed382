// An icon whose pictures are made when something first asks for them: its
// size, a pixmap, a paint. Until then it costs a function object. The
// program's start-up sets pictures on commands that are seen only once the
// frame window shows; drawing them, and above all asking the desktop's icon
// theme for them (a walk over every folder of the theme), would otherwise be
// paid before the logon box.
//
// The icon answers as the icon its maker returns: pixmaps, sizes and
// painting come from it. It never counts as null, so a maker must always
// give a picture (a theme lookup with a fallback does). Main thread only,
// like every icon.
#pragma once

#include <QIcon>

#include <functional>

QIcon DeferredIcon(std::function<QIcon()> make);
