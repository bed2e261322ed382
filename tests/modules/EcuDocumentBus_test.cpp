// The module document on the demo installation: the engine module of the
// simulated vehicle is read into a document, changed and written back with
// its calibration checksum; the document is saved, opened offline, imported
// into and exported as S-records, and its values are range-checked.
#include "modules/EcuCan.h"
#include "modules/EcuDocument.h"
#include "modules/EcuScript.h"
#include "modules/HexS19.h"
#include "modules/Network.h"
#include "support/DialogRecorder.h"
#include "DemoVehicle.h"

#include "platform/canbus/TempBus.h"
#include "tree/DbVar.h"
#include "tree/ProgramFolder.h"
#include "tree/TextUtils.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

std::string Image(TECU& module, const std::string& path)
{
    TMemoryStream stream;
    if (!module.GetData(stream, path, -1))
        return "<no data>";
    return std::string(stream.Bytes().begin(), stream.Bytes().end());
}

std::string AsText(const std::vector<std::uint8_t>& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

} // namespace

TEST(EcuDocumentOnBus, ReadWriteSaveOpenImportExport)
{
    const std::string bin = simtest::BinDir();
    simtest::TTempBus bus;
    simtest::TSimProcess sim({bin + "/demo-vehicle.xml"});
    ASSERT_TRUE(sim.Ready()) << sim.Output();
    SetProgramFolder(QString::fromStdString(bin));
    TDialogRecorder dialogs;
    TEcuDocument::SetUserNameSource([] { return std::string("Technician"); });
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const std::string saved = folder.path().toStdString() + "/engine.ecu";
    const std::string changed = folder.path().toStdString() + "/changed.ecu";
    const std::unique_ptr<TDbNode> entry = DemoConfigurationEntry(bin);
    ASSERT_NE(entry, nullptr);
    {
        TNetwork net(QString::fromStdString(bin + "/network.dll"));
        ASSERT_TRUE(net.Loaded());
        net.AutoAcquire = true;
        net.BoardName = "USB LINK CAN #1";
        net.Load(entry.get());
        net.Started = true;
        ASSERT_TRUE(WaitFor([&] { return net.Count() == 2; }, 60, [&] { net.Tick(); }));
        auto* engine = dynamic_cast<TEcuKwp2000*>(net.Items(0));
        ASSERT_NE(engine, nullptr);

        // Read.
        TEcuDocument doc;
        ASSERT_TRUE(doc.Read(engine)) << doc.ErrorText;
        EXPECT_EQ(doc.GetEcu(), engine);
        EXPECT_EQ(engine->RefCount, 2);
        EXPECT_TRUE(engine->Opened);
        EXPECT_EQ(engine->GetText("/DATA/CALIBRATION/IdleSpeed"), "800");
        const TDbNode& info = *engine->FileInfo();
        EXPECT_EQ(info.ReadString("VERSION", ""), "1.0");
        EXPECT_EQ(info.ReadString("DATABASE", ""), "CA12-ENGINE_A.edb");
        EXPECT_EQ(info.ReadString("CONFIGURATION", ""), bin + "/config1.dat");
        EXPECT_EQ(info.ReadString("USERNAME", ""), "Technician");
        EXPECT_EQ(info.ReadString("VCINAME", ""), "USB LINK CAN #1");
        EXPECT_EQ(info.ReadString("VCINUM", ""), net.CurrentBoard->Serial);
        EXPECT_EQ(info.ReadString("FILENAME", ""), ""); // read from the module, no file
        // The read leaves nothing unsaved. (ChangeCount is no measure here: it
        // also counts the live values that the monitoring timer, started by
        // the read, loads every 200 ms.)
        EXPECT_EQ(engine->DataChangeCount(), 0);

        // Write: the checksum covers the calibration image but its last two
        // bytes, and the module's memory receives the image.
        engine->SetFloat("/DATA/CALIBRATION/IdleSpeed", 950);
        engine->SetText("/DATA/CALIBRATION/FanMode", "On");
        ASSERT_TRUE(doc.Write()) << doc.ErrorText;
        const std::string image = Image(*engine, "/DATA/CALIBRATION");
        ASSERT_EQ(image.size(), 32u);
        EXPECT_EQ(engine->GetText("ChecksumCalibration"), std::to_string(Crc16(image.data(), 30)));
        EXPECT_EQ(AsText(ReadMemory(*engine, 0x010000, 32)), image);
        EXPECT_EQ(engine->DataChangeCount(), 0);

        // Range check with a value the module could never hold.
        EXPECT_FALSE(doc.CheckValuesRange(false));
        TDbVar* idle = engine->GetVar("/DATA/CALIBRATION/IdleSpeed");
        idle->SetByte(0, 0xFF);
        idle->SetByte(1, 0xFF);
        EXPECT_TRUE(doc.CheckValuesRange(false));
        EXPECT_EQ(FirstOutOfRange.load(), idle);
        EXPECT_TRUE(doc.CheckValuesRange(true));
        EXPECT_EQ(engine->GetText("/DATA/CALIBRATION/IdleSpeed"), "1500");
        engine->SetFloat("/DATA/CALIBRATION/IdleSpeed", 950);

        // Save, and export the calibration through the database's memory map.
        ASSERT_TRUE(doc.SaveToFile(saved)) << doc.ErrorText;
        const std::string s19 = folder.path().toStdString() + "/CAL.s19";
        ASSERT_TRUE(doc.ExportCalibToS19(s19, 1)) << doc.ErrorText;
        THexS19 exported;
        {
            TFileStream in(s19, fmOpenRead);
            ASSERT_TRUE(exported.LoadFromStream(in, true));
        }
        ASSERT_EQ(exported.SectionCount(), 1);
        EXPECT_EQ(exported.Sections(0).Address, 0x010000u);
        EXPECT_EQ(exported.Sections(0).Data()->Bytes().size(), 32u);
        EXPECT_EQ(std::string(exported.Sections(0).Data()->Bytes().begin(), exported.Sections(0).Data()->Bytes().end()),
                  Image(*engine, "/DATA/CALIBRATION"));

        // Open offline: the same values, the database and the module engine
        // from the configuration the document names.
        TEcuDocument opened;
        ASSERT_TRUE(opened.LoadFromFile(saved)) << opened.ErrorText;
        TECU& offline = *opened.OwnEcu;
        EXPECT_EQ(offline.DatabaseFileName, "CA12-ENGINE_A.edb");
        for (const char* path : {"/DATA/CALIBRATION", "/DATA/INFORMATION", "/DATA/FAULTS"})
            EXPECT_EQ(Image(offline, path), Image(*engine, path)) << path;
        EXPECT_EQ(offline.GetText("/DATA/CALIBRATION/IdleSpeed"), "950");
        EXPECT_EQ(offline.FileInfo()->ReadString("FILENAME", ""), "engine.ecu");
        EXPECT_TRUE(offline.CfgScript->Compiled);

        // Another document's values imported into the module's document
        // (same database: no question).
        offline.SetFloat("/DATA/CALIBRATION/IdleSpeed", 700);
        ASSERT_TRUE(opened.SaveToFile(changed)) << opened.ErrorText;
        ASSERT_TRUE(doc.ImportFromFile(changed)) << doc.ErrorText;
        EXPECT_EQ(engine->GetText("/DATA/CALIBRATION/IdleSpeed"), "700");
        ASSERT_TRUE(doc.Write()) << doc.ErrorText;
        EXPECT_EQ(AsText(ReadMemory(*engine, 0x010000, 32)), Image(*engine, "/DATA/CALIBRATION"));

        doc.Reset();
        EXPECT_EQ(engine->RefCount, 1);
        EXPECT_FALSE(engine->Opened);
    }
    for (const auto& e : dialogs.Entries())
        ADD_FAILURE() << "unexpected box: " << e.Text.toStdString();
    TEcuDocument::SetUserNameSource(nullptr);
    SetProgramFolder(QString());
}
