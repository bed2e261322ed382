#include "SaveKinds.h"

#include "modules/Ecu.h"
#include "tree/DbNode.h"
#include "tree/Dialogs.h"
#include "tree/Stream.h"
#include "views/FilenameEdit.h"
#include "views/FrameDataLog.h"
#include "views/UserSettings.h"

#include <QFile>
#include <QString>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace savekill {
namespace {

// Enough samples that a recording takes a while, so kills land inside it.
constexpr int kSamples = 1000;
constexpr const char* kHeader = "Time(s)\tEngineSpeed\tEngineSpeed\r\n";

const char* const kModuleXml = R"(<ECU>
  <FILE-INFO><FILENAME>SAVEKILL.edb</FILENAME></FILE-INFO>
  <TABLE><NAME>DATA</NAME>
    <TABLE><NAME>MONITORING</NAME>
      <VAR><NAME>EngineSpeed</NAME><TYPE>UINT16</TYPE><MIN>0</MIN><MAX>6000</MAX></VAR>
    </TABLE>
  </TABLE>
</ECU>)";

// The user who records over the earlier log: Yes to "replace it?".
class TReplaceAnswer : public TDialogService {
public:
    QMessageBox::StandardButton Message(const TMessageRequest&) override { return QMessageBox::Yes; }
    bool Input(const TInputRequest&, QString&) override { return false; }
};

} // namespace

bool SaveDataLog(const std::string& path, int version)
{
    TDbNode user("USER");
    TDbNode* list = user.FindRelative("SAVEKILL_edb/DATALOGGING", true);
    list->AddNode("PARAM", "EngineSpeed");
    list->AddNode("PARAM", "EngineSpeed");
    SetUserEntrySource([&user] { return &user; });

    TECU module;
    TMemoryStream stream;
    const std::string text = kModuleXml;
    stream.WriteBuffer(text.data(), static_cast<std::int64_t>(text.size()));
    module.ReindexSize(0);
    module.LoadFromStream(stream, true);
    module.Reindex();
    module.DatabaseFileName = "SAVEKILL.edb";
    module.SetText("/DATA/MONITORING/EngineSpeed", std::to_string(version));

    bool ok = false;
    {
        TReplaceAnswer replace;
        TDialogService* before = SetDialogService(&replace);
        TFrameDataLog frame;
        frame.SetDocument(&module);
        frame.Rebuild();
        frame.LogFileOnly1->setChecked(true);
        frame.FilenameEdit->SetFileName(QString::fromStdString(path));
        frame.SpeedButtonStartClick();
        ok = frame.Recording() && frame.LogFileOpen();
        for (int i = 0; ok && i < kSamples; ++i)
            frame.AddSample(std::uint32_t(i) * 100);
        ok = ok && frame.LogFileOpen();
        frame.SpeedButtonStopClick();
        SetDialogService(before);
    }
    SetUserEntrySource({});
    return ok;
}

int DataLogVersion(const std::string& path)
{
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const std::string log = file.readAll().toStdString();
    const std::size_t headerSize = std::strlen(kHeader);
    if (log.size() < headerSize || log.compare(0, headerSize, kHeader) != 0)
        return -1;
    // A log being recorded is whole when every line in it is: each sample a
    // complete line with the version in both columns.
    int version = -1, lines = 0;
    for (std::size_t at = headerSize; at < log.size(); ++lines) {
        const std::size_t end = log.find("\r\n", at);
        if (end == std::string::npos)
            return -1;
        const std::string line = log.substr(at, end - at);
        at = end + 2;
        const std::size_t tab = line.find('\t');
        if (tab == std::string::npos)
            return -1;
        const std::string values = line.substr(tab + 1);
        const std::size_t second = values.find('\t');
        if (second == std::string::npos || values.substr(0, second) != values.substr(second + 1))
            return -1;
        const int v = std::atoi(values.c_str());
        if (v < 1 || (version != -1 && v != version))
            return -1;
        version = v;
    }
    // The header alone: a recording that had just begun; its version is not
    // known yet, but the file is whole.
    return lines == 0 ? 0 : version;
}

} // namespace savekill
