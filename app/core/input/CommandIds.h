// Numeric command ids of the menus and the command registry.
#pragma once

namespace cmd {
// File
inline constexpr int FileNew = 57600;
inline constexpr int FileOpen = 57601;
inline constexpr int FileClose = 57602;
inline constexpr int FileSave = 57603;
inline constexpr int FileSaveAs = 57604;
inline constexpr int FilePrintSetup = 57606;
inline constexpr int FilePrint = 57607;
inline constexpr int FilePrintPreview = 57609;
inline constexpr int FileMru = 57616; // the "Recent files" item; entries follow at 57616 + i
inline constexpr int FileMruLast = 57631;
inline constexpr int AppExit = 57665;
inline constexpr int LoadNewLayer = 32859;
inline constexpr int ImportVector = 32874;
inline constexpr int ExportVector = 32875;
// Edit
inline constexpr int EditUndo = 57643;
inline constexpr int EditRedo = 57644;
inline constexpr int EditCopy = 57634;
inline constexpr int EditPaste = 57637;
inline constexpr int EditCut = 57635;
inline constexpr int ZoomIn = 32771;
inline constexpr int ZoomOut = 32772;
inline constexpr int Rotate = 32885;
inline constexpr int FreeTransform = 32830;
inline constexpr int CanvasSize = 32828;
inline constexpr int ToGrey = 32888;
inline constexpr int ToTrueColor = 32889;
inline constexpr int SelectAll = 32886;
// Enhancement 32834 .. 32842
inline constexpr int Sharpen = 32834;
inline constexpr int HueSaturation = 32835;
inline constexpr int EdgeEnhance = 32836;
inline constexpr int CurveStretch = 32837;
inline constexpr int LinearStretch = 32838;
inline constexpr int LogStretch = 32839;
inline constexpr int Negative = 32840;
inline constexpr int Equalize = 32841;
inline constexpr int Adaptive = 32842;
// Layer
inline constexpr int NewVectorLayer = 32831;
inline constexpr int NewLayer = 32833;
inline constexpr int DeleteVectorLayer = 32877;
inline constexpr int DeleteImageLayer = 32832;
inline constexpr int AlternateShow = 32857;
// View
inline constexpr int ViewStatusBar = 59393;
inline constexpr int ImageInfo = 32876;
// Measurement (the selection context menu and Alt+O)
inline constexpr int MeasureArea = 32871;
inline constexpr int MeasureLength = 32872;
inline constexpr int MeasureParams = 32873;
// The view's context menus (right click on vector objects or on a selection path)
inline constexpr int FreeTransformPoints = 32822;
inline constexpr int FreeTransformPaths = 32823;
inline constexpr int PathProperties = 32827;
inline constexpr int TextProperties = 32829;
inline constexpr int PathToSelection = 32856;
inline constexpr int PointProperties = 32858;
inline constexpr int TextAlongPath = 32890;
// The info box's menu (right click on the canvas info box)
inline constexpr int InfoBoxFont = 32843;
inline constexpr int InfoBoxAlignLeft = 32881;
inline constexpr int InfoBoxAlignCenter = 32880;
inline constexpr int InfoBoxAlignRight = 32879;
// Control point
inline constexpr int AddControlPoint = 32860;
inline constexpr int MoveControlPoint = 32861;
inline constexpr int ShowControlPoints = 32862;
// Window
inline constexpr int WindowCascade = 57650;
inline constexpr int WindowTile = 57651;
inline constexpr int WindowArrange = 57649;
inline constexpr int ToggleNavigatorPanel = 32882;
inline constexpr int ToggleHistoryPanel = 32883;
inline constexpr int ToggleLayerPanel = 32884;
inline constexpr int ShowPanels = 32824;
inline constexpr int HidePanels = 32825;
inline constexpr int ResetPanels = 32826;
// Settings
inline constexpr int HistoryFilePathStart = 32866; // in the menu shown without documents
inline constexpr int HistoryFilePath = 32868;      // in the document menu
inline constexpr int DeleteHistoryList = 32867;
// Help
inline constexpr int OnlineHelp = 32878;
inline constexpr int AppAbout = 57664;
} // namespace cmd
