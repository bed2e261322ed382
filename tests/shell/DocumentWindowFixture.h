// What a document window test stands on: a program folder holding one module
// database ("Databases/<name>"), an MDI area as the main window has, the
// dialog recorder, and a network module loaded from that database with the
// test's scripts. Everything runs on the main thread.
#pragma once

#include "shell/ChildDocument.h"

#include "modules/Ecu.h"
#include "modules/EcuDocument.h"
#include "modules/ScriptVar.h"
#include "modules/TreeText.h"
#include "support/DialogRecorder.h"

#include "tree/ProgramFolder.h"

#include <QApplication>
#include <QDir>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

class TDocumentWindowFixture : public ::testing::Test {
protected:
    TDocumentWindowFixture(std::string database, const char* databaseXml, const char* moduleScript)
        : Database(std::move(database)), DatabaseXml(databaseXml), ModuleScript(moduleScript)
    {
    }

    void SetUp() override
    {
        ASSERT_TRUE(Folder.isValid());
        SetProgramFolder(Folder.path());
        ASSERT_TRUE(QDir(Folder.path()).mkdir("Databases"));
        TDbTreeDocument db("ECU", 0);
        LoadTreeText(db, DatabaseXml);
        ASSERT_TRUE(db.SaveToFile(Path("Databases/" + Database), true, true)) << db.ErrorText();
        Area.resize(900, 600);
    }
    void TearDown() override
    {
        Area.closeAllSubWindows();
        // Closed windows go before the module they hold a reference to.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
        if (Module)
            Module->Release();
        SetProgramFolder(QString());
    }

    std::string Path(const std::string& name) const { return Folder.path().toStdString() + "/" + name; }

    // A document window inside the MDI area, as the main window makes it.
    TChildDocument* NewWindow()
    {
        auto* window = new TChildDocument;
        QMdiSubWindow* sub = Area.addSubWindow(window);
        sub->setAttribute(Qt::WA_DeleteOnClose);
        sub->show();
        return window;
    }

    // A network module (one reference) with the database, the nodes of
    // `extra` added, and the test's scripts.
    TECU* NewModule(const std::string& extra = std::string())
    {
        Module = new TECU;
        Module->AddRef();
        EXPECT_TRUE(Module->LoadDatabase(Database, false)) << Module->ErrorText();
        if (!extra.empty())
            AddNodes(*Module, extra);
        Module->Caption = "Engine";
        TDbNode cfg("SCRIPTS"), db("SCRIPTS");
        AddScript(cfg, "Module", ModuleScript);
        AddScript(db, "Db", "int X = 0;\n");
        EXPECT_TRUE(Module->LoadScripts(&cfg, &db)) << Module->ErrorText();
        return Module;
    }

    // A saved file document with Level = level.
    std::string SaveDocument(const std::string& name, const std::string& level)
    {
        TEcuDocument doc;
        EXPECT_TRUE(doc.OwnEcu->LoadDatabase(Database, false));
        doc.OwnEcu->SetText("/DATA/CALIBRATION/Level", level);
        EXPECT_TRUE(doc.SaveToFile(Path(name))) << doc.ErrorText;
        return Path(name);
    }

    const std::string Database;
    const char* const DatabaseXml;
    const char* const ModuleScript;
    QTemporaryDir Folder;
    QMdiArea Area;
    TDialogRecorder Dialogs;
    TECU* Module = nullptr;
};
