// What the vector-file, measurement and image-information commands ask of the user: file
// choices, the export, measurement-parameter and image-information dialogs, and messages.
// The program installs the real dialogs at start; tests install answers. Without a hook a
// choice is cancelled and a dialog is not shown. Messages go through the document host.
#pragma once

#include "vectorfiles/ShapeFileIO.h"
#include "vectorfiles/VectorDialogLogic.h"

#include <QString>

#include <functional>

class CBezierVector;
class CTessaronView;

namespace vecui {

struct Hooks {
    // The open-file dialog of Import vector file (.vpf, .shp); empty when cancelled.
    std::function<QString()> openVectorFile;
    // The save-file dialog of the .vpf export; empty when cancelled.
    std::function<QString()> saveVpfFile;
    // The vector export dialog; true on OK.
    std::function<bool(CExportVectorLogic&)> exportLayers;
    // The shapefile export dialog; true on OK.
    std::function<bool(CExportShpLogic&)> exportShp;
    // The measurement-parameter dialog; true on OK.
    std::function<bool(CMeasureParamLogic&)> measureParams;
    // The image-information dialog.
    std::function<void(CImageInfoLogic&)> imageInfo;
    // The attributes of paths made by a shapefile import (the vector-editing controller's).
    std::function<shpio::PathStyle()> pathStyle;
    // The path the measurement commands measure (the controller's last hit path); without a hook
    // the single selected live path of the active layer.
    std::function<CBezierVector*(CTessaronView&)> measurePath;
};

Hooks& Ui();
// Shows a message through the document host: IDOK or IDCANCEL (IDCANCEL without a host).
int Message(const QString& text);

} // namespace vecui
