// The "Coordinate information" page of the first floating panel: the canvas pixel under the
// view's cursor as a pixel position, a map position or longitude and latitude, chosen in a
// combo box. The map and longitude/latitude choices are offered only for a georeferenced
// canvas. The view hands every mouse move to the page, and the page's text also goes into the
// first pane of the status bar.
#pragma once

#include "navigation/CoordInfo.h"

#include <QWidget>

class QComboBox;
class QLabel;

class CCoordInfoDlg : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTypeComboId = 1066;
    static constexpr int kXValueId = 1205;
    static constexpr int kYValueId = 1206;
    static constexpr int kXLabelId = 1209;
    static constexpr int kYLabelId = 1210;
    static constexpr int kTitleId = 1244;

    explicit CCoordInfoDlg(QWidget* parent = nullptr);

    // The active document's georeferencing record (null: none): the combo is refilled, pixel
    // chosen, the values emptied.
    void SetGeo(const GEODataStructure* geo);
    // A canvas pixel in the chosen type (see CCoordInfo::ShowPoint).
    void ShowPoint(const GEODataStructure* geo, int x, int y);
    QString GetStatusText() const { return m_info.GetStatusText(); }
    static QString FormatDms(double value) { return coordinfo::FormatDms(value); }

    CCoordInfo& Info() { return m_info; }
    QComboBox* TypeCombo() const { return m_combo; }
    QString XText() const;
    QString YText() const;
    QString XLabel() const;
    QString YLabel() const;
    QString Title() const;

private:
    void OnTypeChanged(int index);
    void Refresh();

    CCoordInfo m_info;
    QLabel* m_title;
    QComboBox* m_combo;
    QLabel* m_xLabel;
    QLabel* m_yLabel;
    QLabel* m_xValue;
    QLabel* m_yValue;
    bool m_filling = false;
};
