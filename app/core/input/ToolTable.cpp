/*
 * Maps tool variants, tool box buttons, flyout commands, typed letters and key combinations onto
 * one another by searching constant tables. The variant number links the tool lookups: a letter or
 * a flyout command yields one, which then leads to its record, group, flyout and hint. Keyboard
 * lookups work apart from that and reduce the modifiers to a single set before searching for the
 * key. The tables do not change at run time, so calls may come in any order, and the pointers and
 * spans handed out stay valid while the program runs.
 */
#include "input/ToolTable.h"

#include "input/CommandIds.h"

#include <array>
#include <cctype>

namespace tools {
namespace {

using B = OptionBar;

// Each row must stand at the index given by its first number, because Variant reads the array by
// position and does not compare that number. The group ranges, the flyouts and VariantForLetter
// use the same numbers, so inserting a row means renumbering all of those.
constexpr ToolVariant kVariants[kVariantCount] = {
    {0, RectMarquee, 8, B::Icon, true, 394, true, 395},
    {1, EllipseMarquee, 8, B::Icon, true, 396, true, 397},
    {2, Move, 26, B::Icon, true, 0, false, 0},
    {3, Airbrush, 34, B::Radius, true, 0, false, 0},
    {4, Pencil, 35, B::Icon, true, 0, false, 0},
    {5, CloneStamp, 34, B::CloneStamp, false, 404, true, 405},
    {6, PatternStamp, 34, B::PatternStamp, false, 406, true, 407},
    {7, Brush, 34, B::Radius, true, 0, false, 0},
    {8, Eraser, 34, B::Radius, true, 0, false, 0},
    {9, Gradient, 37, B::FillStyle, false, 412, false, 413},
    {10, PaintBucket, 36, B::Tolerance, false, 433, false, 434},
    {11, Blur, 34, B::Retouch, true, 414, true, 415},
    {12, SharpenTool, 34, B::Retouch, true, 435, true, 436},
    {13, Dodge, 34, B::Retouch, true, 416, true, 417},
    {14, Burn, 34, B::Retouch, true, 437, true, 438},
    {15, Sponge, 34, B::Sponge, false, 439, true, 440},
    {16, PathSelect, 12, B::Icon, true, 418, true, 419},
    {17, DirectSelect, 11, B::Icon, true, 441, true, 442},
    {18, Text, 25, B::Text, false, 0, false, 0},
    {19, Pen, 1, B::LineWidth, true, 422, true, 423},
    {20, NoTool, 0, B::Icon, false, 0, false, 0},
    {21, AddAnchor, 11, B::Icon, true, 134, true, 443},
    {22, DeleteAnchor, 11, B::Icon, true, 135, true, 444},
    {23, ConvertPoint, 11, B::Icon, true, 445, true, 446},
    {24, Line, 8, B::LineWidth, true, 448, true, 450},
    {25, Polyline, 8, B::LineWidth, true, 449, true, 450},
    {26, Polygon, 8, B::LineWidth, true, 451, true, 452},
    {27, Rectangle, 8, B::LineWidth, true, 424, true, 425},
    {28, Ellipse, 8, B::LineWidth, true, 453, true, 454},
    {29, CustomShape, 8, B::LineWidth, true, 455, true, 456},
    {30, PointSymbol, 8, B::Icon, true, 457, true, 458},
    {31, PickColour, 33, B::Icon, true, 0, false, 0},
    {32, ZoomInTool, 28, B::Icon, true, 426, true, 427},
    {33, ZoomOutTool, 29, B::Icon, true, 459, true, 460},
    {34, Crop, 37, B::Icon, true, 0, false, 0},
    {35, Hand, 31, B::Icon, true, 0, false, 0},
};

// Buttons in two columns, rows 22 pixels apart from y 40.
constexpr ToolGroup kGroups[kGroupCount] = {
    {1000, 1, 40, 0, 1, 0, 394, 395, 'M'},     {1001, 29, 40, 2, 2, 2, 398, 399, 'V'},
    {1010, 1, 62, 3, 3, 3, 400, 401, 'J'},     {1009, 29, 62, 4, 4, 4, 402, 403, 'L'},
    {1063, 1, 84, 5, 6, 5, 404, 405, 'S'},     {1064, 29, 84, 7, 7, 7, 408, 409, 'B'},
    {1065, 1, 106, 8, 8, 8, 410, 411, 'E'},    {1089, 29, 106, 9, 10, 9, 412, 413, 'G'},
    {1090, 1, 128, 11, 12, 11, 414, 415, 'R'}, {1091, 29, 128, 13, 15, 13, 416, 417, 'O'},
    {1003, 1, 150, 16, 17, 16, 418, 419, 'A'}, {1004, 29, 150, 18, 18, 18, 420, 421, 'T'},
    {1006, 1, 172, 19, 23, 19, 422, 423, 'P'}, {1008, 29, 172, 24, 30, 27, 424, 425, 'U'},
    {1147, 1, 194, 31, 31, 31, 428, 429, 'I'}, {1148, 29, 194, 32, 33, 32, 426, 427, 'Z'},
    {1212, 1, 216, 34, 34, 34, 430, 430, 'C'}, {1213, 29, 216, 35, 35, 35, 431, 432, 'H'},
};

// The string id need not equal the variant's hint title: variants 0 and 1 use 394 and 396 in both
// places, while Blur has 469 in kBlur and 414 in kVariants.
constexpr FlyoutItem kMarquee[] = {{32785, 394, 0}, {32786, 396, 1}};
constexpr FlyoutItem kStamp[] = {{32810, 404, 5}, {32855, 406, 6}};
// The gradient button offers the paint bucket too, which no other place selects.
constexpr FlyoutItem kGradient[] = {{32847, 412, 9}, {32848, 433, 10}};
constexpr FlyoutItem kBlur[] = {{32849, 469, 11}, {32850, 470, 12}};
constexpr FlyoutItem kToning[] = {{32852, 471, 13}, {32853, 472, 14}, {32854, 473, 15}};
constexpr FlyoutItem kSelect[] = {{32789, 463, 16}, {32790, 464, 17}};
// Variant 20 lies in the pen group's range but has no item here; VariantOfFlyoutCommand handles
// its command 32794 separately.
constexpr FlyoutItem kPen[] = {{32791, 465, 19}, {32792, 466, 21}, {32793, 467, 22}, {32795, 468, 23}};
constexpr FlyoutItem kShapes[] = {{32802, 447, 24}, {32803, 449, 25}, {32804, 451, 26}, {32805, 424, 27},
                                  {32806, 453, 28}, {32807, 455, 29}, {32821, 457, 30}};
constexpr FlyoutItem kZoom[] = {{32771, 426, 32}, {32772, 459, 33}};

// The second number ties a flyout to its button and must match a controlId in kGroups. The spans
// only point at the item arrays above, so those arrays need static lifetime.
const Flyout kFlyouts[] = {
    {138, 1000, kMarquee}, {140, 1063, kStamp}, {303, 1089, kGradient}, {310, 1090, kBlur}, {315, 1091, kToning},
    {142, 1003, kSelect},  {147, 1006, kPen},   {148, 1008, kShapes},   {266, 1148, kZoom},
};

// Commands outside the registry's menus.
constexpr int kMeasureParams = 32873;

using M = ModifierSet;
// A pair of set and key should occur once, since ShortcutCommand stops at the first match and a
// later duplicate would never be found. Several pairs may share a command, as Shift+Z and Ctrl+Y
// do for redo. An entry holds for its exact set, so the plus key is listed under CtrlShift, Shift,
// Ctrl and None.
constexpr Shortcut kShortcuts[] = {
    {M::CtrlShift, Qt::Key_I, cmd::ImageInfo},
    {M::CtrlShift, Qt::Key_P, cmd::FilePrintSetup},
    {M::CtrlShift, Qt::Key_S, cmd::FileSaveAs},
    {M::CtrlShift, Qt::Key_Plus, cmd::ZoomIn}, // "+" needs Shift on many layouts
    {M::AltShift, Qt::Key_A, cmd::AddControlPoint},
    {M::AltShift, Qt::Key_I, cmd::ShowControlPoints},
    {M::AltShift, Qt::Key_P, cmd::HidePanels},
    {M::AltShift, Qt::Key_R, cmd::ResetPanels},
    {M::CtrlAlt, Qt::Key_I, cmd::AlternateShow},
    {M::CtrlAlt, Qt::Key_S, cmd::HistoryFilePath},
    {M::Shift, Qt::Key_A, cmd::Adaptive},
    {M::Shift, Qt::Key_C, cmd::CurveStretch},
    {M::Shift, Qt::Key_D, cmd::DeleteHistoryList},
    {M::Shift, Qt::Key_E, cmd::EdgeEnhance},
    {M::Shift, Qt::Key_H, cmd::HueSaturation},
    {M::Shift, Qt::Key_I, cmd::CanvasSize},
    {M::Shift, Qt::Key_L, cmd::LinearStretch},
    {M::Shift, Qt::Key_N, cmd::Negative},
    {M::Shift, Qt::Key_O, cmd::LogStretch},
    {M::Shift, Qt::Key_P, cmd::FilePrintPreview},
    {M::Shift, Qt::Key_Q, cmd::Equalize},
    {M::Shift, Qt::Key_R, cmd::FileMru}, // the recent files, as the File menu shows
    {M::Shift, Qt::Key_S, cmd::Sharpen},
    {M::Shift, Qt::Key_Z, cmd::EditRedo},
    {M::Shift, Qt::Key_Plus, cmd::ZoomIn},
    {M::Ctrl, Qt::Key_A, cmd::SelectAll},
    {M::Ctrl, Qt::Key_C, cmd::EditCopy},
    {M::Ctrl, Qt::Key_X, cmd::EditCut},
    {M::Shift, Qt::Key_Delete, cmd::EditCut},
    {M::Ctrl, Qt::Key_D, cmd::DeleteVectorLayer},
    {M::Ctrl, Qt::Key_E, cmd::ExportVector},
    {M::Ctrl, Qt::Key_G, cmd::ToGrey},
    {M::Ctrl, Qt::Key_H, cmd::WindowTile},
    {M::Ctrl, Qt::Key_I, cmd::ImportVector},
    {M::Ctrl, Qt::Key_L, cmd::LoadNewLayer},
    {M::Ctrl, Qt::Key_N, cmd::FileNew},
    {M::Ctrl, Qt::Key_O, cmd::FileOpen},
    {M::Ctrl, Qt::Key_P, cmd::FilePrint},
    {M::Ctrl, Qt::Key_Q, cmd::AppExit},
    {M::Ctrl, Qt::Key_R, cmd::Rotate},
    {M::Ctrl, Qt::Key_S, cmd::FileSave},
    {M::Ctrl, Qt::Key_T, cmd::FreeTransform},
    {M::Ctrl, Qt::Key_U, cmd::HistoryFilePathStart},
    {M::Ctrl, Qt::Key_V, cmd::EditPaste},
    {M::Ctrl, Qt::Key_W, cmd::FileClose},
    {M::Ctrl, Qt::Key_Z, cmd::EditUndo},
    {M::Ctrl, Qt::Key_Y, cmd::EditRedo}, // the redo key users know, besides Shift+Z
    {M::Ctrl, Qt::Key_Plus, cmd::ZoomIn},
    {M::Ctrl, Qt::Key_Equal, cmd::ZoomIn},
    {M::Ctrl, Qt::Key_Minus, cmd::ZoomOut},
    {M::Alt, Qt::Key_A, cmd::AppAbout},
    {M::Alt, Qt::Key_C, cmd::ToTrueColor},
    {M::Alt, Qt::Key_D, cmd::DeleteImageLayer},
    {M::Alt, Qt::Key_I, cmd::WindowArrange},
    {M::Alt, Qt::Key_M, cmd::MoveControlPoint},
    {M::Alt, Qt::Key_O, kMeasureParams},
    {M::Alt, Qt::Key_P, cmd::ShowPanels},
    {M::Alt, Qt::Key_U, cmd::WindowCascade},
    {M::Alt, Qt::Key_V, cmd::NewVectorLayer},
    // Keys without modifiers.
    {M::None, Qt::Key_Plus, cmd::ZoomIn},
    {M::None, Qt::Key_Minus, cmd::ZoomOut},
    {M::None, Qt::Key_Tab, cmd::HidePanels},
};

struct Prompt {
    int command;
    int stringId;
};
// The ids are not in ascending order overall (59393 comes before 32771), so a binary search would
// fail here. Two commands may share a string: 32771 and 32885 both give 497.
constexpr Prompt kPrompts[] = {
    {57600, 482}, {57601, 483}, {57602, 484}, {57603, 485}, {57604, 486}, {57606, 487}, {57607, 489},
    {57609, 490}, {57634, 493}, {57637, 496}, {57643, 491}, {57644, 492}, {57649, 506}, {57650, 504},
    {57651, 505}, {57664, 517}, {59393, 502}, {32771, 497}, {32772, 498}, {32824, 510}, {32825, 511},
    {32826, 512}, {32828, 47},  {32830, 501}, {32831, 121}, {32832, 173}, {32834, 350}, {32835, 351},
    {32836, 352}, {32837, 353}, {32838, 354}, {32839, 355}, {32840, 356}, {32841, 357}, {32842, 358},
    {32857, 229}, {32860, 70},  {32861, 72},  {32862, 73},  {32867, 514}, {32868, 513}, {32873, 515},
    {32876, 503}, {32877, 122}, {32878, 516}, {32882, 507}, {32883, 508}, {32884, 509}, {32885, 497},
    {32886, 500}, {32888, 360}, {32889, 361},
};

} // namespace

std::span<const ToolVariant> Variants() {
    return kVariants;
}

std::span<const ToolGroup> Groups() {
    return kGroups;
}

// Accepts any number, including the -1 that other lookups return for no match, and gives null for
// it.
const ToolVariant* Variant(int variant) {
    return variant >= 0 && variant < kVariantCount ? &kVariants[variant] : nullptr;
}

// Ranges include both ends. Those in kGroups cover 0 to 35 without gap or overlap, so the order of
// the rows does not matter: variant 22 lies in 19 to 23 and gives button 1006.
const ToolGroup* GroupOfVariant(int variant) {
    for (const ToolGroup& g : kGroups)
        if (variant >= g.firstVariant && variant <= g.lastVariant)
            return &g;
    return nullptr;
}

const ToolGroup* GroupOfControl(int controlId) {
    for (const ToolGroup& g : kGroups)
        if (g.controlId == controlId)
            return &g;
    return nullptr;
}

// Subtracting the array start gives the row number, 0 to 17, so the pointer must come from this
// table, as those of GroupOfVariant and GroupOfControl do. The address of a copied ToolGroup would
// not work.
int GroupIndex(const ToolGroup* group) {
    return group ? int(group - kGroups) : -1;
}

// Goes by way of the group, so a variant without an item of its own still gets its group's flyout:
// 20 leads to button 1006 and from there to menu 147.
const Flyout* FlyoutOfVariant(int variant) {
    const ToolGroup* g = GroupOfVariant(variant);
    if (!g)
        return nullptr;
    for (const Flyout& f : kFlyouts)
        if (f.groupControlId == g->controlId)
            return &f;
    return nullptr;
}

// Can search all flyouts without knowing the button because no command id appears in two of them:
// 32853 is found in kToning and gives 14.
int VariantOfFlyoutCommand(int command) {
    for (const Flyout& f : kFlyouts)
        for (const FlyoutItem& item : f.items)
            if (item.command == command)
                return item.variant;
    if (command == 32794)
        return 20;
    if (command == 32865)
        return 35;
    return -1;
}

// With A, M, O, R, S and Z, the shown variant is kept if it belongs to the letter, so a repeated
// letter does not cycle; otherwise the result is the group's last variant, such as 17 for A. The
// letters are written here as well as in kGroups, so a changed letter must be changed in both.
int VariantForLetter(int letter, int shown) {
    switch (std::toupper(letter)) {
    case 'A': return shown == 16 ? 16 : 17;
    case 'B': return 7;
    case 'C': return 34;
    case 'E': return 8;
    // Ignores the shown variant: with the paint bucket (10) on the button, G still goes back to
    // the gradient (9).
    case 'G': return 9;
    case 'H': return 35;
    case 'I': return 31;
    case 'J': return 3;
    case 'L': return 4;
    case 'M': return shown != 0 ? 1 : 0;
    case 'O': return shown == 13 || shown == 14 ? shown : 15;
    // Variants 21 to 23 are not kept: with one of them on the button, the letter returns to the
    // pen.
    case 'P': return shown == 20 ? 20 : 19;
    case 'R': return shown == 11 ? 11 : 12;
    case 'S': return shown == 5 ? 5 : 6;
    case 'T': return 18;
    // Has no fallback variant, unlike the other letters, so callers must pass what the shapes
    // button itself shows.
    case 'U': return shown >= 24 && shown <= 30 ? shown : -1;
    case 'V': return 2;
    case 'Z': return shown == 32 ? 32 : 33;
    default: return -1;
    }
}

// Takes its ids from the group and asks for the letter suffix in every case, whereas
// HintForVariant follows the variant's row. The gradient button starts with the suffix and loses
// it once variant 9 is selected.
HintText StartHint(const ToolGroup& group) {
    return {group.controlId, group.titleId, true, group.textId};
}

HintText HintForVariant(int variant) {
    const ToolVariant* v = Variant(variant);
    const ToolGroup* g = GroupOfVariant(variant);
    // A title of 0 marks a variant that leaves the button's hint alone, such as Move. Line (24),
    // in contrast, gives button 1008 the title 448 with suffix and the text 450.
    if (!v || !g || v->hintTitle == 0)
        return {0, 0, false, 0};
    return {g->controlId, v->hintTitle, v->hintSuffix, v->hintText};
}

ModifierSet SetOfModifiers(Qt::KeyboardModifiers modifiers) {
    const bool ctrl = modifiers.testFlag(Qt::ControlModifier);
    const bool shift = modifiers.testFlag(Qt::ShiftModifier);
    const bool alt = modifiers.testFlag(Qt::AltModifier);
    // Pairs are tested before single modifiers; the other way round, Ctrl+Shift would end as Shift
    // and its own entries could not be reached.
    if (ctrl && shift)
        return M::CtrlShift;
    if (alt && shift)
        return M::AltShift;
    if (ctrl && alt)
        return M::CtrlAlt;
    if (shift)
        return M::Shift;
    if (ctrl)
        return M::Ctrl;
    if (alt)
        return M::Alt;
    // Other modifiers, such as Qt's keypad flag, are ignored, so plus on the keypad counts as None
    // and still zooms in.
    return M::None;
}

std::span<const Shortcut> Shortcuts() {
    return kShortcuts;
}

// Searches one set and does not fall back to a smaller one: Ctrl+Shift+Z becomes CtrlShift, which
// has no Z, and gives 0 although Ctrl+Z and Shift+Z both have entries.
int ShortcutCommand(Qt::KeyboardModifiers modifiers, int key) {
    const ModifierSet set = SetOfModifiers(modifiers);
    for (const Shortcut& s : kShortcuts)
        if (s.set == set && s.key == key)
            return s.command;
    return 0;
}

int PromptStringOf(int command) {
    for (const Prompt& p : kPrompts)
        if (p.command == command)
            return p.stringId;
    return -1;
}

} // namespace tools
