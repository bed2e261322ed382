/*
 * Shows a word-wrapping plain-text caption, replaced on every refresh by the bound value as float
 * text when a variable is bound. Alignment is stored as text and converted in both directions by
 * two static helpers.
 */
#include "views/dashboard/display/FrameCanvasLabel.h"

#include "tree/DbFormat.h"
#include "tree/DbVar.h"
#include "tree/TextCodec.h"

#include <QLabel>

#include <algorithm>
#include <cctype>

TFrameCanvasLabel::TFrameCanvasLabel(QWidget* owner) : TFrameCanvas(owner, "FrameCanvasLabel"), FLabel(new QLabel)
{
    SourceKind = 3;
    DoubleClickEdits = true;
    // A label holds no sub-items: they go into the frame.
    InnerWindowed = false;
    FLabel->setWordWrap(true);
    FLabel->setTextFormat(Qt::PlainText);
    FLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    FLabel->setText(QStringLiteral("Caption"));
    SetInnerControl(FLabel);
}

Qt::Alignment TFrameCanvasLabel::AlignmentFromText(const std::string& text)
{
    std::string lower = text;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // The lower-cased comparison makes "TACenter" and "tacenter" both map to centre; any other
    // text means left.
    if (lower == "tacenter")
        return Qt::AlignHCenter;
    if (lower == "tarightjustify")
        return Qt::AlignRight;
    return Qt::AlignLeft;
}

std::string TFrameCanvasLabel::AlignmentText(Qt::Alignment alignment)
{
    // Bit tests, because the stored alignment also carries AlignTop.
    if (alignment & Qt::AlignHCenter)
        return "taCenter";
    if (alignment & Qt::AlignRight)
        return "taRightJustify";
    return "taLeftJustify";
}

void TFrameCanvasLabel::LoadProperties()
{
    FLabel->setText(ToQt(ReadText("Caption", "Caption")));
    // AlignTop is added back because the stored text only holds the horizontal part.
    FLabel->setAlignment(AlignmentFromText(ReadText("Alignment", "")) | Qt::AlignTop);
}

void TFrameCanvasLabel::SaveProperties()
{
    WriteText("Caption", FromQt(FLabel->text()));
    WriteText("Alignment", AlignmentText(FLabel->alignment()));
}

void TFrameCanvasLabel::RefreshItem(std::uint64_t)
{
    if (BoundVar)
        FLabel->setText(ToQt(FloatToStr(BoundVar->GetFloat(BoundIndex, true))));
}
