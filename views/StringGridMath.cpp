/*
 * Adds the grid-math command to the grid manager. AttachMath attaches the grid and, for a nonzero
 * mode, appends a "Math expression" action to the grid's popup (its own or the manager's) that
 * calls EditMath. UpdatePopup shows that action only while editing is allowed and the selection
 * covers more than one cell. EditMath stores any open edit, runs the dialog modally on this
 * manager and keeps the dialog's expression text in Expression.
 */
#include "views/StringGridMath.h"

#include "views/FormGridMath.h"

#include <QAction>
#include <QMenu>

#include <memory>

TStringGridMath::~TStringGridMath()
{
    RemoveMathItem();
}

void TStringGridMath::RemoveMathItem()
{
    // The QPointer is null once its menu has destroyed the action, so this never deletes an action
    // twice; deleting an action takes it out of its menu.
    delete FMathItem.data();
    FMathItem = nullptr;
}

void TStringGridMath::AttachMath(TStringGrid* grid, unsigned char mathMode)
{
    // Removing the old item first keeps repeated attaching down to one item.
    RemoveMathItem();
    MathMode = mathMode;
    Attach(grid);
    if (mathMode == 0)
        return;
    QMenu* popup = GridPopup();
    if (!popup)
        return;
    FMathItem = popup->addAction(QStringLiteral("Math expression"));
    QObject::connect(FMathItem, &QAction::triggered, Context(), [this] { EditMath(); });
    // The manager's own popup already runs UpdatePopup when it opens.
    if (popup != OwnPopup())
        QObject::connect(popup, &QMenu::aboutToShow, Context(), [this] { UpdatePopup(); });
}

void TStringGridMath::UpdatePopup()
{
    TStringGridManager::UpdatePopup();
    if (!FMathItem || !Grid())
        return;
    const TGridRect sel = Grid()->Selection();
    // A selection with Left = Right = 2 and Top = Bottom = 3 is one cell, so this is false;
    // columns 2 to 3 make it true.
    const bool many = sel.Right > sel.Left || sel.Bottom > sel.Top;
    FMathItem->setVisible(MathMode != 0 && EditAllowed && many);
}

void TStringGridMath::EditMath()
{
    if (MathMode == 0 || !Grid())
        return;
    // Stores the open edit first so the dialog works on the cell's stored text.
    CommitEdit();
    // The program's dialog when it exists, else one made for this call.
    std::unique_ptr<TFormGridMath> own;
    TFormGridMath* form = FormGridMath;
    if (!form) {
        // The dialog made here is destroyed when this call returns.
        own = std::make_unique<TFormGridMath>(Grid()->window());
        form = own.get();
    }
    form->SetExpressionText(Expression);
    form->SetGridManager(this);
    form->exec();
    Expression = form->ExpressionText();
    // Unhooks the manager so a shared dialog keeps no pointer to it.
    form->SetGridManager(nullptr);
}
