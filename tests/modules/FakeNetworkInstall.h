// Tests that run the program's network on the fake communication library:
// the folder becomes the program folder with the fake as "network.dll".
#pragma once

#include "FakeNetwork.h"
#include "tree/ProgramFolder.h"

#include <QFile>
#include <QTemporaryDir>

#include <dlfcn.h>

// Copies the fake library into the folder as "network.dll", makes the folder
// the program folder and opens the library; returns its zeroed state block, or
// null when any step failed. `path` receives the library's path.
inline TFakeNetState* InstallFakeNetwork(const QTemporaryDir& folder, void*& handle, QString& path)
{
    if (!folder.isValid())
        return nullptr;
    SetProgramFolder(folder.path());
    path = folder.filePath("network.dll");
    if (!QFile::copy(QStringLiteral(FAKE_NETWORK_PATH), path))
        return nullptr;
    handle = dlopen(path.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return nullptr;
    auto stateOf = reinterpret_cast<TFakeNetworkState>(dlsym(handle, "FakeNetworkState"));
    if (!stateOf)
        return nullptr;
    TFakeNetState* state = stateOf();
    *state = TFakeNetState{};
    return state;
}

// Closes the library (after the network that used it is gone) and restores
// the program folder.
inline void RemoveFakeNetwork(void*& handle)
{
    if (handle)
        dlclose(handle);
    handle = nullptr;
    SetProgramFolder(QString());
}
