// The firmware update dialog: the update files of "/FILES", the command
// "UpdateEcu" with the path of the data, and a disk file sent from the
// temporary variable "/FILES/TempUpdate.s19".
#include "views/EcuFormUpdate.h"

#include "ViewModules.h"

#include "support/DialogRecorder.h"

#include "modules/EcuLayout.h"
#include "modules/ScriptList.h"

#include "tree/TextCodec.h"
#include "tree/ThreadSafe.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace frameviews;

const char* const kFilesTree = R"(
<FILES>
  <FILE><NAME>Engine 2.1</NAME><TYPE>UPDATE</TYPE><DATE>2024-03-01</DATE><AUTHOR>Lab</AUTHOR>
    <SIZE>4</SIZE><CRC32>B63CFBCD</CRC32><DESCRIPTION>Cold start fix</DESCRIPTION>
    <VAR><NAME>DATA</NAME><TYPE>UINT8</TYPE><ARRAY>4</ARRAY>01020304</VAR></FILE>
  <FILE><NAME>Lower</NAME><TYPE>update</TYPE></FILE>
  <FILE><NAME>Manual</NAME><TYPE>PDF</TYPE></FILE>
  <NOTE><NAME>Not a file</NAME><TYPE>UPDATE</TYPE></NOTE>
  <FILE><NAME>Engine 2.2</NAME><TYPE>UPDATE</TYPE></FILE>
</FILES>)";

// What the command runner saw of the temporary variable while it ran.
struct TSeen {
    std::string Command;
    std::string Type;
    int Count = -1;
    std::vector<std::uint8_t> Bytes;
};

class UpdateDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        Module = NewModule(kFilesTree);
        ASSERT_TRUE(Module);
        Form = std::make_unique<TFormUpdate>();
        // Records each command with the temporary variable as it stands
        // then; answers from Results in order (true when they run out).
        Form->CommandRunner = [this](TECU& module, const std::string& command) {
            TSeen seen;
            seen.Command = command;
            {
                TGlobalLock lock;
                if (TDbVar* var = AsVar(module.Find("/FILES/TempUpdate.s19", false))) {
                    seen.Type = var->Type();
                    seen.Count = var->ArrayCount();
                    seen.Bytes.assign(var->Data(), var->Data() + var->Size());
                }
            }
            Seen.push_back(seen);
            if (Throw)
                throw std::runtime_error("runner failed");
            const bool ok = Results.empty() ? true : Results.front();
            if (!Results.empty())
                Results.erase(Results.begin());
            if (!ok)
                module.SetErrorText("Module refused the update");
            return ok;
        };
    }

    void Bind(TECU* module)
    {
        Form->SetDocument(module);
        Form->Rebuild();
    }

    std::string Cell(int col, int row) { return Form->Manager().GetCell(col, row); }
    void SelectRow(int row) { Form->Grid()->SetSelection({0, row, 5, row}); }

    // A file of `size` bytes 0, 1, 2, ... (mod 251) in the temporary folder.
    QString WriteFile(const QString& name, int size)
    {
        const QString path = Folder.path() + "/" + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        QByteArray bytes(size, '\0');
        for (int i = 0; i < size; ++i)
            bytes[i] = static_cast<char>(i % 251);
        file.write(bytes);
        return path;
    }

    static std::vector<std::uint8_t> Pattern(int size)
    {
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
        for (int i = 0; i < size; ++i)
            bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i % 251);
        return bytes;
    }

    int TempNodes(TECU& module)
    {
        TDbNode* files = module.Find("/FILES", false);
        int n = 0;
        for (int i = 0; files && i < files->Count(); ++i)
            n += files->Items(i)->Name() == "TempUpdate.s19";
        return n;
    }

    TDialogRecorder Dialogs;
    QTemporaryDir Folder;
    TModulePtr Module;
    std::unique_ptr<TFormUpdate> Form;
    std::vector<TSeen> Seen;
    std::vector<bool> Results;
    bool Throw = false;
};

TEST_F(UpdateDialog, ListsTheUpdateFilesOfTheDocument)
{
    EXPECT_EQ(Form->windowTitle(), "Control Module Updates ");
    Bind(Module.get());
    ASSERT_EQ(Form->Grid()->ColCount(), 6);
    const std::vector<std::string> header{"Name", "Date", "Author", "Size", "CRC32", "Description"};
    for (int c = 0; c < 6; ++c)
        EXPECT_EQ(Cell(c, 0), header[static_cast<std::size_t>(c)]);
    // "update" in lower case, other types and other node names are left out.
    ASSERT_EQ(Form->Grid()->RowCount(), 3);
    const std::vector<std::string> first{"Engine 2.1", "2024-03-01", "Lab", "4", "B63CFBCD", "Cold start fix"};
    for (int c = 0; c < 6; ++c)
        EXPECT_EQ(Cell(c, 1), first[static_cast<std::size_t>(c)]);
    EXPECT_EQ(Cell(0, 2), "Engine 2.2");
    EXPECT_EQ(Cell(5, 2), "");
    EXPECT_TRUE(Form->ApplyButton()->isEnabled());
    EXPECT_FALSE(Form->SelectFileButton()->isHidden());

    Form->show();
    QApplication::processEvents();
    SaveShot(*Form, "update");
}

TEST_F(UpdateDialog, WithoutFilesOrModuleNothingIsListed)
{
    TModulePtr bare = NewModule("<DATA/>");
    ASSERT_TRUE(bare);
    Bind(bare.get());
    EXPECT_EQ(Form->Grid()->RowCount(), 2);
    EXPECT_EQ(Cell(0, 1), "");
    EXPECT_FALSE(Form->ApplyButton()->isEnabled());
    EXPECT_FALSE(Form->SelectFileButton()->isHidden());
    EXPECT_EQ(bare->Find("/FILES", false), nullptr);
    SelectRow(1);
    Form->ApplySelected();
    EXPECT_TRUE(Seen.empty());
    EXPECT_EQ(Dialogs.Count(), 0);

    // A list of a module bound before goes with a rebuild without one.
    Bind(Module.get());
    Bind(nullptr);
    EXPECT_EQ(Cell(0, 1), "");
    EXPECT_FALSE(Form->ApplyButton()->isEnabled());
    EXPECT_TRUE(Form->SelectFileButton()->isHidden());
}

TEST_F(UpdateDialog, ApplyAsksThenSendsThePathOfTheRowsData)
{
    Bind(Module.get());
    struct TCase {
        int Row;
        QMessageBox::StandardButton Answer;
        const char* Question;
        const char* Command; // empty: nothing sent
    };
    const TCase cases[] = {
        {1, QMessageBox::Yes, "Are you sure that you want to update the ECU with Engine 2.1?",
         "UpdateEcu \"/FILES/Engine 2.1/DATA\""},
        {2, QMessageBox::Yes, "Are you sure that you want to update the ECU with Engine 2.2?",
         "UpdateEcu \"/FILES/Engine 2.2/DATA\""},
        {1, QMessageBox::No, "Are you sure that you want to update the ECU with Engine 2.1?", ""},
    };
    for (const TCase& c : cases) {
        Seen.clear();
        Dialogs.Clear();
        SelectRow(c.Row);
        Dialogs.Press(c.Answer);
        Form->ApplySelected();
        ASSERT_EQ(Dialogs.Count(), 1);
        EXPECT_EQ(Dialogs.Last().Caption, "Warning");
        EXPECT_EQ(Dialogs.Last().Text.toStdString(), c.Question);
        EXPECT_EQ(Dialogs.Last().Buttons, QMessageBox::Yes | QMessageBox::No);
        if (*c.Command) {
            ASSERT_EQ(Seen.size(), 1u);
            EXPECT_EQ(Seen[0].Command, c.Command);
        } else {
            EXPECT_TRUE(Seen.empty());
        }
    }
}

// An update file whose data differs from the SIZE or CRC32 of its entry is
// not sent, and the box names the file and both values; the question is
// not asked. The data of every case is the four bytes 01 02 03 04 (CRC32
// B63CFBCD) unless it is missing.
TEST_F(UpdateDialog, DataThatDiffersFromItsSizeOrCrcIsNotSent)
{
    struct TCase {
        const char* What;
        const char* Size;
        const char* Crc;
        const char* Data; // the VAR's value; null: no DATA variable
        bool Sent;
    };
    const TCase cases[] = {
        {"both match", "4", "B63CFBCD", "01020304", true},
        {"lower case, 0x and blanks", "4", " 0xb63cfbcd ", "01020304", true},
        {"only the size given", "4", "", "01020304", true},
        {"only the CRC given", "", "$B63CFBCD", "01020304", true},
        {"neither given", "", "", "01020304", true},
        {"one byte damaged", "4", "B63CFBCD", "01020305", false},
        {"size wrong", "5", "B63CFBCD", "01020304", false},
        {"CRC wrong", "4", "0A1B2C3D", "01020304", false},
        {"size unreadable", "four", "B63CFBCD", "01020304", false},
        {"CRC unreadable", "4", "B63CFBCDX", "01020304", false},
        {"no data", "4", "B63CFBCD", nullptr, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        std::string file = "<FILES><FILE><NAME>Body 3</NAME><TYPE>UPDATE</TYPE>";
        if (*c.Size)
            file += std::string("<SIZE>") + c.Size + "</SIZE>";
        if (*c.Crc)
            file += std::string("<CRC32>") + c.Crc + "</CRC32>";
        if (c.Data)
            file += std::string("<VAR><NAME>DATA</NAME><TYPE>UINT8</TYPE><ARRAY>4</ARRAY>") + c.Data + "</VAR>";
        TModulePtr module = NewModule(file + "</FILE></FILES>");
        ASSERT_TRUE(module);
        Bind(module.get());
        Seen.clear();
        Dialogs.Clear();
        Form->Updated = false;
        SelectRow(1);
        Dialogs.Press(QMessageBox::Yes);
        Form->ApplySelected();
        ASSERT_EQ(Dialogs.Count(), 1);
        if (c.Sent) {
            EXPECT_EQ(Dialogs.Last().Caption, "Warning");
            ASSERT_EQ(Seen.size(), 1u);
            EXPECT_EQ(Seen[0].Command, "UpdateEcu \"/FILES/Body 3/DATA\"");
            continue;
        }
        EXPECT_TRUE(Seen.empty());
        EXPECT_EQ(Dialogs.Last().Caption, "Error");
        const std::string text = Dialogs.Last().Text.toStdString();
        EXPECT_NE(text.find("Body 3"), std::string::npos) << text;
        EXPECT_NE(text.find(std::string("SIZE ") + c.Size), std::string::npos) << text;
        EXPECT_NE(text.find(std::string("CRC32 ") + c.Crc), std::string::npos) << text;
        const std::string dataSize = c.Data ? "SIZE 4," : "SIZE 0,";
        EXPECT_NE(text.find("Its data: " + dataSize), std::string::npos) << text;
        if (c.Data && std::string(c.Data) == "01020304")
            EXPECT_NE(text.find("CRC32 B63CFBCD."), std::string::npos) << text;
        EXPECT_FALSE(Form->Updated);
    }
}

// Both questions that start writing a module's firmware answer No to Enter:
// an unscripted box is answered as Enter would, and nothing is sent.
TEST_F(UpdateDialog, EnterAnswersNoToBothUpdateQuestions)
{
    const QString path = WriteFile("app.s19", 64);
    Bind(Module.get());
    SelectRow(1);
    Form->ApplySelected();
    Dialogs.ChooseFile(path);
    Form->SelectUpdateFile();
    const std::vector<TDialogRecorder::TEntry> asked = Dialogs.Entries();
    ASSERT_EQ(asked.size(), 3u); // question, file dialog, question
    for (const TDialogRecorder::TEntry* question : {&asked[0], &asked[2]}) {
        SCOPED_TRACE(question->Text.toStdString());
        EXPECT_EQ(question->Caption, "Warning");
        EXPECT_EQ(question->Buttons, QMessageBox::Yes | QMessageBox::No);
        EXPECT_EQ(question->DefaultButton, QMessageBox::No);
        EXPECT_EQ(question->Answer, QMessageBox::No);
    }
    EXPECT_TRUE(Seen.empty());
    EXPECT_FALSE(Form->Updated);
    EXPECT_EQ(TempNodes(*Module), 0);
}

TEST_F(UpdateDialog, TheNameComesFromTheDocumentNotFromTheGrid)
{
    Bind(Module.get());
    // Neither a paste nor a checked write reaches the display grid.
    QApplication::clipboard()->setText("Other\tx\r\n");
    Form->Grid()->SetSelection({0, 1, 5, 1});
    Form->Manager().PasteFromClipboard();
    EXPECT_FALSE(Form->Manager().TrySetCell(0, 1, "Other"));
    EXPECT_EQ(Cell(0, 1), "Engine 2.1");
    // Even a cell text changed behind the manager does not change what is sent.
    Form->Grid()->SetCell(0, 1, QStringLiteral("Other"));
    SelectRow(1);
    Dialogs.Press(QMessageBox::Yes);
    Form->ApplySelected();
    ASSERT_EQ(Seen.size(), 1u);
    EXPECT_EQ(Seen[0].Command, "UpdateEcu \"/FILES/Engine 2.1/DATA\"");
    EXPECT_NE(Dialogs.Last().Text.indexOf("Engine 2.1"), -1);

    // Copying still works (whole rows).
    SelectRow(2);
    Form->Manager().CopyToClipboard();
    EXPECT_EQ(QApplication::clipboard()->text(), "Engine 2.2\t\t\t\t\t\r\n");
}

TEST_F(UpdateDialog, ANameWithADoubleQuoteIsRefused)
{
    TModulePtr quoted = NewModule(R"(<FILES><FILE><NAME>A" B</NAME><TYPE>UPDATE</TYPE></FILE></FILES>)");
    ASSERT_TRUE(quoted);
    Bind(quoted.get());
    ASSERT_EQ(Cell(0, 1), "A\" B");
    SelectRow(1);
    Form->ApplySelected();
    EXPECT_TRUE(Seen.empty());
    ASSERT_EQ(Dialogs.Count(), 1);
    EXPECT_EQ(Dialogs.Last().Caption, "Error");
    EXPECT_EQ(Dialogs.Last().Text, "Invalid update name: A\" B");
}

TEST_F(UpdateDialog, UpdatedRecordsAnySuccessSinceShowing)
{
    Bind(Module.get());
    Form->Updated = true;
    Form->show();
    EXPECT_FALSE(Form->Updated);
    Results = {true, true, false};
    for (int i = 0; i < 3; ++i) {
        SelectRow(1);
        Dialogs.Press(QMessageBox::Yes);
        Form->ApplySelected();
    }
    EXPECT_EQ(Seen.size(), 3u);
    EXPECT_TRUE(Form->Updated);
    EXPECT_TRUE(Form->isVisible());
    EXPECT_EQ(Dialogs.Last().Caption, "Error");
    EXPECT_EQ(Dialogs.Last().Icon, QMessageBox::Critical);
    EXPECT_EQ(Dialogs.Last().Text, "Module refused the update");
    // A rebuild keeps it; only the next showing clears it.
    Form->Rebuild();
    EXPECT_TRUE(Form->Updated);
    Form->hide();
    Results = {false};
    Form->show();
    SelectRow(1);
    Dialogs.Press(QMessageBox::Yes);
    Form->ApplySelected();
    EXPECT_FALSE(Form->Updated);
}

TEST_F(UpdateDialog, ADiskFileIsSentFromATemporaryVariable)
{
    const QString path = WriteFile("app.s19", 1000);
    Bind(Module.get());
    Dialogs.ChooseFile(path);
    Dialogs.Press(QMessageBox::Yes);
    Form->SelectUpdateFile();
    ASSERT_GE(Dialogs.Count(), 2);
    const TDialogRecorder::TEntry request = Dialogs.Entries()[0];
    EXPECT_TRUE(request.IsFile);
    EXPECT_FALSE(request.File.Save);
    EXPECT_EQ(request.File.Filter, "S19 (*.mff *.s19)");
    EXPECT_EQ(request.File.DefaultSuffix, "mff");
    EXPECT_EQ(Dialogs.Entries()[1].Text, "Are you sure that you want to update the ECU?");
    ASSERT_EQ(Seen.size(), 1u);
    EXPECT_EQ(Seen[0].Command, "UpdateEcu \"/FILES/TempUpdate.s19\"");
    EXPECT_EQ(Seen[0].Type, "UINT8");
    EXPECT_EQ(Seen[0].Count, 1000);
    EXPECT_EQ(Seen[0].Bytes, Pattern(1000));
    EXPECT_TRUE(Form->Updated);
    EXPECT_EQ(TempNodes(*Module), 0);
    // The document's own files stay.
    EXPECT_NE(Module->Find("/FILES/Engine 2.1/DATA", false), nullptr);
}

TEST_F(UpdateDialog, TheTemporaryVariableGoesInEveryCase)
{
    const QString path = WriteFile("app.mff", 16);
    Bind(Module.get());
    // No to the question.
    Dialogs.ChooseFile(path);
    Dialogs.Press(QMessageBox::No);
    Form->SelectUpdateFile();
    EXPECT_TRUE(Seen.empty());
    EXPECT_EQ(TempNodes(*Module), 0);
    // A failed update.
    Results = {false};
    Dialogs.ChooseFile(path);
    Dialogs.Press(QMessageBox::Yes);
    Form->SelectUpdateFile();
    EXPECT_EQ(Seen.size(), 1u);
    EXPECT_EQ(Dialogs.Last().Text, "Module refused the update");
    EXPECT_FALSE(Form->Updated);
    EXPECT_EQ(TempNodes(*Module), 0);
    // A runner that throws.
    Throw = true;
    Dialogs.ChooseFile(path);
    Dialogs.Press(QMessageBox::Yes);
    EXPECT_THROW(Form->SelectUpdateFile(), std::runtime_error);
    EXPECT_EQ(TempNodes(*Module), 0);
    // The cancelled open dialog adds nothing.
    Throw = false;
    Seen.clear();
    Dialogs.CancelFile();
    Form->SelectUpdateFile();
    EXPECT_TRUE(Seen.empty());
    EXPECT_EQ(TempNodes(*Module), 0);
}

TEST_F(UpdateDialog, AnEarlierTemporaryNodeIsNeitherSentNorLeft)
{
    // A document that carries a node of that name, as a run that died leaves it.
    TModulePtr stale = NewModule(R"(<FILES>
  <VAR><NAME>TempUpdate.s19</NAME><TYPE>UINT8</TYPE><ARRAY>3</ARRAY></VAR>
  <TempUpdate.s19/>
</FILES>)");
    ASSERT_TRUE(stale);
    AsVar(stale->Find("/FILES/TempUpdate.s19", false))->Fill(0xEE);
    const QString path = WriteFile("new.s19", 40);
    Bind(stale.get());
    Dialogs.ChooseFile(path);
    Dialogs.Press(QMessageBox::Yes);
    Form->SelectUpdateFile();
    ASSERT_EQ(Seen.size(), 1u);
    EXPECT_EQ(Seen[0].Count, 40);
    EXPECT_EQ(Seen[0].Bytes, Pattern(40));
    EXPECT_EQ(stale->Find("/FILES/TempUpdate.s19", false), nullptr);
    EXPECT_EQ(stale->Find("/FILES", false)->Count(), 0);
}

TEST_F(UpdateDialog, WithoutFilesTheFolderIsMadeAndStaysEmpty)
{
    TModulePtr bare = NewModule("<DATA/>");
    ASSERT_TRUE(bare);
    const QString path = WriteFile("app.s19", 8);
    Bind(bare.get());
    Dialogs.ChooseFile(path);
    Dialogs.Press(QMessageBox::Yes);
    Form->SelectUpdateFile();
    ASSERT_EQ(Seen.size(), 1u);
    EXPECT_EQ(Seen[0].Count, 8);
    TDbNode* files = bare->Find("/FILES", false);
    ASSERT_NE(files, nullptr);
    EXPECT_EQ(files->Count(), 0);
}

TEST_F(UpdateDialog, AFileThatCannotBeReadAddsNothing)
{
    TModulePtr bare = NewModule("<DATA/>");
    ASSERT_TRUE(bare);
    Bind(bare.get());
    const QString missing = Folder.path() + "/missing.s19";
    Dialogs.ChooseFile(missing);
    Form->SelectUpdateFile();
    ASSERT_EQ(Dialogs.Count(), 2);
    EXPECT_EQ(Dialogs.Last().Caption, "Error");
    EXPECT_TRUE(Dialogs.Last().Text.startsWith("Cannot open file \"" + missing + "\".\n"))
        << Dialogs.Last().Text.toStdString();
    EXPECT_GT(Dialogs.Last().Text.size(), ("Cannot open file \"" + missing + "\".\n").size());
    EXPECT_TRUE(Seen.empty());
    EXPECT_EQ(bare->Find("/FILES", false), nullptr);
}

// A variable counts its bytes in an int: a file of 2 GiB is refused before
// it is read (a sparse file: nothing is written to the disk).
TEST_F(UpdateDialog, AFileOfTwoGibibytesIsRefused)
{
    const QString path = Folder.path() + "/huge.s19";
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        if (!file.resize(qint64(1) << 31))
            GTEST_SKIP() << "no room for a sparse file";
    }
    TModulePtr bare = NewModule("<DATA/>");
    ASSERT_TRUE(bare);
    Bind(bare.get());
    Dialogs.ChooseFile(path);
    Form->SelectUpdateFile();
    ASSERT_EQ(Dialogs.Count(), 2);
    EXPECT_EQ(Dialogs.Last().Caption, "Error");
    EXPECT_EQ(Dialogs.Last().Text, "File too large: \"" + path + "\"");
    EXPECT_TRUE(Seen.empty());
    EXPECT_EQ(bare->Find("/FILES", false), nullptr);
    QFile::remove(path);
}

// The real command runner: the text goes to the database engine, which
// gets the quoted path as its argument; its failure text is shown.
TEST_F(UpdateDialog, TheModulesRunnerGetsThePath)
{
    TModulePtr scripted = NewModule(kFilesTree, R"(
string Calls = "";
bool Fail = false;
bool UpdateEcu(string path) {
  Calls = Calls + path + ";";
  if (Fail) throw "Flash erase failed";
  return true;
}
)");
    ASSERT_TRUE(scripted);
    Form->CommandRunner = nullptr;
    Bind(scripted.get());
    SelectRow(2);
    Dialogs.Press(QMessageBox::Yes);
    Form->ApplySelected();
    EXPECT_EQ(scripted->DbScript->GetVariable("Calls").ToString(), "/FILES/Engine 2.2/DATA;");
    EXPECT_TRUE(Form->Updated);

    Form->Updated = false;
    scripted->DbScript->SetVariable("Fail", cscript::Variant(true));
    Dialogs.Press(QMessageBox::Yes);
    Form->ApplySelected();
    EXPECT_FALSE(Form->Updated);
    EXPECT_EQ(Dialogs.Last().Caption, "Error");
    EXPECT_NE(Dialogs.Last().Text.indexOf("Flash erase failed"), -1) << Dialogs.Last().Text.toStdString();
}

// The demo database's update service with the module's own runner, on disk
// files: a damaged image is refused while it is loaded, before anything is
// sent, and the box says so; a sound one (with a byte-order mark or a
// lower-case record) gets as far as its first request, which an offline
// module cannot answer.
TEST_F(UpdateDialog, TheDemoServiceRefusesADamagedImageBeforeSendingIt)
{
    TModulePtr demo = DemoEngineModule();
    if (!demo)
        GTEST_SKIP() << "demo installation not built";
    ASSERT_TRUE(demo->LoadScripts(nullptr, demo->Find(EcuLayout::kScripts, false))) << demo->ErrorText();
    const std::string r0 = "S1061000010203E3", r1 = "S1061003040506D7", end = "S9030000FC";
    struct TCase {
        const char* what;
        std::string text;
        const char* error;
    };
    const std::string refused = "No firmware image in /FILES/TempUpdate.s19";
    const std::string sent = "No answer from the engine module";
    const TCase cases[] = {
        {"sound", r0 + "\r\n" + r1 + "\r\n" + end + "\r\n", sent.c_str()},
        {"byte-order mark and lower-case record", "\xEF\xBB\xBF" + r0 + "\r\ns1061003040506d7\r\n", sent.c_str()},
        {"damaged type letter", r0 + "\r\nSX061003040506D7\r\n" + end + "\r\n", refused.c_str()},
        {"characters after the checksum", r0 + "\r\n" + r1 + "x\r\n" + end + "\r\n", refused.c_str()},
        {"a line of text that begins with S", "Spare\r\n" + r0 + "\r\n" + r1 + "\r\n", refused.c_str()},
    };
    Form->CommandRunner = nullptr;
    Bind(demo.get());
    Form->show();
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = Folder.path() + "/fw.s19";
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.text.data(), qint64(c.text.size()));
        file.close();
        Dialogs.Clear();
        Dialogs.ChooseFile(path);
        Dialogs.Press(QMessageBox::Yes);
        Form->SelectUpdateFile();
        EXPECT_FALSE(Form->Updated);
        EXPECT_EQ(Dialogs.Last().Caption, "Error");
        EXPECT_NE(Dialogs.Last().Text.indexOf(QString::fromStdString(c.error)), -1)
            << Dialogs.Last().Text.toStdString();
        EXPECT_EQ(TempNodes(*demo), 0);
    }
}

// The demo database's own update file through the demo service: sound, it
// gets as far as its first request (an offline module cannot answer it);
// with one byte of its image changed, which still parses as an image, it is
// refused before the question and nothing is sent.
TEST_F(UpdateDialog, TheDemoUpdateFileIsCheckedAgainstItsEntry)
{
    TModulePtr demo = DemoEngineModule();
    if (!demo)
        GTEST_SKIP() << "demo installation not built";
    ASSERT_TRUE(demo->LoadScripts(nullptr, demo->Find(EcuLayout::kScripts, false))) << demo->ErrorText();
    Form->CommandRunner = nullptr;
    Bind(demo.get());
    ASSERT_EQ(Cell(0, 1), "CA12-ENGINE-0042A");
    Form->show();
    SelectRow(1);
    Dialogs.Press(QMessageBox::Yes);
    Form->ApplySelected();
    ASSERT_GE(Dialogs.Count(), 2);
    EXPECT_EQ(Dialogs.Entries()[0].Caption, "Warning");
    EXPECT_NE(Dialogs.Last().Text.indexOf("No answer from the engine module"), -1)
        << Dialogs.Last().Text.toStdString();

    // A data byte of the second record changed (A5 to A4 in its text) and
    // the record's checksum with it (61 to 62): a sound image of other
    // firmware, which only the entry's SIZE and CRC32 tell apart.
    {
        TGlobalLock lock;
        TDbVar* data = AsVar(demo->Find("/FILES/CA12-ENGINE-0042A/DATA", false));
        ASSERT_NE(data, nullptr);
        const int line = 46;                         // the second record
        const int byte = line + 2 + 2 + 6 + 2 * 5 + 1; // "A5"'s second digit
        const int sum = line + 43;                    // the checksum's second digit
        ASSERT_EQ(data->GetByte(byte), std::uint8_t('5'));
        ASSERT_EQ(data->GetByte(sum), std::uint8_t('1'));
        data->SetByte(byte, std::uint8_t('4'));
        data->SetByte(sum, std::uint8_t('2'));
    }
    Dialogs.Clear();
    Dialogs.Press(QMessageBox::Yes);
    Form->ApplySelected();
    ASSERT_EQ(Dialogs.Count(), 1);
    EXPECT_EQ(Dialogs.Last().Caption, "Error");
    const std::string text = Dialogs.Last().Text.toStdString();
    EXPECT_NE(text.find("CA12-ENGINE-0042A"), std::string::npos) << text;
    EXPECT_NE(text.find("SIZE 106, CRC32 9508C4E8"), std::string::npos) << text;
    EXPECT_NE(text.find("Its data: SIZE 106, CRC32 "), std::string::npos) << text;
    EXPECT_EQ(text.find("Its data: SIZE 106, CRC32 9508C4E8"), std::string::npos) << text;
    EXPECT_FALSE(Form->Updated);
}

} // namespace
