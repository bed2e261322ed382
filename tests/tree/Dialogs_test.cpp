/*
 * Checks the dialog helpers against a TDialogRecorder. While it lives, the recorder replaces the
 * process-wide DialogService(), logs each box, input query and file dialog as an entry, and
 * answers from scripts queued by Press, Enter, Cancel, ChooseFile and CancelFile. Boxes and input
 * queries share one script and file dialogs use another. An unscripted box or query takes its
 * default, and an unscripted file dialog counts as cancelled. Text crosses between the caller's
 * Windows-1252 std::string and Qt's QString at the service edge, and the last test checks that
 * MessageBoxText keeps hyphenated words from wrapping.
 */
#include "tree/Dialogs.h"
#include "tree/TextCodec.h"

#include "support/DialogRecorder.h"

#include <QFont>
#include <QStringList>
#include <QTextLayout>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

TEST(DialogService, CommonBoxesHaveTheirCaptionsIconsAndButtons)
{
    // The recorder takes over DialogService() for its lifetime, and the boxes below land in its
    // entries in call order, so e[0] to e[4] match the five calls.
    TDialogRecorder recorder;
    ShowError("Cannot open the file.");
    ShowWarning("Careful.");
    ShowInformation("The database contains unknown items.");
    ShowInputError("Select a username prior to log on.");
    ShowMessage("Plain.");

    struct TCase {
        const char* caption;
        QMessageBox::Icon icon;
    };
    // Only the first four calls are tabled. The fifth, ShowMessage, is checked on its own at the
    // end because it uses the application caption and no icon.
    const TCase cases[] = {
        {"Error", QMessageBox::Critical},
        {"Warning", QMessageBox::Warning},
        {"Information", QMessageBox::Warning}, // the notice carries the exclamation icon
        {"Input Error", QMessageBox::Critical},
    };
    const auto e = recorder.Entries();
    ASSERT_EQ(e.size(), 5u);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].caption);
        EXPECT_EQ(e[i].Caption, QString::fromLatin1(cases[i].caption));
        EXPECT_EQ(e[i].Icon, cases[i].icon);
        EXPECT_EQ(e[i].Buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        EXPECT_FALSE(e[i].IsInput);
    }
    EXPECT_EQ(e[0].Text, QStringLiteral("Cannot open the file."));
    EXPECT_EQ(e[4].Caption, ApplicationCaption());
    EXPECT_EQ(e[4].Icon, QMessageBox::NoIcon);
}

TEST(DialogService, QuestionsAnswerFromTheScript)
{
    TDialogRecorder recorder;
    // Scripted presses are consumed first in, first out: No, Yes and Cancel answer the next three
    // questions in that order.
    recorder.Press(QMessageBox::No);
    recorder.Press(QMessageBox::Yes);
    recorder.Press(QMessageBox::Cancel);
    EXPECT_FALSE(AskYesNo("Delete?"));
    EXPECT_TRUE(AskYesNo("Delete?"));
    EXPECT_FALSE(AskOkCancel("Import?"));
    // Unscripted: the default button, as if Enter was pressed.
    EXPECT_TRUE(AskYesNo("Again?"));
    EXPECT_TRUE(AskOkCancel("Again?"));
    // Zero left over shows that the questions consumed each scripted press.
    EXPECT_EQ(recorder.Unused(), 0);

    const auto e = recorder.Entries();
    ASSERT_EQ(e.size(), 5u);
    EXPECT_EQ(e[0].Caption, QStringLiteral("Warning"));
    EXPECT_EQ(e[0].Icon, QMessageBox::Warning);
    // A yes/no question is shown under the caption Warning with the warning icon, and the entry's
    // Answer records the scripted No.
    EXPECT_EQ(e[0].Buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(e[0].Answer, QMessageBox::No);
    EXPECT_EQ(e[2].Buttons, QMessageBox::Ok | QMessageBox::Cancel);
    EXPECT_EQ(e[2].Icon, QMessageBox::Warning);
}

TEST(DialogService, InputQueryKeepsTheValueWhenCancelled)
{
    TDialogRecorder recorder;
    // Cancel answers the first query and the entered text answers the second; the third finds the
    // script empty.
    recorder.Cancel();
    recorder.Enter(QStringLiteral("25\u00B0C"));

    std::string value = "12";
    EXPECT_FALSE(InputQuery("Force Value", "Enter force value", value));
    // A cancelled query leaves the caller's string as it was.
    EXPECT_EQ(value, "12");
    EXPECT_TRUE(InputQuery("Force Value", "Enter force value", value));
    EXPECT_EQ(value, "25\xB0" "C"); // back to Windows-1252 bytes
    EXPECT_TRUE(InputQuery("Force Value", "Enter force value", value)); // unscripted: prefilled text kept
    EXPECT_EQ(value, "25\xB0" "C");

    const auto e = recorder.Entries();
    ASSERT_EQ(e.size(), 3u);
    EXPECT_TRUE(e[0].IsInput);
    EXPECT_EQ(e[0].Caption, QStringLiteral("Force Value"));
    EXPECT_EQ(e[0].Prompt, QStringLiteral("Enter force value"));
    // The entry's Text is what the query was prefilled with, here the caller's old value.
    EXPECT_EQ(e[0].Text, QStringLiteral("12"));
    EXPECT_FALSE(e[0].Accepted);
    // The third query was prefilled with the caller's Windows-1252 bytes converted back to U+00B0.
    EXPECT_EQ(e[2].Text, QStringLiteral("25\u00B0C"));
}

TEST(DialogService, TextsAreWindows1252)
{
    TDialogRecorder recorder;
    // Byte 0xB0 read as Windows-1252 becomes the degree sign U+00B0 in the shown text.
    ShowError("25\xB0" "C");
    EXPECT_EQ(recorder.Last().Text, QStringLiteral("25\u00B0C"));
}

TEST(DialogService, RecorderFlagsAnAnswerOfTheWrongKind)
{
    TDialogRecorder recorder;
    recorder.Enter(QStringLiteral("x"));
    // A box that meets a scripted input answer at the head of the shared script reports a nonfatal
    // gtest failure naming the mismatch, and so does a query that meets a scripted button.
    EXPECT_NONFATAL_FAILURE(ShowError("a box"), "input answer was scripted");
    recorder.Press(QMessageBox::Ok);
    std::string value;
    EXPECT_NONFATAL_FAILURE(InputQuery("c", "p", value), "button was scripted");
}

TEST(DialogService, RecorderPutsThePreviousServiceBack)
{
    // The service installed outside any recorder; the check at the end confirms it is the Qt one.
    TDialogService* before = &DialogService();
    {
        TDialogRecorder outer;
        EXPECT_EQ(&DialogService(), &outer);
        {
            TDialogRecorder inner;
            EXPECT_EQ(&DialogService(), &inner);
            // The inner recorder takes this box, so the outer one has seen none once the inner is
            // gone.
            ShowError("inner");
        }
        EXPECT_EQ(&DialogService(), &outer);
        EXPECT_EQ(outer.Count(), 0);
    }
    // Each recorder's destructor restores the service it replaced, innermost first.
    EXPECT_EQ(&DialogService(), before);
    EXPECT_NE(dynamic_cast<TQtDialogService*>(before), nullptr);
}

TEST(DialogService, TheEuroSignCrossesTheEdge)
{
    TDialogRecorder recorder;
    // U+20AC is the single byte 0x80 in Windows-1252, checked from Qt to bytes here and from bytes
    // to Qt below.
    recorder.Enter(QStringLiteral("5 \u20AC"));
    std::string value;
    ASSERT_TRUE(InputQuery("Price", "Enter the price", value));
    EXPECT_EQ(value, "5 \x80");
    ShowWarning("\x80");
    EXPECT_EQ(recorder.Last().Text, QStringLiteral("\u20AC"));
}

TEST(DialogService, FileDialogsAnswerFromTheirOwnScriptAndCancelUnscripted)
{
    TDialogRecorder dialogs;
    TFileRequest request;
    request.Save = true;
    request.Caption = "Save";
    request.Filter = "Motorola (*.s19);;Intel Hex 8 bits (*.hex)";
    request.FileName = "a.s19";
    std::string path = "unchanged";
    int index = 0;
    // With no file answer scripted, the dialog counts as cancelled and the path is not written.
    EXPECT_FALSE(ChooseFile(request, path, &index)); // nothing scripted: cancelled
    EXPECT_EQ(path, "unchanged");

    // This press is queued before the file answer but is consumed only by the later AskYesNo,
    // which shows that the two scripts are separate.
    dialogs.Press(QMessageBox::No); // boxes keep their own script
    dialogs.ChooseFile(ToQt("/tmp/x\xE9.hex"), 2);
    EXPECT_TRUE(ChooseFile(request, path, &index));
    EXPECT_EQ(path, "/tmp/x\xE9.hex"); // Windows-1252 on our side
    EXPECT_EQ(index, 2);
    EXPECT_FALSE(AskYesNo("Still the box's answer?"));
    dialogs.CancelFile();
    EXPECT_FALSE(ChooseFile(request, path, nullptr));

    // Four entries: the cancelled file dialog, the chosen one, the yes/no box and the last
    // cancelled dialog.
    ASSERT_EQ(dialogs.Count(), 4);
    EXPECT_TRUE(dialogs.Entries()[1].IsFile);
    EXPECT_EQ(dialogs.Entries()[1].File.FileName, "a.s19");
    EXPECT_TRUE(dialogs.Entries()[1].File.Save);
    EXPECT_FALSE(dialogs.Entries()[2].IsFile);
    EXPECT_EQ(dialogs.Unused(), 0);
}

// A message box wraps long texts; a name with hyphens ("CA12-ENGINE-0042A")
// must not be split after one of them, whatever the width.
TEST(DialogService, MessageBoxTextKeepsHyphenatedWordsWhole)
{
    const QString text = QStringLiteral("Are you sure that you want to update the ECU with CA12-ENGINE-0042A?");
    // MessageBoxText inserts U+2060 word joiners, and stripping them must give back the original
    // text exactly.
    const QString shown = MessageBoxText(text);
    EXPECT_EQ(QString(shown).remove(QChar(0x2060)), text);
    // A hyphen standing alone, leading a word or ending the text gets no joiner, so this string
    // comes back unchanged.
    EXPECT_EQ(MessageBoxText(QStringLiteral("a - b -c d-")), QStringLiteral("a - b -c d-"));

    QFont font;
    font.setPixelSize(12);
    // Lays the text out with QTextLayout word wrapping at each width from 20 to 400 pixels in
    // 5-pixel steps. No line may end at a hyphen or a joiner, since that would mean the name broke
    // there.
    for (int width = 20; width <= 400; width += 5) {
        QTextLayout layout(shown, font);
        QTextOption option;
        option.setWrapMode(QTextOption::WordWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        QStringList lines;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            lines << shown.mid(line.textStart(), line.textLength());
        }
        layout.endLayout();
        for (const QString& line : lines)
            EXPECT_FALSE(line.trimmed().endsWith('-') || line.trimmed().endsWith(QChar(0x2060)))
                << width << ": " << lines.join('|').toStdString();
    }
}
