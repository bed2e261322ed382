// The "WorkSpace" window: the state of the whole system as a tree of the
// interface boards (with the modules of the current board and their script
// variables), the network configurations ("Protocols") and the user
// accounts. Double-clicking switches board, configuration or user, or opens
// the document of a module. It is the network object's change listener and
// lives until the program ends. Main thread only.
#pragma once

#include <QIcon>
#include <QPointer>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <string>

class QTimer;
class QTreeWidget;
class QTreeWidgetItem;
class TChildDocument;
class TChildRealTime;
class TECU;

class TChildWorkSpace : public QWidget {
    Q_OBJECT
public:
    // Node kinds (the tree's images).
    enum TImage {
        imgInterfaces = 0,
        imgBoard = 1,
        imgBoardOffline = 2,
        imgModuleConnected = 3,
        imgModuleLocked = 4,
        imgModuleOffline = 5,
        imgUsers = 6,
        imgUser = 7,
        imgProtocols = 8,
        imgConfiguration = 9,
        imgNoLibrary = 10,
        imgVariable = 11,
    };

    // Shows the interface information dialog (the current board's node).
    using TShowVci = std::function<void()>;
    // Shows the logon dialog for a user; true when the logon succeeded.
    using TShowLogin = std::function<bool(int userIndex)>;
    // Opens a new document window (in the main window's MDI area).
    using TNewDocument = std::function<TChildDocument*()>;

    explicit TChildWorkSpace(QWidget* parent = nullptr);
    ~TChildWorkSpace() override;

    TShowVci ShowVci;
    TShowLogin ShowLogin;
    TNewDocument NewDocument;

    bool Rebuild = true;
    bool Refresh = false;
    int ModuleCount = -1;
    std::array<std::uint8_t, 128> ConnectedSeen{};

    void RefreshTree(bool boardsChanged, bool modulesChanged);
    // Under parent (null: the roots), the child at index gets the text when
    // it exists, else a child is added. Roots keep their text.
    QTreeWidgetItem* SetTreeItem(QTreeWidgetItem* parent, int index, const QString& text);
    // As SetTreeItem for the nodes of a long list (configurations, users):
    // a node beyond the parent's children is made apart and put in `added`,
    // which the caller adds to the parent at once.
    QTreeWidgetItem* SetListItem(QTreeWidgetItem* parent, int index, const QString& text,
                                 QList<QTreeWidgetItem*>& added);
    static bool AllDocumentsClosed();
    static TChildDocument* FindDocument(TECU* ecu);

    void TimerTimer();
    void TreeViewChange(QTreeWidgetItem* node);
    void TreeViewDblClick(QTreeWidgetItem* node);

    QTreeWidget* TreeView() const { return FTree; }
    // The script console this window created (null once it was closed).
    TChildRealTime* RealTime() const;
    QTimer* Timer() const { return FTimer; }
    static TImage ImageOf(const QTreeWidgetItem* node);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void SetImage(QTreeWidgetItem* node, TImage image);
    void DrawNodes();
    // Drops the children of parent from index on.
    void TrimChildren(QTreeWidgetItem* parent, int count);

    QTreeWidget* FTree = nullptr;
    // One icon per image, shared by every node that shows it: the style
    // makes a new icon with pixmaps of its own on every request, and a list
    // of thousands of configurations took seconds and hundreds of megabytes.
    std::array<QIcon, 12> FIcons;
    QTimer* FTimer = nullptr;
    int FUsersChangeCount = -1;
    int FUsersCount = -1;
    QPointer<TChildRealTime> FRealTime;
};

// The workspace window; null while none exists.
extern TChildWorkSpace* WorkSpaceWindow;
// The serial text handed to the module scripts as "HWSN".
extern std::string HwsnText;
