// A dashboard page, and the base of every dashboard item.
//
// A page is a tree of items stored under "/CANVAS" of a module document. Each
// item is a frame holding one inner control inside a border of `Border`
// pixels, bound to its node (the stored properties, one value child per
// property, and one child per sub-item named by the sub-item's class name)
// and, through its Source text, to a variable, table, map or service of the
// document. This class owns what every item shares:
//   - the sub-items (`SubItems`), created from the node by the list of kinds
//     (CanvasKinds.h) and laid into the inner control, or into the frame
//     when the item has no container of its own;
//   - layout in pixels or in percent of the parent's inner area, and docking
//     to a side of the parent (`Align`);
//   - the passes over the tree: Start (build from the nodes and show),
//     Refresh (show new values) and CommitEdits (write pending input);
//   - design mode: items are moved and resized with the mouse and edited,
//     added, copied, pasted and deleted through the popup menu; every change
//     is written into the node at once;
//   - the event runner that turns a user action into a module command.
//
// A kind derives from this class, declares Q_OBJECT (its class name is the
// name of its nodes), sets its inner control with SetInnerControl, registers
// itself in the list of kinds (CanvasKinds.h), and
// overrides LoadProperties and SaveProperties (which replace the base's),
// and where it needs to StartItem, RefreshItem, CommitEdits, AddItem,
// LoadItems or SetEditingMode. StartItem and RefreshItem are the kind's own
// steps; Start and Refresh are the drivers that run them over the tree with
// `Busy` set, so that control updates made by the program never write back.
//
// Items are made in two phases: construct, then Init (CreateCanvasItem and
// Create<T> do both), so that the binding Init does reaches the kind's own
// SetEditingMode.
//
// Commands reach the module only through CanvasModule.h. No exception of an
// item's handler crosses the event loop: handlers run their code through
// Guarded, which shows the text in an "Error" box.
//
// Everything here runs on the main thread. Reads and writes of the nodes
// take the global lock. The items do not own the nodes or the document. A
// page notes the tree's structure generation when it starts; when the tree
// lost nodes since (a command reloaded the database), the page drops its
// items without touching their nodes, stays empty and emits NodesLost, and
// its host binds it again.
#pragma once

#include "platform/script/Variant.h"

#include <QFrame>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QAction;
class QMenu;
class TDbNode;
class TDbVar;
class TECU;

// Docking of an item inside its parent's area.
enum TAlign : std::uint8_t { alNone, alTop, alBottom, alLeft, alRight, alClient };

// Running number appended to the object name of every new item.
extern int CanvasNameCounter;
// Set when a page's node holds a sub-item of a kind nobody registered; the
// host clears it before building its pages and reports it afterwards.
extern bool UnknownItemFound;
// Items are nested at most this deep below their page: every event of a
// container widget walks up to its window, so a chain of containers costs
// its depth squared. Set when a page left out items nested deeper (their
// nodes stay as they are); the host clears it as UnknownItemFound.
inline constexpr int kMaxItemDepth = 32;
extern bool DeepItemFound;

class TFrameCanvas : public QFrame {
    Q_OBJECT
public:
    // Values of GrabMode.
    static constexpr std::uint8_t GrabNone = 0;
    static constexpr std::uint8_t GrabMove = 1;
    static constexpr std::uint8_t GrabLeft = 2;
    static constexpr std::uint8_t GrabRight = 3;
    static constexpr std::uint8_t GrabTop = 4;
    static constexpr std::uint8_t GrabBottom = 5;

    // Cursor codes of DesignCursor (the platform's numbering).
    static constexpr std::int16_t CursorDefault = 0;
    static constexpr std::int16_t CursorSizeWE = -9;
    static constexpr std::int16_t CursorSizeNS = -7;
    static constexpr std::int16_t CursorHandPoint = -21;

    // The design colours of the frame.
    static const QColor ColorHoveredParent; // teal: hovered, a sub-item under the mouse
    static const QColor ColorHovered;       // olive: the item under the mouse
    static QColor ColorEditing();           // button shadow: editing mode
    static QColor ColorNormal();            // button face

    // Shows the item editor for an item's node (modal); set by the window
    // layer. Unset: "Edit..." only saves and reloads the item.
    using TItemEditor = std::function<void(TECU* document, TDbNode* node, int sourceKind)>;
    static void SetItemEditor(TItemEditor editor);

    // `formName` names the kind's form; the object name becomes formName
    // followed by CanvasNameCounter.
    explicit TFrameCanvas(QWidget* owner = nullptr, const char* formName = "FrameCanvas");
    ~TFrameCanvas() override;

    // The second phase of making an item: unbound, editing mode off, with
    // the kind's overrides in reach.
    void Init();
    // Constructs and initialises an item of class T.
    template <class T>
    static T* Create(QWidget* owner = nullptr)
    {
        T* item = new T(owner);
        item->Init();
        return item;
    }

    // ---- Fields --------------------------------------------------------------
    std::uint8_t GrabMode = GrabNone;
    // Last design mouse position, in the parent item's coordinates; where
    // "Add" and "Paste" place a new sub-item.
    int LastX = 0;
    int LastY = 0;
    // The item paints no background outside editing mode.
    bool Transparent = false;
    // What Source names (0-9): 3 "/DATA" variable, 5 array variable, 7
    // calibration, 8 monitoring variable are looked up loudly (an unresolved
    // path is recorded by the document); the others quietly.
    std::uint8_t SourceKind = 0;
    std::string Source;
    TDbVar* BoundVar = nullptr;
    int BoundIndex = 0;
    TECU* Document = nullptr;
    TFrameCanvas* ParentItem = nullptr;
    // Items between this one and its page: 0 for a page.
    int Depth = 0;
    bool Busy = false;
    bool EditPending = false;
    bool DesignAllowed = true;
    bool MouseInside = false;
    bool ChildHovered = false;
    bool RefreshingAll = false;
    std::int16_t DesignCursor = CursorDefault;
    std::vector<TFrameCanvas*> SubItems;
    std::string Tag;
    std::string TabCaption;
    // Null again when the control was destroyed before the item.
    QPointer<QWidget> InnerControl;
    TDbNode* Node = nullptr;
    bool Editable = false;
    float WidthRatio = 0;
    float HeightRatio = 0;
    float LeftRatio = 0;
    float TopRatio = 0;
    int Border = 3;
    TAlign Align = alNone;
    // Kinds whose inner control cannot hold sub-items (a label, a picture)
    // clear it: their sub-items then go into the frame itself.
    bool InnerWindowed = true;
    // A double click on the inner control opens the item editor.
    bool DoubleClickEdits = false;

    // The class name written for the item's node.
    virtual std::string ClassName() const;

    // ---- Virtual operations ----------------------------------------------------
    // Design hover, grab and move/resize; (x, y) in the parent item's
    // coordinates (the top item: its own). Returns MouseInside.
    virtual bool MouseMoveDesign(Qt::MouseButtons shift, int x, int y);
    // Attaches a sub-item; a new one (no node yet) gets a node with every
    // property, placed at the last design mouse position.
    virtual void AddItem(TFrameCanvas* item);
    // ClearItems, LoadCommon, LoadProperties, then one sub-item per child
    // node that names a registered kind.
    virtual void LoadItems();
    virtual void LoadCommon();
    virtual void SaveCommon();
    // The kind's own properties; the base's is the page caption.
    virtual void LoadProperties();
    virtual void SaveProperties();
    bool IsEditing() const;
    // Checks "Editing Mode"; with a node Editable = !on; with recurse the
    // same on every sub-item.
    virtual void SetEditingMode(bool on, bool recurse);
    // Writes pending user input into the document; the base runs it on every
    // sub-item, then clears EditPending. Callers outside a pass use
    // CommitPass, which marks the pass (see RunEvent).
    virtual void CommitEdits();
    void CommitPass();
    // Whether a commit pass runs anywhere in the program.
    static bool InCommitPass();

    // ---- Passes ------------------------------------------------------------------
    // Builds the item from its node and shows it: nothing while Busy or
    // unbound; LoadItems; hidden, with Busy set: StartItem, RefreshItem(0),
    // then Start of every sub-item; inner control shown, ratios applied, shown.
    void Start();
    // Nothing while Busy or unbound; RefreshItem(stamp) with Busy set, then
    // Refresh of every sub-item. stamp: the sample time stamp (0.1 ms units);
    // 0 asks for a full refresh.
    void Refresh(std::uint64_t stamp);

    // ---- Interfaces ----------------------------------------------------------------
    void SetDocument(TECU* document, TDbNode* node, bool editing, bool designAllowed);
    void ClearItems();
    // Largest right and bottom edge over the sub-items, plus 2 x Border each.
    void GetContentSize(int& width, int& height) const;
    // Design mode only: saves the item into its node, shows the item editor,
    // then reloads and restarts the item whatever the editor did.
    void EditItem();
    // Runs a module command for a user action (with " " + Tag appended when
    // Tag is set) under the shell's busy flag, after committing the page's
    // pending input, and refreshes the page afterwards. Dropped silently while
    // the program is busy; a failure is shown in an "Error" box. Raised
    // during a commit pass, the command runs at once (under the flag the
    // pass's runner holds, or taking it) without a commit or refresh of its
    // own. The item may be gone afterwards (the command closed the window):
    // callers that go on hold a QPointer.
    void RunEvent(const std::string& command);
    // A script function called from engine 1 of the module, for items that
    // use its value; false (with the reason in `error`) when unbound or when
    // the call failed. Shows nothing.
    bool CallScript(const std::string& command, cscript::Variant& result, std::string& error);
    // Runs a handler's body: an exception is shown in an "Error" box instead
    // of crossing the event loop.
    static void Guarded(const std::function<void()>& body);
    // Refresh(0) of the top item (at most three levels up), after its commit.
    void RefreshAll();
    // CommitEdits of the top item (at most three levels up).
    void CommitTop();
    // Deletes the node from the document and frees the item (later, from the
    // event loop). Nothing on an item without a parent item.
    void DeleteItem();
    // The item at most three parent levels up (itself for a page).
    TFrameCanvas* TopItem(int levels = 3);
    // The page the item is on (itself for a page).
    TFrameCanvas* Page();

    // Whether the nodes the page's items point to are all still there (the
    // document's tree lost no node since the page started, but by the page's
    // own deletes). When they may be gone, the page drops its items without
    // touching their nodes, unbinds itself, emits NodesLost and returns false.
    bool NodesValid();

    // ---- Layout ----------------------------------------------------------------------
    // Inner control inside the border, docked sub-items, then ApplyRatios.
    void FrameResize();
    // Places every sub-item that has ratios above 0.1 by them, moving it only
    // when it is at least 3 pixels off.
    void ApplyRatios();
    // Lays the docked items among the children of `container` into it.
    static void AlignChildren(QWidget* container);
    // Children that AlignChildren looked at since the program started (a
    // test's measure of the work done).
    static std::int64_t AlignedChildren;
    // The widget that holds the sub-items: the inner control when it can, else
    // the frame.
    QWidget* ItemContainer() const;
    // The frame's current design colour.
    QColor Color() const;

    // Design-mode mouse moves: from the control that got the move, up to the
    // top item, which runs MouseMoveDesign over the tree.
    void FrameMouseMove(QWidget* sender, Qt::MouseButtons shift, int x, int y);

    // ---- Popup menu --------------------------------------------------------------------
    // The menu is made when first asked for: most items of a page (and every
    // item of a generated row) never show one, and it is the largest part of
    // making an item.
    QMenu* PopupMenu() const { return EnsurePopup(), FPopup; }
    // Sets the grab mode to none and shows and enables the entries. Kinds
    // that add entries of their own call the base first.
    virtual void PopupMenuPopup();
    void Edit1Click();
    void Delete1Click();
    void Copy1Click();
    void Cut1Click();
    void Paste1Click();
    void EditingMode1Click();
    void Ratio1Click();
    void Absolute1Click();
    // The "Add" entry of a kind: a new item of that kind added to this item.
    // Returns it (null for an unknown kind or an item without a node).
    TFrameCanvas* AddKindClick(const std::string& className);
    // The "Add" entries, one per kind.
    void GroupBox1Click();
    void Label1Click();
    void PageControl1Click();
    void Panel1Click();
    void AddButtonClick();
    void Edit2Click();
    void CheckBox1Click();
    void ComboBox1Click();
    void RadioGroup1Click();
    void SpinEdit1Click();
    void TreeValues1Click();
    void ItemArray1Click();
    void Table1Click();
    void ItemsListValues1Click();
    void HArray1Click();
    void ItemsList1Click();
    void Image1Click();
    void HotSpot1Click();
    void AddChartClick();
    void AddLEDClick();
    void Compass1Click();
    void AddGauge270Click();
    void Bar1Click();
    void HMeter1Click();
    void VMeter1Click();
    void HBar1Click();
    void VBar1Click();
    void ValueIndicator1Click();
    void Dial1Click();
    void HSlider1Click();
    void VSlider1Click();
    void Switch1Click();

    // Entries of the popup (for the window layer and for tests).
    QAction* AddAction() const { return EnsurePopup(), FAddAction; }
    QAction* DeleteAction() const { return EnsurePopup(), FDeleteAction; }
    QAction* DeleteOkAction() const { return EnsurePopup(), FDeleteOkAction; }
    QAction* ConvertAction() const { return EnsurePopup(), FConvertAction; }
    QAction* RatioAction() const { return EnsurePopup(), FRatioAction; }
    QAction* AbsoluteAction() const { return EnsurePopup(), FAbsoluteAction; }
    QAction* CopyAction() const { return EnsurePopup(), FCopyAction; }
    QAction* CutAction() const { return EnsurePopup(), FCutAction; }
    QAction* PasteAction() const { return EnsurePopup(), FPasteAction; }
    QAction* EditingModeAction() const { return EnsurePopup(), FEditingModeAction; }
    QAction* EditAction() const { return EnsurePopup(), FEditAction; }
    QAction* SeparatorAction(int i) const { return EnsurePopup(), i == 0 ? FSeparator1 : FSeparator2; }
    QMenu* AddMenu() const { return EnsurePopup(), FAddMenu; }

    // ---- Property values ----------------------------------------------------
    // Each reads or writes the direct child of Node of exactly that name (the
    // first one), never a path; nothing without a node.
    std::string ReadText(const std::string& name, const std::string& def) const;
    int ReadInt(const std::string& name, int def) const;
    // "." or ","; def when absent, empty or not a number.
    double ReadReal(const std::string& name, float def) const;
    bool ReadBoolean(const std::string& name, bool def) const;
    // "0x", "$" and hexadecimal digits (the full 32 bits: system colours are
    // 0x80000000 | index), or a decimal 32-bit value; def otherwise.
    std::uint32_t ReadColor(const std::string& name, std::uint32_t def) const;
    // Each writes (and appends when missing) the value child.
    void WriteText(const std::string& name, const std::string& value);
    void WriteInt(const std::string& name, int value);
    // General float text (15 digits) of the value widened to double.
    void WriteReal(const std::string& name, double value);
    void WriteBoolean(const std::string& name, bool value);
    // "0x" followed by at least 6 hexadecimal digits.
    void WriteColor(const std::string& name, std::uint32_t value);

    // The text form of Align ("alNone" ...), and the reading of a stored one
    // (any letter case; anything else is alNone).
    static std::string AlignText(TAlign align);
    static TAlign AlignFromText(const std::string& text);
    // The colour of a stored value (0x00BBGGRR, or a system colour
    // 0x80000000 | index mapped to the palette).
    static QColor ToColor(std::uint32_t value);

signals:
    // The page dropped its items because their nodes may be gone; its host
    // binds it again.
    void NodesLost();

protected:
    // The kind's own first display and value update, run by the drivers with
    // Busy set. A kind does on a periodic refresh (stamp != 0) only what is
    // cheap, and the rest on a full one (stamp 0).
    virtual void StartItem() {}
    virtual void RefreshItem(std::uint64_t stamp) { (void)stamp; }

    // Makes `control` the inner control: parented to the frame, laid inside
    // the border, and watched for design mouse moves (and double clicks).
    void SetInnerControl(QWidget* control);
    // Watches one more widget of the item (a part of the inner control) for
    // design mouse moves.
    void WatchControl(QWidget* control);

    bool eventFilter(QObject* watched, QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

    // Whether the object is a part of this item (not of a sub-item).
    bool OwnsPart(const QObject* part) const;
    // The direct child of Node named exactly `name` (created at the end with
    // create); null without a node or an empty name. Hold the global lock.
    TDbNode* PropertyNode(const std::string& name, bool create) const;

private:
    void BuildPopup();
    void EnsurePopup() const
    {
        if (!FPopup)
            const_cast<TFrameCanvas*>(this)->BuildPopup();
    }
    // Forgets the nodes of the item and its sub-items and drops the
    // sub-items later, without touching a node.
    void DropNodes();
    void RecordGeneration();
    void RunEventSteps(const std::string& command);
    void FillAddMenu();
    void SetColor(const QColor& color);
    void ApplyCursor(std::int16_t code);
    void BindSource();
    void ShowTabCaption();
    // Position of this item in its parent item's coordinates.
    QPoint PosInParentItem() const;
    void HandleMouseMove(QWidget* sender, QMouseEvent* event);

    QMenu* FPopup = nullptr;
    QMenu* FAddMenu = nullptr;
    QAction* FAddAction = nullptr;
    QAction* FDeleteAction = nullptr;
    QAction* FDeleteOkAction = nullptr;
    QAction* FConvertAction = nullptr;
    QAction* FRatioAction = nullptr;
    QAction* FAbsoluteAction = nullptr;
    QAction* FSeparator1 = nullptr;
    QAction* FCopyAction = nullptr;
    QAction* FCutAction = nullptr;
    QAction* FPasteAction = nullptr;
    QAction* FSeparator2 = nullptr;
    QAction* FEditingModeAction = nullptr;
    QAction* FEditAction = nullptr;
    // Editing mode, which "Editing Mode" shows checked once the menu exists.
    bool FEditing = false;
    std::size_t FAddMenuKinds = static_cast<std::size_t>(-1);
    QColor FColor;
    std::int16_t FCursorCode = CursorDefault;
    bool FDeleting = false;
    // The tree's structure generation when the page started.
    std::uint64_t FGeneration = 0;
};
