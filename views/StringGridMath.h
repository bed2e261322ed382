// A grid companion with the grid-math command: the popup item
// "Math expression" and the Insert key open the "Apply Math Expression"
// dialog (TFormGridMath) on the grid's selection.
//
//     TStringGridMath Manager;                 // member of the owner
//     Manager.AttachMath(Grid, 3);             // 3: a map, X in row 0, Y in column 0
//     Manager.MathMode = 2;                    // may change with each fill
//
// Math modes: 0 no math command; 1 cells only; 2 a two-row table of X and Y
// values (x and y read from rows 0 and 1 of the cell's column); 3 a map with
// its X axis in row 0 and its Y axis in column 0.
//
// Main thread only.
#pragma once

#include "views/StringGridManager.h"

class TStringGridMath : public TStringGridManager {
public:
    TStringGridMath() = default;
    ~TStringGridMath() override;

    // Opens the grid-math dialog on the selection when MathMode is not 0;
    // the dialog's expression text is kept in Expression, whatever its result.
    void EditMath() override;
    // MathMode = mathMode, Attach; with a math mode the popup menu (the
    // grid's own or the manager's) gets the item "Math expression".
    void AttachMath(TStringGrid* grid, unsigned char mathMode);

    unsigned char MathMode = 0;

protected:
    void UpdatePopup() override;

private:
    void RemoveMathItem();
    QPointer<QAction> FMathItem;
};
