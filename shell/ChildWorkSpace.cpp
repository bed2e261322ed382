/*
 * Shows the workspace tree and acts on it: "Interfaces" lists the boards (and, under the current
 * board, its visible modules with their custom script variables), "Protocols" lists the network
 * configurations, "Users" lists the users. RefreshTree rebuilds the tree in place: it reuses nodes
 * by row, sets text, icon and font only where they differ, and trims the extra rows. It runs when
 * the network's OnChange hook fires and on a 500 ms poll that watches the user list, the module
 * variables and the module count. The selected module is kept by pointer and name in
 * SelectedModule, so it can be selected again after a reload. A double-click switches the board,
 * the configuration or the user, or reads or shows a module, and this window also creates and
 * destroys the script console.
 */
#include "shell/ChildWorkSpace.h"

#include "shell/ChildDocument.h"
#include "shell/ChildRealTime.h"
#include "shell/Users.h"
#include "shell/WorkSpace.h"

#include "modules/Ecu.h"
#include "modules/EcuDocument.h"
#include "modules/Network.h"
#include "modules/NetworkScript.h"
#include "modules/NetworkConfig.h"
#include "modules/ScriptList.h"

#include "tree/WidgetUtils.h"
#include "tree/DbTree.h"
#include "tree/DbTreeConfig.h"
#include "tree/Dialogs.h"
#include "tree/TextCodec.h"
#include "tree/ThreadSafe.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHeaderView>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPalette>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <iterator>
#include <tuple>

// Set by the constructor and cleared by the destructor only while it still points to that window.
TChildWorkSpace* WorkSpaceWindow = nullptr;
// The serial taken as the hardware's own: recomputed by RefreshTree only when boards change, and
// passed to each module's SyncVariables on every poll.
std::string HwsnText;

namespace {

// A node holds its TImage as an int under this role and its object's address as a quintptr under
// the next one. Headings and variable lines hold no address.
constexpr int kImageRole = Qt::UserRole;
constexpr int kDataRole = Qt::UserRole + 1;
constexpr const char* kDocumentsOpen = "All documents must be closed if you want to change the configuration.";

// The cast checks nothing, so callers pick T by the node's image. A node with no address gives 0,
// which reads as null.
template <class T>
T* DataOf(const QTreeWidgetItem* node)
{
    return node ? reinterpret_cast<T*>(node->data(0, kDataRole).value<quintptr>()) : nullptr;
}

// Trims surrounding whitespace by going through QString.
std::string Trimmed(const std::string& text)
{
    return FromQt(ToQt(text).trimmed());
}

// The module a node stands for, when the network still has it: a node may
// outlive its module until the next refresh.
TECU* LiveModule(const QTreeWidgetItem* node)
{
    // Searches a copy of the network's current module list, so a stale address returns null rather
    // than a dangling module.
    TECU* module = DataOf<TECU>(node);
    if (!module || !GlobalNetwork)
        return nullptr;
    const std::vector<TECU*> modules = GlobalNetwork->Modules();
    return std::find(modules.begin(), modules.end(), module) != modules.end() ? module : nullptr;
}

bool IsModuleImage(TChildWorkSpace::TImage image)
{
    return image == TChildWorkSpace::imgModuleConnected || image == TChildWorkSpace::imgModuleLocked ||
           image == TChildWorkSpace::imgModuleOffline;
}

// A serial that identifies a board: not empty and not "n/a".
bool RealSerial(const std::string& serial)
{
    // The check is case-insensitive after trimming: "  N/a " and "   " both fail, "A12 " passes.
    const std::string trimmed = Trimmed(serial);
    return !trimmed.empty() && ToQt(trimmed).compare("n/a", Qt::CaseInsensitive) != 0;
}

} // namespace

// The order matters. The console must exist before the first RefreshTree, because that refresh
// hands each module's script list to it.
TChildWorkSpace::TChildWorkSpace(QWidget* parent) : QWidget(parent)
{
    setWindowTitle("WorkSpace");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    FTree = new QTreeWidget(this);
    FTree->setObjectName("TreeView");
    FTree->setHeaderHidden(true);
    FTree->setIndentation(27);
    FTree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    QPalette palette = FTree->palette();
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::Text, Qt::black);
    FTree->setPalette(palette);
    layout->addWidget(FTree);
    connect(FTree, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* current, QTreeWidgetItem*) { TreeViewChange(current); });
    connect(FTree, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item, int) {
        TreeViewDblClick(item);
    });

    // The poll that picks up user, variable and module-count changes the network does not report
    // through OnChange.
    FTimer = new QTimer(this);
    FTimer->setInterval(500);
    connect(FTimer, &QTimer::timeout, this, &TChildWorkSpace::TimerTimer);
    FTimer->start();

    // The network calls back with (boards, modules). RefreshTree ignores the second flag.
    if (GlobalNetwork)
        GlobalNetwork->OnChange = [this](bool boards, bool modules) { RefreshTree(boards, modules); };
    // The first refresh then clears the tree and expands Protocols and Users.
    Rebuild = true;
    WorkSpaceWindow = this;
    // The script console: without owner, minimised; this window destroys it.
    FRealTime = new TChildRealTime;
    // Only the network's own engine is added here; the module script lists are added as their
    // nodes appear in RefreshTree.
    if (GlobalNetwork)
        FRealTime->AddScriptEngine(GlobalNetwork->Script.get());
    FRealTime->showMinimized();
    // Passing true for boards also computes HwsnText the first time.
    RefreshTree(true, true);
}

TChildWorkSpace::~TChildWorkSpace()
{
    FTimer->stop();
    // Deleting the MDI sub-window deletes the console with it as its child; otherwise the console
    // is deleted directly.
    if (FRealTime) {
        // In the main window's MDI area the console sits in a sub-window.
        QWidget* frame = FRealTime->parentWidget();
        if (qobject_cast<QMdiSubWindow*>(frame))
            delete frame;
        else
            delete FRealTime.data();
    }
    // Both hooks are cleared because OnChange captures this window and would otherwise call into
    // it after it is gone.
    if (GlobalNetwork) {
        GlobalNetwork->OnChange = nullptr;
        GlobalNetwork->OnError = nullptr;
    }
    if (WorkSpaceWindow == this)
        WorkSpaceWindow = nullptr;
}

TChildRealTime* TChildWorkSpace::RealTime() const
{
    return FRealTime.data();
}

void TChildWorkSpace::closeEvent(QCloseEvent* event)
{
    // The window stays until the program ends (the frame window frees it);
    // the network keeps it as its change listener until then.
    event->ignore();
}

// A null node reads as imgInterfaces.
TChildWorkSpace::TImage TChildWorkSpace::ImageOf(const QTreeWidgetItem* node)
{
    return node ? static_cast<TImage>(node->data(0, kImageRole).toInt()) : imgInterfaces;
}

void TChildWorkSpace::SetImage(QTreeWidgetItem* node, TImage image)
{
    // Indexed by the TImage value, so this order must follow the enum. The static_assert only
    // checks that the count matches FIcons.
    static const QStyle::StandardPixmap icons[] = {
        QStyle::SP_DirIcon,         QStyle::SP_DriveNetIcon,     QStyle::SP_DriveCDIcon,
        QStyle::SP_DialogApplyButton, QStyle::SP_BrowserStop,    QStyle::SP_DialogNoButton,
        QStyle::SP_DirHomeIcon,     QStyle::SP_FileDialogInfoView, QStyle::SP_DirIcon,
        QStyle::SP_FileIcon,        QStyle::SP_MessageBoxCritical, QStyle::SP_ArrowRight,
    };
    static_assert(std::size(icons) == std::tuple_size_v<decltype(FIcons)>);
    // A node that shows its image already is left alone: a refresh passes
    // every node.
    const QVariant shown = node->data(0, kImageRole);
    if (shown.isValid() && shown.toInt() == int(image))
        return;
    node->setData(0, kImageRole, int(image));
    // Each image's icon is fetched from the style once and then reused from FIcons.
    QIcon& icon = FIcons[std::size_t(image)];
    if (icon.isNull())
        icon = style()->standardIcon(icons[image]);
    node->setIcon(0, icon);
}

// Returns the node at that row, or appends one. Callers must pass rows in order from 0: with 3
// children, index 5 appends a 4th node, not a 6th. A top-level node that already exists keeps its
// old text.
QTreeWidgetItem* TChildWorkSpace::SetTreeItem(QTreeWidgetItem* parent, int index, const QString& text)
{
    if (!parent) {
        if (index < FTree->topLevelItemCount())
            return FTree->topLevelItem(index);
        auto* root = new QTreeWidgetItem(QStringList{text});
        FTree->addTopLevelItem(root);
        return root;
    }
    if (index < parent->childCount()) {
        QTreeWidgetItem* child = parent->child(index);
        if (child->text(0) != text)
            child->setText(0, text);
        return child;
    }
    auto* child = new QTreeWidgetItem(QStringList{text});
    parent->addChild(child);
    return child;
}

// The nodes collected in added must be handed to parent->addChildren after the loop. Until then
// they have no parent, so childCount does not grow and each later row is also new.
QTreeWidgetItem* TChildWorkSpace::SetListItem(QTreeWidgetItem* parent, int index, const QString& text,
                                              QList<QTreeWidgetItem*>& added)
{
    if (index < parent->childCount())
        return SetTreeItem(parent, index, text);
    // Made whole outside the tree and added with the others in one step: a
    // node added alone is a change the view hears of, and so is each setting
    // made on it there, thousands of times over for a long list.
    auto* child = new QTreeWidgetItem(QStringList{text});
    added.append(child);
    return child;
}

// Deletes from the last row down: with 5 children and count 3, rows 4 and then 3 go. Blocking
// signals keeps TreeViewChange from running when the current node is deleted, because it would
// clear SelectedModule.
void TChildWorkSpace::TrimChildren(QTreeWidgetItem* parent, int count)
{
    // Nodes go because their objects went, not by the user's choice: the
    // selection keeps the name of a module that went.
    const QSignalBlocker block(FTree);
    while (parent->childCount() > count)
        delete parent->takeChild(parent->childCount() - 1);
}

void TChildWorkSpace::RefreshTree(bool boardsChanged, bool)
{
    if (Rebuild) {
        // Clearing the tree is no choice of the user's: the selection stays.
        const QSignalBlocker block(FTree);
        FTree->clear();
    }

    QTreeWidgetItem* interfaces = SetTreeItem(nullptr, 0, "Interfaces");
    SetImage(interfaces, imgInterfaces);
    if (GlobalNetwork && GlobalNetwork->Loaded()) {
        // One copy serves the whole pass. The position of a module in it drives its caption and
        // its ConnectedSeen slot, and hidden modules still use up an index.
        const std::vector<TECU*> modules = GlobalNetwork->Modules();
        int row = 0;
        for (int i = 0; i < GlobalNetwork->BoardCount(); ++i) {
            TBoard* board = GlobalNetwork->Boards(i);
            std::string text = board->Vendor + " - " + board->Name;
            // For example "Vendor - Name [123] (Offline)": the serial is shown only when it is not
            // empty.
            if (!board->Serial.empty())
                text += " [" + board->Serial + "]";
            if (!board->Present)
                text += " (Offline)";
            QTreeWidgetItem* node = SetTreeItem(interfaces, row++, ToQt(text));
            SetImage(node, board->Present ? imgBoard : imgBoardOffline);
            node->setData(0, kDataRole, QVariant::fromValue(reinterpret_cast<quintptr>(board)));
            int moduleRow = 0;
            // Only the current board lists modules. Other boards have their module rows trimmed to
            // none below.
            if (board == GlobalNetwork->CurrentBoard) {
                for (std::size_t index = 0; index < modules.size(); ++index) {
                    TECU* module = modules[index];
                    if (!module->Visible)
                        continue;
                    QTreeWidgetItem* item =
                        SetTreeItem(node, moduleRow++, ToQt(EcuCaption(*module, static_cast<int>(index))));
                    SetImage(item, !module->Connected ? imgModuleOffline
                                   : module->Locked   ? imgModuleLocked
                                                      : imgModuleConnected);
                    item->setData(0, kDataRole, QVariant::fromValue(reinterpret_cast<quintptr>(module)));
                    // The console ignores lists it already knows, so adding them on every refresh
                    // does no harm.
                    if (FRealTime)
                        FRealTime->AddScriptList(module->Scripts.get());
                    // The module selected before the network was reloaded
                    // is selected again when one of its name comes back.
                    if (module == SelectedModule.Get() ||
                        (!SelectedModule && !SelectedModule.Name().empty() &&
                         item->text(0) == ToQt(SelectedModule.Name()))) {
                        // A module matched by name is selected again under its old name, with the
                        // new pointer.
                        if (!SelectedModule)
                            SelectedModule.Select(module, SelectedModule.Name());
                        // Blocked so that making the node current does not run TreeViewChange.
                        const QSignalBlocker block(FTree);
                        FTree->setCurrentItem(item);
                    }
                    // The module's own script variables.
                    int variableRow = 0;
                    {
                        // The variable tree is read under the global lock, which is also taken by
                        // the poll that resets its change count.
                        TGlobalLock lock;
                        TDbTree* variables = module->Scripts->Variables();
                        for (int v = 0; variables && v < variables->Count(); ++v) {
                            TDbNode* variable = variables->Items(v);
                            if (!TECU::IsCustomVariable(variable->Name()))
                                continue;
                            QTreeWidgetItem* line =
                                SetTreeItem(item, variableRow++, ToQt(variable->Name() + ": " + variable->Value()));
                            SetImage(line, imgVariable);
                            // Leaving the address empty makes TreeViewChange deselect a variable
                            // line as soon as it becomes current.
                            line->setData(0, kDataRole, QVariant());
                        }
                    }
                    TrimChildren(item, variableRow);
                }
            }
            TrimChildren(node, moduleRow);
            node->setExpanded(true);
        }
        TrimChildren(interfaces, row);
        // A module whose connection changed asks its document window to redraw.
        for (std::size_t index = 0; index < modules.size() && index < ConnectedSeen.size(); ++index) {
            TECU* module = modules[index];
            const std::uint8_t connected = module->Connected ? 1 : 0;
            if (ConnectedSeen[index] != connected) {
                ConnectedSeen[index] = connected;
                TGlobalLock lock;
                module->RefreshPending = true;
            }
        }
    } else {
        // With no library loaded, Interfaces holds only this line.
        QTreeWidgetItem* line = SetTreeItem(interfaces, 0, "Network.dll not loaded");
        SetImage(line, imgNoLibrary);
        TrimChildren(interfaces, 1);
    }
    interfaces->setExpanded(true);

    QTreeWidgetItem* protocols = SetTreeItem(nullptr, 1, "Protocols");
    SetImage(protocols, imgProtocols);
    // With no configuration list the section empties. Row i stands for entry i, which the
    // double-click relies on.
    int count = NetworkConfigs ? NetworkConfigs->Count() : 0;
    QList<QTreeWidgetItem*> added;
    for (int i = 0; i < count; ++i) {
        TDbNode* entry = NetworkConfigs->Items(i);
        QTreeWidgetItem* node = SetListItem(protocols, i, ToQt(entry->ReadString("NAME", "")), added);
        SetImage(node, imgConfiguration);
        node->setData(0, kDataRole, QVariant::fromValue(reinterpret_cast<quintptr>(entry)));
    }
    protocols->addChildren(added);
    TrimChildren(protocols, count);

    QTreeWidgetItem* users = SetTreeItem(nullptr, 2, "Users");
    SetImage(users, imgUsers);
    count = UserList ? UserList->Count() : 0;
    added.clear();
    for (int i = 0; i < count; ++i) {
        TDbNode* entry = UserList->Items(i);
        std::string name = entry->ReadString(UserKeys::kName, "");
        // The first user is marked as admin, and its row still maps to index 0.
        if (i == 0)
            name += " (admin)";
        QTreeWidgetItem* node = SetListItem(users, i, ToQt(name), added);
        SetImage(node, imgUser);
        node->setData(0, kDataRole, QVariant::fromValue(reinterpret_cast<quintptr>(entry)));
    }
    users->addChildren(added);
    TrimChildren(users, count);
    // Sections are expanded only on a rebuild, so a section the user collapsed stays collapsed.
    if (Rebuild) {
        protocols->setExpanded(true);
        users->setExpanded(true);
    }

    // When offline or with no current board, HwsnText stays empty. Otherwise the current board's
    // serial is used if it is real, else the first real serial: own "n/a" with boards "", "A12"
    // gives "A12".
    if (boardsChanged) {
        HwsnText.clear();
        if (GlobalNetwork && GlobalNetwork->IsOnline() && GlobalNetwork->CurrentBoard) {
            const std::string own = Trimmed(GlobalNetwork->CurrentBoard->Serial);
            if (RealSerial(own)) {
                HwsnText = own;
            } else {
                for (int i = 0; i < GlobalNetwork->BoardCount(); ++i)
                    if (RealSerial(GlobalNetwork->Boards(i)->Serial)) {
                        HwsnText = Trimmed(GlobalNetwork->Boards(i)->Serial);
                        break;
                    }
            }
        }
    }
    // A module node left current without its module selected (the module
    // went with a reload) is deselected.
    if (QTreeWidgetItem* current = FTree->currentItem();
        current && IsModuleImage(ImageOf(current)) && DataOf<TECU>(current) != SelectedModule.Get()) {
        // Blocked so that TreeViewChange does not clear SelectedModule's name, which a later
        // reload may still match.
        const QSignalBlocker block(FTree);
        FTree->setCurrentItem(nullptr);
        current->setSelected(false);
    }
    // Both flags are reset before drawing so that the poll does not refresh again for the same
    // change.
    Rebuild = false;
    Refresh = false;
    DrawNodes();
}

void TChildWorkSpace::DrawNodes()
{
    // Black on white (the tree's palette); the current configuration bold on
    // light green, the current user and the current board bold. Only what
    // differs is set: a refresh passes every node, and each setting is a
    // change the view hears of.
    const TDbNode* config = GlobalNetwork ? GlobalNetwork->Config : nullptr;
    const TDbNode* user = UserList ? UserList->Current() : nullptr;
    const void* board = GlobalNetwork ? GlobalNetwork->CurrentBoard : nullptr;
    // A recursive walk over every node, so it must hold itself in a std::function.
    std::function<void(QTreeWidgetItem*)> draw = [&](QTreeWidgetItem* node) {
        const void* data = DataOf<void>(node);
        const TImage image = ImageOf(node);
        const bool isConfig = image == imgConfiguration && data && data == config;
        const bool bold = isConfig || (image == imgUser && data && data == user) ||
                          ((image == imgBoard || image == imgBoardOffline) && data && data == board);
        // A node that never had a font set and is not bold is left untouched.
        if (bold || node->data(0, Qt::FontRole).isValid()) {
            QFont font = node->font(0);
            if (font.bold() != bold) {
                font.setBold(bold);
                node->setFont(0, font);
            }
        }
        if (isConfig)
            node->setBackground(0, QColor(192, 220, 192));
        else if (node->data(0, Qt::BackgroundRole).isValid())
            node->setData(0, Qt::BackgroundRole, QVariant());
        for (int i = 0; i < node->childCount(); ++i)
            draw(node->child(i));
    };
    for (int i = 0; i < FTree->topLevelItemCount(); ++i)
        draw(FTree->topLevelItem(i));
}

// The timer is stopped for the work and restarted after it, so the 500 ms count starts from the
// end of each pass.
void TChildWorkSpace::TimerTimer()
{
    FTimer->stop();
    // A change in either the change count or the size of the user list forces a rebuild.
    if (UserList && (UserList->ChangeCount() != FUsersChangeCount || UserList->Count() != FUsersCount)) {
        Rebuild = true;
        FUsersChangeCount = UserList->ChangeCount();
        FUsersCount = UserList->Count();
    }
    if (GlobalNetwork) {
        const std::vector<TECU*> modules = GlobalNetwork->Modules();
        for (TECU* module : modules) {
            module->SyncVariables(HwsnText);
            TGlobalLock lock;
            TDbTree* variables = module->Scripts->Variables();
            // Resetting the change count to 0 marks the variables as seen; any change since the
            // last pass asks for a refresh.
            if (variables && variables->ChangeCount() != 0) {
                variables->SetChangeCount(0);
                Refresh = true;
            }
        }
        // A different module count rebuilds the tree from scratch.
        if (static_cast<int>(modules.size()) != ModuleCount) {
            ModuleCount = static_cast<int>(modules.size());
            Rebuild = true;
        }
    }
    // Boards are not reported as changed, so HwsnText is kept.
    if (Refresh || Rebuild)
        RefreshTree(false, true);
    FTimer->start();
}

void TChildWorkSpace::TreeViewChange(QTreeWidgetItem* node)
{
    // Only a module node whose module is still in the network selects it, under the node's text.
    // Any other node clears the selection.
    TECU* module = node && IsModuleImage(ImageOf(node)) ? LiveModule(node) : nullptr;
    if (module)
        SelectedModule.Select(module, FromQt(node->text(0)));
    else
        SelectedModule.Clear();
    // Nodes without an address (headings, variable lines, the no-library line) cannot stay
    // current.
    if (node && !DataOf<void>(node)) {
        const QSignalBlocker block(FTree);
        FTree->setCurrentItem(nullptr);
        node->setSelected(false);
    }
}

bool TChildWorkSpace::AllDocumentsClosed()
{
    // A missing document list counts as no open documents.
    return !DocumentWindows || DocumentWindows->empty();
}

TChildDocument* TChildWorkSpace::FindDocument(TECU* ecu)
{
    const std::vector<TChildDocument*> windows = DocumentWindowsOf(ecu);
    return windows.empty() ? nullptr : windows.front();
}

void TChildWorkSpace::TreeViewDblClick(QTreeWidgetItem* node)
{
    if (!node)
        return;
    node->setExpanded(false);
    // The wait cursor is held through whichever action follows, including a network reload.
    TWaitCursor wait;
    switch (ImageOf(node)) {
    case imgBoard: {
        auto* board = DataOf<TBoard>(node);
        if (!GlobalNetwork || !board)
            break;
        // Double-clicking the current board shows the interface dialog instead of reloading.
        if (board == GlobalNetwork->CurrentBoard) {
            if (ShowVci)
                ShowVci();
            break;
        }
        if (!AllDocumentsClosed()) {
            ShowError(kDocumentsOpen);
            break;
        }
        // The network is emptied and the boards are released before the new board is acquired. The
        // board name is stored for the current user only when the board is acquired and a user is
        // logged in; the same configuration is then loaded again.
        GlobalNetwork->Clear();
        GlobalNetwork->ReleaseBoards();
        GlobalNetwork->CurrentBoard = board;
        if (board->Acquire() && UserList && UserList->Current())
            UserList->Current()->WriteString(UserKeys::kBoardName, board->Name, true);
        GlobalNetwork->Load(GlobalNetwork->Config);
        Rebuild = true;
        break;
    }
    case imgConfiguration:
        if (!AllDocumentsClosed()) {
            ShowError(kDocumentsOpen);
            break;
        }
        if (WorkSpace)
            WorkSpace->SelectConfig(node->parent()->indexOfChild(node));
        Rebuild = true;
        break;
    case imgUser:
        if (!AllDocumentsClosed()) {
            ShowError(kDocumentsOpen);
            break;
        }
        // The row index equals the UserList index, as with configurations.
        if (ShowLogin)
            ShowLogin(node->parent()->indexOfChild(node));
        Rebuild = true;
        break;
    case imgModuleConnected:
    case imgModuleLocked:
    case imgModuleOffline: {
        TECU* module = LiveModule(node);
        if (!module)
            break;
        if (module->Connected && !module->Locked && !module->Opened) {
            // A read takes the busy flag as the Read command does: none
            // starts inside a busy command's box. The flag goes on every
            // way out, an exception's too (the event loop goes on after it).
            const TBusyGuard busy;
            if (!busy.Taken())
                break;
            if (NewDocument)
                if (TChildDocument* window = NewDocument())
                    window->ReadFromModule(module);
        } else if (TChildDocument* window = FindDocument(module)) {
            // Maximises the document's MDI sub-window and makes it the active one before showing
            // the document.
            if (auto* sub = qobject_cast<QMdiSubWindow*>(window->parentWidget()))
                sub->showMaximized(), sub->mdiArea()->setActiveSubWindow(sub);
            window->show();
        }
        break;
    }
    default:
        break;
    }
    // Actions that changed the board, the configuration or the user rebuild the tree at once
    // rather than waiting for the poll.
    if (Rebuild)
        RefreshTree(false, true);
}
