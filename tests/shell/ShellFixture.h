// A program folder of its own for shell tests, with helpers that store tree
// documents ("users.dat", "config*.dat") made from their XML text.
#pragma once

#include "support/DialogRecorder.h"
#include "tree/DbTreeDocument.h"
#include "tree/ProgramFolder.h"
#include "tree/Stream.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

// The folder the demo installation was built into.
inline std::string DemoFolder()
{
    if (const char* bin = std::getenv("KESTRUNE_BIN_DIR"))
        return bin;
    return KESTRUNE_DEMO_DIR;
}

class TShellFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Folder.isValid());
        SetProgramFolder(Folder.path());
    }
    void TearDown() override { SetProgramFolder(QString()); }

    std::string Path(const std::string& name) const { return Folder.filePath(QString::fromStdString(name)).toStdString(); }

    // Stores the tree given as XML text as the document `name` in the folder.
    void WriteDocument(const std::string& name, const std::string& xml)
    {
        TDbTreeDocument document;
        TMemoryStream stream;
        stream.WriteBuffer(xml.data(), static_cast<std::int64_t>(xml.size()));
        ASSERT_TRUE(document.LoadFromStream(stream, true)) << xml;
        ASSERT_TRUE(document.SaveToFile(Path(name), true, true)) << document.ErrorText();
    }

    // Copies a file of the demo installation into the folder.
    void CopyDemoFile(const std::string& name)
    {
        const QString from = QString::fromStdString(DemoFolder() + "/" + name);
        ASSERT_TRUE(QFile::exists(from)) << from.toStdString();
        ASSERT_TRUE(QFile::copy(from, Folder.filePath(QString::fromStdString(name))));
    }

    QTemporaryDir Folder;
    TDialogRecorder Dialogs;
};
