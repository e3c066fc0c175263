// The tables behind the tool box and the keyboard, free of widgets so that tests read them
// directly: the 36 tool variants (tool code, cursor id, option bar, hint), the 18 tool groups with
// their buttons and letters, the flyout menus of the groups, the tool letters, the keyboard
// shortcuts with modifiers and the menu prompts of the status bar.
#pragma once

#include <Qt>

#include <span>

namespace tools {

// Tool codes (the current tool as the view, the vector-editing controller and the paint-stroke
// driver read it).
enum ToolCodeValue : int {
    NoTool = 0,
    Pen = 1,
    AddAnchor = 3,
    DeleteAnchor = 4,
    DirectSelect = 5,
    PathSelect = 6,
    Line = 7,
    Polyline = 8,
    Polygon = 9,
    ConvertPoint = 10,
    Rectangle = 11,
    Ellipse = 12,
    PathTransformBox = 14,
    Text = 15,
    PointSymbol = 16,
    Move = 17,
    CustomShape = 18,
    ZoomInTool = 19,
    ZoomOutTool = 20,
    Hand = 21,
    Crop = 22,
    PickColour = 24,
    RectMarquee = 25,
    EllipseMarquee = 26,
    Airbrush = 27,
    Brush = 28,
    Pencil = 29,
    CloneStamp = 30,
    PatternStamp = 31,
    Eraser = 32,
    Gradient = 33,
    PaintBucket = 34,
    Blur = 35,
    SharpenTool = 36,
    Dodge = 38,
    Burn = 39,
    Sponge = 40,
};

// Cursor ids the tool box sets with a tool, and the hand tool's pressed state.
enum CursorIdValue : int {
    CursorDefault = 0,
    CursorPen = 1,
    CursorCross = 8,
    CursorWhiteArrow = 11,
    CursorBlackArrow = 12,
    CursorText = 25,
    CursorMove = 26,
    CursorZoomIn = 28,
    CursorZoomOut = 29,
    CursorHandOpen = 31,
    CursorHandGrab = 32,
    CursorEyedropper = 33,
    CursorPaint = 34,
    CursorPencil = 35,
    CursorBucket = 36,
    CursorGradientCrop = 37,
};

// The option bar a tool shows.
enum class OptionBar { Blank, Icon, LineWidth, Radius, Airbrush, CloneStamp, Retouch, PatternStamp, FillStyle, Tolerance, Sponge, Text };

inline constexpr int kVariantCount = 36;
inline constexpr int kGroupCount = 18;

// One tool variant: what selecting it stores and shows.
struct ToolVariant {
    int variant;
    int toolCode;
    int cursorId;
    OptionBar bar;
    bool codeIntoBar;   // the tool code is also written into the bar (its icon)
    int hintTitle;      // new hint of the group's button: title string id, 0 when unchanged
    bool hintSuffix;    // the title is followed by " (letter)"
    int hintText;       // text string id
};

// One tool group: a button of the tool box.
struct ToolGroup {
    int controlId;
    int left, top;              // client position of the 26 x 22 button
    int firstVariant, lastVariant;
    int startVariant;
    int titleId, textId;        // start hint: title + " (letter)", text
    char letter;
};

// One entry of a group's flyout menu.
struct FlyoutItem {
    int command;
    int stringId;
    int variant;
};

struct Flyout {
    int menuId;
    int groupControlId;
    std::span<const FlyoutItem> items;
};

std::span<const ToolVariant> Variants();
std::span<const ToolGroup> Groups();
// The variant's record; null outside 0..35.
const ToolVariant* Variant(int variant);
// The group of a variant / of a button id; null when none.
const ToolGroup* GroupOfVariant(int variant);
const ToolGroup* GroupOfControl(int controlId);
int GroupIndex(const ToolGroup* group);

// The flyout of the group that holds the variant; null for single-tool groups.
const Flyout* FlyoutOfVariant(int variant);
// The variant a flyout command selects (also the two commands no flyout offers: 32794 no tool,
// 32865 hand); -1 for other ids.
int VariantOfFlyoutCommand(int command);

// The variant a typed tool letter selects, given the variant the group's button shows; -1 when
// the letter selects nothing. Letters are case-insensitive.
int VariantForLetter(int letter, int shownVariant);

// The hint title of a button (string + " (letter)" where the table says so).
struct HintText {
    int controlId;
    int titleId;
    bool suffix;
    int textId;
};
HintText StartHint(const ToolGroup& group);
// The hint update that selecting the variant makes; controlId 0 when there is none.
HintText HintForVariant(int variant);

// ---- Keyboard -----------------------------------------------------------------------------------

// Modifier sets of the shortcut table, in the order they are tried.
enum class ModifierSet { None, CtrlShift, AltShift, CtrlAlt, Shift, Ctrl, Alt };
// The first set that holds for the modifiers (Ctrl+Alt+Shift counts as Ctrl+Shift).
ModifierSet SetOfModifiers(Qt::KeyboardModifiers modifiers);

struct Shortcut {
    ModifierSet set;
    int key;        // Qt key code (letters as Qt::Key_A .. Qt::Key_Z)
    int command;    // command id run through the command registry
};
std::span<const Shortcut> Shortcuts();
// The command of a key with modifiers; 0 when the key has no entry in its set.
int ShortcutCommand(Qt::KeyboardModifiers modifiers, int key);

// The status-bar prompt string of a menu command; -1 when it has none.
int PromptStringOf(int command);

} // namespace tools
