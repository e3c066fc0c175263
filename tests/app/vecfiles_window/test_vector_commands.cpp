// The vector-file, measurement and image-information commands through the main window: the
// menu commands run through the command registry on the active view and document, their dialogs
// are the real ones answered in-process, their messages are recorded.
#include "../docview/DocviewTestEnv.h"
#include "../vecfiles/VecFilesTestSupport.h"

#include "CBezierVector.h"
#include "CPointUnit.h"
#include "CShapeList.h"
#include "input/CommandIds.h"
#include "input/CommandRegistry.h"
#include "QlvLayer.h"
#include "vectorfiles/VectorCommandUi.h"
#include "vectorfiles/VectorFile.h"
#include "VectorFileDialogs.h"

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QRadioButton>

#include <shapefil.h>

using namespace dvtest;

namespace {

using vftest::PolyPath;

// Fixture shared by the tests below. Test bodies swap in their own answers for the file choosers
// and dialogs, then run the command by its id, so the real command code and real dialogs execute
// without anyone at the screen. What a test checks is the document, the files written and the
// recorded messages.
class VectorCommands : public ProgramTest {
protected:
    // The copy is taken after the base setup and before the test body, so it holds the hooks as
    // the test found them.
    void SetUp() override {
        ProgramTest::SetUp();
        m_saved = vecui::Ui();
    }
    // The hooks are reached through static calls and would outlive the test. Some of the lambdas
    // capture locals of a test body by reference, so one left installed would refer to variables
    // that are gone when the next test opens that dialog.
    void TearDown() override {
        vecui::Ui() = m_saved;
        CExportVectorDlg::SetRunHook({});
        CExportShpDlg::SetRunHook({});
        CMeasureParamDlg::SetRunHook({});
        CImageInfoDlg::SetRunHook({});
        ProgramTest::TearDown();
    }
    // A canvas with one vector layer holding an open path, a closed square and a point symbol.
    CTessaronDoc* CanvasWithShapes() {
        CTessaronDoc* doc = NewCanvas(300, 200);
        // EXPECT and not ASSERT: a failing ASSERT returns without a value, which does not compile
        // in a function that returns a pointer.
        EXPECT_NE(doc, nullptr);
        auto* layer = new CVectorLayer;
        layer->m_strName = QStringLiteral("roads");
        CImageManager& mgr = doc->GetImageManager();
        // The canvas already has its own layer at index 0, so this one lands at index 1. Tests
        // rely on that when they call Shapes(doc, 1) or expect the active layer to drop to index -
        // 1.
        const int index = mgr.AddLayer(layer);
        // The order and sizes of the three shapes matter to other tests. The path is a 3-4-5
        // triangle side, so its length is exactly 5; the square covers 10 x 10 = 100 square
        // pixels. One line, one polygon and one point also give each shapefile of the export
        // exactly one record.
        layer->m_pShapeList->AddTail(PolyPath({{0, 0}, {3, 4}}, false));
        layer->m_pShapeList->AddTail(PolyPath({{0, 0}, {10, 0}, {10, 10}, {0, 10}}, true));
        layer->m_pShapeList->AddTail(new CPointUnit(50, 60, nullptr));
        // Deletion and measurement work on the active layer, so it has to be the vector layer and
        // not the canvas's image layer.
        mgr.m_nActiveLayer = index;
        return doc;
    }
    // Returns what the registry returns. Tests that expect a refusal or a failure ignore the
    // result and check messages and document state instead.
    bool Run(int id) { return app->MainFrame()->Commands()->Execute(id); }
    bool Enabled(int id) { return app->MainFrame()->Commands()->QueryState(id).m_enabled; }
    // The index must name an existing layer that has a shape list; nothing is checked here.
    CShapeList& Shapes(CTessaronDoc* doc, int index) {
        return *doc->GetImageManager().GetLayer(index)->m_pShapeList;
    }
    // The export dialog answers: the listed rows selected, .vpf or shapefiles.
    void AnswerExport(std::vector<int> rows, bool vpf) {
        // The captures are by value because the hook runs later, inside the export command, when
        // the arguments of AnswerExport no longer exist. The rows count lines of the dialog's
        // list, not layers of the document: row 0 is "roads", which is layer 1.
        CExportVectorDlg::SetRunHook([rows, vpf](CExportVectorDlg& dlg) {
            for (int r : rows)
                dlg.LayerList()->item(r)->setSelected(true);
            (vpf ? dlg.VpfButton() : dlg.ShpButton())->setChecked(true);
            // OnOK is called directly because no event loop runs the dialog. It may refuse the
            // input, so the answer is read back from the dialog's result and not assumed.
            dlg.OnOK();
            return dlg.result() == QDialog::Accepted;
        });
    }
    vecui::Hooks m_saved;
};

// Round trip of a .vpf file: export from one document, refuse to overwrite, then import into a
// second document and compare the layer, the history and the layer list.
TEST_F(VectorCommands, VpfExportAndImportThroughTheFileMenu) {
    CMainFrame* frame = Start();
    CTessaronDoc* doc = CanvasWithShapes();
    ASSERT_NE(doc, nullptr);
    EXPECT_TRUE(Enabled(cmd::ExportVector));
    EXPECT_TRUE(Enabled(cmd::ImportVector));
    const QString dir = NewFolder();
    AnswerExport({0}, true);
    // A name with two points: its last extension is replaced.
    vecui::Ui().saveVpfFile = [dir] { return dir + "/plan.old.dat"; };
    MessageRecorder messages;
    ASSERT_TRUE(Run(cmd::ExportVector));
    EXPECT_TRUE(messages.messages.isEmpty()) << messages.messages.join("|").toStdString();
    const QByteArray bytes = ReadAll(dir + "/plan.old.vpf");
    ASSERT_GT(bytes.size(), 1032);
    // The explicit length 24 keeps the embedded zero bytes, at which a plain C string would stop.
    // The signature is 15 characters and a zero, so the version text starts at offset 16; its 7
    // characters and a zero end at 24.
    EXPECT_TRUE(bytes.startsWith(QByteArray("@KOVA_VECTOR_FE\0LMRT2.1\0", 24)));

    // Exporting over it asks first; Cancel writes nothing.
    {
        // This recorder answers Cancel and takes the question for this block. The outer recorder
        // must stay empty, which is checked again after the import.
        MessageRecorder cancel(IDCANCEL);
        vecui::Ui().saveVpfFile = [dir] { return dir + "/plan.old.vpf"; };
        CShapeList& shapes = Shapes(doc, 1);
        // The extra point makes the layer differ from the file on disk. Without it a mistaken
        // overwrite would write the same bytes and the comparison below would prove nothing.
        shapes.AddTail(new CPointUnit(1, 1, nullptr));
        Run(cmd::ExportVector);
        ASSERT_EQ(cancel.messages.size(), 1);
        EXPECT_TRUE(cancel.messages[0].startsWith("Vector file" + dir + "/plan.old.vpf"));
        EXPECT_TRUE(cancel.messages[0].endsWith("Exist already,overwrite it?"));
        EXPECT_EQ(ReadAll(dir + "/plan.old.vpf"), bytes);
    }

    // Into a second document of the same area.
    CTessaronDoc* other = NewCanvas(300, 200);
    ASSERT_NE(other, nullptr);
    ASSERT_NE(other, doc);
    const int before = other->GetImageManager().GetLayerCount();
    const int historyBefore = other->HistoryNames().size();
    // The upper-case extension must still select the .vpf reader. The copy made on the next line
    // gives that spelling a file of its own where file names are case-sensitive.
    vecui::Ui().openVectorFile = [dir] { return dir + "/PLAN.OLD.VPF"; };
    ASSERT_TRUE(QFile::copy(dir + "/plan.old.vpf", dir + "/PLAN.OLD.VPF"));
    ASSERT_TRUE(Run(cmd::ImportVector));
    EXPECT_TRUE(messages.messages.isEmpty()) << messages.messages.join("|").toStdString();
    ASSERT_EQ(other->GetImageManager().GetLayerCount(), before + 1);
    // Layers are appended, so the first imported one has the old layer count as its index, and it
    // becomes the active layer.
    EXPECT_EQ(other->ActiveLayerIndex(), before);
    const CQlvLayer* imported = other->GetImageManager().GetLayer(before);
    EXPECT_EQ(imported->GetKind(), CQlvLayer::kVectorLayer);
    EXPECT_EQ(imported->m_strName, "roads");
    EXPECT_EQ(imported->m_pShapeList->GetCount(), 3u);
    EXPECT_EQ(other->m_nImportCount, 1);
    EXPECT_EQ(other->HistoryNames().size(), historyBefore + 1);
    EXPECT_EQ(other->HistoryNames().last(), "Import vector file");
    EXPECT_EQ(frame->LayerListNames().last(), "roads");
    EXPECT_EQ(frame->LayerListSelection(), before);
    EXPECT_TRUE(other->IsModified());
}

// Shapefile export splits one layer by shape kind into three files. Two dialogs answer in turn:
// the export dialog picks the layer and the format, then the shapefile dialog takes the three
// paths.
TEST_F(VectorCommands, ShapefileExportAndImportThroughTheFileMenu) {
    Start();
    CTessaronDoc* doc = CanvasWithShapes();
    ASSERT_NE(doc, nullptr);
    const QString dir = NewFolder();
    AnswerExport({0}, false);
    CExportShpDlg::SetRunHook([dir](CExportShpDlg& dlg) {
        dlg.PathEdit(CExportShpLogic::kPoints)->setText(dir + "/pts.shp");
        dlg.PathEdit(CExportShpLogic::kLines)->setText(dir + "/lines.shp");
        dlg.PathEdit(CExportShpLogic::kPolygons)->setText(dir + "/areas.shp");
        dlg.OnOK();
        return dlg.result() == QDialog::Accepted;
    });
    MessageRecorder messages;
    ASSERT_TRUE(Run(cmd::ExportVector));
    EXPECT_TRUE(messages.messages.isEmpty()) << messages.messages.join("|").toStdString();
    for (const char* f : {"/pts", "/lines", "/areas"}) {
        // SHPOpen takes the base name and finds the .shp and .shx files itself. Reading with the
        // library directly checks the files independently of the program's own importer.
        SHPHandle h = SHPOpen(QFile::encodeName(dir + f).constData(), "rb");
        ASSERT_NE(h, nullptr) << f;
        int n = 0;
        SHPGetInfo(h, &n, nullptr, nullptr, nullptr);
        EXPECT_EQ(n, 1) << f;
        SHPClose(h);
    }

    const int before = doc->GetImageManager().GetLayerCount();
    vecui::Ui().openVectorFile = [dir] { return dir + "/areas.shp"; };
    ASSERT_TRUE(Run(cmd::ImportVector));
    ASSERT_EQ(doc->GetImageManager().GetLayerCount(), before + 1);
    const CQlvLayer* layer = doc->GetImageManager().GetLayer(before);
    // The imported layer gets this fixed name, not the file name or the name "roads" it was
    // exported from, as the shapefile route does not carry the layer name back.
    EXPECT_EQ(layer->m_strName, "From Shape");
    EXPECT_EQ(layer->m_pShapeList->GetCount(), 1u);
    EXPECT_EQ(doc->HistoryNames().last(), "Import vector file");
}

// Export must offer hidden layers but leave out those marked removed. Removed layers stay in the
// document's list with a flag, so the dialog's rows and the layer indexes drift apart.
TEST_F(VectorCommands, HiddenLayersAreListedAndExportedRemovedOnesNever) {
    Start();
    CTessaronDoc* doc = CanvasWithShapes();
    ASSERT_NE(doc, nullptr);
    CImageManager& mgr = doc->GetImageManager();
    auto addLayer = [&](const QString& name, bool visible, bool removed) {
        auto* l = new CVectorLayer;
        l->m_strName = name;
        l->m_bVisible = visible;
        l->m_bRemoved = removed;
        mgr.AddLayer(l);
        l->m_pShapeList->AddTail(new CPointUnit(removed ? 7 : 8, 9, nullptr));
    };
    addLayer("gone", true, true);
    addLayer("hidden", false, false);
    // Counts "roads" and "hidden"; the removed "gone" is skipped although it still occupies an
    // index.
    EXPECT_EQ(doc->CountVectorLayers(), 2);
    QStringList listed;
    // AnswerExport is not used here because the row texts have to be collected as well. Capturing
    // listed by reference works since the dialog runs within the Run call below.
    CExportVectorDlg::SetRunHook([&listed](CExportVectorDlg& dlg) {
        for (int i = 0; i < dlg.LayerList()->count(); ++i)
            listed << dlg.LayerList()->item(i)->text();
        // Row 1 is "hidden", which is layer 3 of the document: 0 is the canvas layer, 1 "roads", 2
        // "gone". An export that took the row for a layer index would write "roads" instead.
        dlg.LayerList()->item(1)->setSelected(true);
        dlg.OnOK();
        return dlg.result() == QDialog::Accepted;
    });
    const QString dir = NewFolder();
    // A chosen name without an extension gets .vpf added, as the file opened below shows.
    vecui::Ui().saveVpfFile = [dir] { return dir + "/hidden"; };
    ASSERT_TRUE(Run(cmd::ExportVector));
    EXPECT_EQ(listed, (QStringList{"roads", "hidden"}));
    // One flag per listed layer, in the order of the dialog's rows, so the removed layer has no
    // entry.
    EXPECT_EQ(doc->m_pExportFlags, (std::vector<int>{0, 1}));
    QFile f(dir + "/hidden.vpf");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    vpf::ReadResult r = vpf::Read(f, GEODataStructure{});
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.layers.size(), 1u);
    EXPECT_EQ(r.layers[0]->m_strName, "hidden");
    // Visibility is stored in the file, so a hidden layer comes back hidden.
    EXPECT_FALSE(r.layers[0]->m_bVisible);
}

TEST_F(VectorCommands, WriterFailuresAreReported) {
    Start();
    CTessaronDoc* doc = CanvasWithShapes();
    ASSERT_NE(doc, nullptr);
    // Only the parent folder is created, so each writer fails when it tries to create its file.
    const QString missing = NewFolder() + "/missing";
    AnswerExport({0}, true);
    vecui::Ui().saveVpfFile = [missing] { return missing + "/plan.vpf"; };
    {
        MessageRecorder messages;
        Run(cmd::ExportVector);
        ASSERT_EQ(messages.messages.size(), 1);
        EXPECT_TRUE(messages.messages[0].startsWith("error in creating file !\n" + missing + "/plan.vpf"))
            << messages.messages[0].toStdString();
    }
    AnswerExport({0}, false);
    CExportShpDlg::SetRunHook([missing](CExportShpDlg& dlg) {
        // The three names differ (out0, out1, out2) because the dialog refuses equal names, and
        // then no writer would be reached.
        for (int k = 0; k < 3; ++k)
            dlg.PathEdit(k)->setText(missing + QStringLiteral("/out%1.shp").arg(k));
        dlg.OnOK();
        return dlg.result() == QDialog::Accepted;
    });
    MessageRecorder messages;
    Run(cmd::ExportVector);
    // Each of the three writers reports its own failure; none stops the others.
    EXPECT_EQ(messages.messages.size(), 3) << messages.messages.join("|").toStdString();
    // A failed export must not create the missing folder on the way.
    EXPECT_FALSE(QFileInfo::exists(missing));
}

// Works on the dialog and its logic object alone, so no main window is started. The same dialog
// takes two OK presses: the first is refused and leaves it open, the second is accepted.
TEST_F(VectorCommands, ShapefileDialogRefusesEqualNamesAndBrowsesToShp) {
    CExportShpLogic logic;
    CExportShpDlg dlg(logic);
    MessageRecorder messages;
    dlg.Check(CExportShpLogic::kLines)->setChecked(false);
    EXPECT_FALSE(dlg.PathEdit(CExportShpLogic::kLines)->isEnabled());
    // This equals a name the dialog starts with, as the other two edits have not been touched, so
    // OK must refuse it.
    dlg.PathEdit(CExportShpLogic::kPolygons)->setText("Line.shp");
    dlg.OnOK();
    EXPECT_NE(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(messages.messages, QStringList{"Same name error!"});
    // Browsing cuts the file name at its first point: areas.v2.dat becomes areas.shp, while the
    // point in the folder maps.old is left alone. The .vpf export differs, as it replaces only the
    // last extension.
    CExportShpDlg::SetBrowseHook([] { return QStringLiteral("/maps.old/areas.v2.dat"); });
    dlg.OnBrowse(CExportShpLogic::kPolygons);
    // Cleared here because TearDown resets the run hooks but not this browse hook.
    CExportShpDlg::SetBrowseHook({});
    EXPECT_EQ(dlg.PathEdit(CExportShpLogic::kPolygons)->text(), "/maps.old/areas.shp");
    dlg.OnOK();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_FALSE(logic.exportOn[CExportShpLogic::kLines]);
}

// Each file is imported in turn, and after each one the layer count and the number of history
// steps must be what they were before the first.
TEST_F(VectorCommands, BadFilesShowTheirMessagesAndChangeNothing) {
    Start();
    CTessaronDoc* doc = CanvasWithShapes();
    ASSERT_NE(doc, nullptr);
    const QString dir = NewFolder();
    QFile bad(dir + "/bad.vpf");
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write(QByteArray(2000, 'x'));
    bad.close();
    const int layers = doc->GetImageManager().GetLayerCount();
    const int steps = doc->HistoryNames().size();
    // An empty message means that nothing may be shown: a file with an unknown extension is passed
    // over silently.
    struct Case {
        QString path;
        QString message;
    } cases[] = {
        {dir + "/bad.vpf", "Wrong vector file format"},
        {dir + "/missing.vpf", "Open file." + dir + "/missing.vpfError"},
        {dir + "/missing.shp", "Failed to open .shp file!"},
        {dir + "/notes.txt", QString()},
    };
    for (const Case& c : cases) {
        MessageRecorder messages;
        vecui::Ui().openVectorFile = [&c] { return c.path; };
        Run(cmd::ImportVector);
        // The empty case needs its own branch, since a list holding one empty string is not equal
        // to an empty list.
        EXPECT_EQ(messages.messages, c.message.isEmpty() ? QStringList() : QStringList{c.message})
            << c.path.toStdString();
        EXPECT_EQ(doc->GetImageManager().GetLayerCount(), layers);
        EXPECT_EQ(doc->HistoryNames().size(), steps);
    }
    // A file of another projection type.
    doc->GetImageManager().m_geo.m_nProjType = 1;
    // The file is written with default geodata, whose projection type differs from the 1 just set
    // on the document. It holds no layers, so the refusal depends on the projection type alone.
    ASSERT_TRUE(vpf::WriteFile(dir + "/other.vpf", {}, GEODataStructure{}));
    MessageRecorder messages;
    vecui::Ui().openVectorFile = [dir] { return dir + "/other.vpf"; };
    Run(cmd::ImportVector);
    EXPECT_EQ(messages.messages,
              QStringList{"Cann't input the vector file for their different projection type"});
    EXPECT_EQ(doc->GetImageManager().GetLayerCount(), layers);
}

// Checks the coordinate limit at both doors, import and save. The bound lies at 1e9 pixels and is
// inclusive: 1e9 imports and saves, 1e9 + 1 does not save.
TEST_F(VectorCommands, NothingBeyondWhatADocumentHoldsIsImportedOrSaved) {
    Start();
    CTessaronDoc* doc = CanvasWithShapes();
    ASSERT_NE(doc, nullptr);
    CImageManager& mgr = doc->GetImageManager();
    mgr.m_geo.m_nProjType = 1;
    mgr.m_geo.m_dPixelWidth = mgr.m_geo.m_dPixelHeight = 1.0;
    const QString dir = NewFolder();
    const int layers = mgr.GetLayerCount();
    const int steps = doc->HistoryNames().size();
    // A .vpf drawn at 2 units a pixel: its x = 6e8 lands at 1.2e9 on this canvas.
    auto far = vftest::NewLayer("far");
    far->m_pShapeList->AddTail(PolyPath({{0, 0}, {6e8, 5}}, false));
    // Copying the document's geodata keeps the projection type equal, so the file gets past that
    // check and only the pixel size differs. On this canvas x becomes 6e8 * 2.0 / 1.0 = 1.2e9,
    // beyond the limit.
    GEODataStructure fileGeo = mgr.m_geo;
    fileGeo.m_dPixelWidth = fileGeo.m_dPixelHeight = 2.0;
    ASSERT_TRUE(vpf::WriteFile(dir + "/far.vpf", {far.get()}, fileGeo));
    ASSERT_TRUE(Enabled(cmd::ImportVector));
    {
        MessageRecorder messages;
        vecui::Ui().openVectorFile = [dir] { return dir + "/far.vpf"; };
        Run(cmd::ImportVector);
        ASSERT_EQ(messages.messages.size(), 1);
        EXPECT_TRUE(messages.messages[0].contains("at most 65,536 layers")) << messages.messages[0].toStdString();
        EXPECT_EQ(mgr.GetLayerCount(), layers);
        EXPECT_EQ(doc->HistoryNames().size(), steps);
    }
    // A shapefile line at x = 1e9 imports; moved one pixel further it cannot be saved, and the
    // document file already there stays as it was.
    SHPHandle h = SHPCreate(QFile::encodeName(dir + "/edge").constData(), SHPT_ARC);
    ASSERT_NE(h, nullptr);
    double xs[2] = {0, 1e9}, ys[2] = {0, 0};
    SHPObject* o = SHPCreateSimpleObject(SHPT_ARC, 2, xs, ys, nullptr);
    // Shape number -1 appends a new record.
    SHPWriteObject(h, -1, o);
    SHPDestroyObject(o);
    // The file must be closed before the import, as the library writes the final header and index
    // on closing.
    SHPClose(h);
    {
        MessageRecorder messages;
        vecui::Ui().openVectorFile = [dir] { return dir + "/edge.shp"; };
        Run(cmd::ImportVector);
        EXPECT_TRUE(messages.messages.isEmpty()) << messages.messages.join("|").toStdString();
        ASSERT_EQ(mgr.GetLayerCount(), layers + 1);
    }
    const QString saved = dir + "/doc.qdx";
    // Takes the place of the save dialog. The chosen filter goes back through the index reference,
    // the path as the return value.
    CTessaronDoc::SetSaveAsChooser([saved](const QString&, int& index) {
        index = 1;
        return saved;
    });
    ASSERT_TRUE(Enabled(cmd::FileSaveAs));
    // This first save must succeed with a vertex at exactly 1e9. It also provides the file whose
    // bytes are compared after the failed save.
    ASSERT_TRUE(Run(cmd::FileSaveAs));
    ASSERT_TRUE(QFileInfo::exists(saved));
    const QByteArray before = ReadAll(saved);
    // Scale 1 and a shift of 1 in x move the far vertex from 1e9 to 1e9 + 1.
    mgr.GetLayer(layers)->m_pShapeList->ScaleTranslation(1.0, 1.0, 1.0, 0.0);
    // The shapes were changed directly and not by a command, so the flag is set by hand. It must
    // still be set after the failed save, or the user could close the document and lose the
    // change.
    doc->SetModifiedFlag(true);
    {
        MessageRecorder messages;
        Run(cmd::FileSaveAs); // the overwrite question is answered OK
        ASSERT_EQ(messages.messages.size(), 2) << messages.messages.join("|").toStdString();
        EXPECT_EQ(messages.messages[0], "File already exist,overwrite it?");
        EXPECT_TRUE(messages.messages[1].startsWith("save error: The vector layer \"From Shape\" holds shapes beyond"))
            << messages.messages[1].toStdString();
    }
    // The user has already agreed to overwrite, yet the old file must survive: the refusal has to
    // come before its content is touched.
    EXPECT_EQ(ReadAll(saved), before);
    EXPECT_TRUE(doc->IsModified());
    // TearDown does not reset this chooser, so it is cleared here.
    CTessaronDoc::SetSaveAsChooser({});
}

TEST_F(VectorCommands, NewerVersionWarnsOnceAndAnEmptyFileImportsNothing) {
    CMainFrame* frame = Start();
    CTessaronDoc* doc = CanvasWithShapes();
    ASSERT_NE(doc, nullptr);
    const QString dir = NewFolder();
    CQlvLayer* roads = doc->GetImageManager().GetLayer(doc->ActiveLayerIndex());
    ASSERT_TRUE(vpf::WriteFile(dir + "/newer.vpf", {static_cast<CVectorLayer*>(roads)}, GEODataStructure{}));
    QFile f(dir + "/newer.vpf");
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    // The version text starts at offset 16, after the 16-byte signature, so the last digit of
    // LMRT2.1 sits at 16 + 6 = 22.
    f.seek(22);
    f.write("2", 1); // LMRT2.2
    f.close();
    ASSERT_TRUE(vpf::WriteFile(dir + "/empty.vpf", {}, GEODataStructure{}));

    const int layers = doc->GetImageManager().GetLayerCount();
    {
        MessageRecorder messages;
        vecui::Ui().openVectorFile = [dir] { return dir + "/newer.vpf"; };
        Run(cmd::ImportVector);
        // The message is only a warning: the layer is imported all the same and keeps the version
        // text of its file.
        EXPECT_EQ(messages.messages, QStringList{"Cann't open vector file with the version higher than V1.1"});
        ASSERT_EQ(doc->GetImageManager().GetLayerCount(), layers + 1);
        EXPECT_EQ(static_cast<CVectorLayer*>(doc->GetImageManager().GetLayer(layers))->m_strVersion, "LMRT2.2");
    }
    // No layers: nothing added, the last layer active, the step recorded with none.
    doc->GetImageManager().m_nActiveLayer = 0;
    const int steps = doc->HistoryNames().size();
    MessageRecorder messages;
    vecui::Ui().openVectorFile = [dir] { return dir + "/empty.vpf"; };
    Run(cmd::ImportVector);
    EXPECT_TRUE(messages.messages.isEmpty());
    EXPECT_EQ(doc->GetImageManager().GetLayerCount(), layers + 1);
    EXPECT_EQ(doc->ActiveLayerIndex(), layers);
    // The count belongs to the latest import and does not add up: it was 1 for a one-layer file
    // and is 0 here.
    EXPECT_EQ(doc->m_nImportCount, 0);
    EXPECT_EQ(doc->HistoryNames().size(), steps + 1);
    EXPECT_EQ(frame->LayerListSelection(), layers);
}

// Undo and redo switch the removed flag and leave the layers in the list, so the indexes count and
// count + 1 stay valid throughout. Each step must also restore the active layer and the selection
// in the layer list.
TEST_F(VectorCommands, ImportAndDeletionUndoAndRedo) {
    CMainFrame* frame = Start();
    CTessaronDoc* doc = CanvasWithShapes();
    ASSERT_NE(doc, nullptr);
    const QString dir = NewFolder();
    CImageManager& mgr = doc->GetImageManager();
    CQlvLayer* roads = mgr.GetLayer(doc->ActiveLayerIndex());
    // Writing the same layer twice is a cheap way to get a file with two layers; the layer itself
    // stays with the document.
    ASSERT_TRUE(vpf::WriteFile(dir + "/two.vpf", {static_cast<CVectorLayer*>(roads), static_cast<CVectorLayer*>(roads)},
                               GEODataStructure{}));
    const int before = doc->ActiveLayerIndex();
    const int count = mgr.GetLayerCount();
    vecui::Ui().openVectorFile = [dir] { return dir + "/two.vpf"; };
    ASSERT_TRUE(Run(cmd::ImportVector));
    ASSERT_EQ(mgr.GetLayerCount(), count + 2);
    EXPECT_EQ(doc->ActiveLayerIndex(), count + 1);

    ASSERT_TRUE(Run(cmd::EditUndo));
    EXPECT_TRUE(mgr.GetLayer(count)->m_bRemoved);
    EXPECT_TRUE(mgr.GetLayer(count + 1)->m_bRemoved);
    EXPECT_EQ(doc->ActiveLayerIndex(), before);
    EXPECT_EQ(frame->LayerListSelection(), before);
    ASSERT_TRUE(Run(cmd::EditRedo));
    EXPECT_FALSE(mgr.GetLayer(count)->m_bRemoved);
    EXPECT_FALSE(mgr.GetLayer(count + 1)->m_bRemoved);
    EXPECT_EQ(doc->ActiveLayerIndex(), count + 1);

    // Delete the last imported layer, then undo and redo the deletion.
    MessageRecorder yes;
    ASSERT_TRUE(Run(cmd::DeleteVectorLayer));
    EXPECT_TRUE(mgr.GetLayer(count + 1)->m_bRemoved);
    EXPECT_EQ(doc->ActiveLayerIndex(), count);
    ASSERT_TRUE(Run(cmd::EditUndo));
    EXPECT_FALSE(mgr.GetLayer(count + 1)->m_bRemoved);
    EXPECT_EQ(doc->ActiveLayerIndex(), count + 1);
    ASSERT_TRUE(Run(cmd::EditRedo));
    EXPECT_TRUE(mgr.GetLayer(count + 1)->m_bRemoved);
    EXPECT_EQ(doc->ActiveLayerIndex(), count);
    // Only the deletion asks. Undoing and redoing it must not ask again.
    EXPECT_TRUE(yes.messages.size() == 1) << yes.messages.join("|").toStdString();
}

TEST_F(VectorCommands, MenuStatesFollowTheDocument) {
    CMainFrame* frame = Start();
    CTessaronDoc* plain = NewCanvas(100, 100);
    ASSERT_NE(plain, nullptr);
    EXPECT_TRUE(Enabled(cmd::ImportVector));
    EXPECT_FALSE(Enabled(cmd::ExportVector)) << "no vector shapes";
    EXPECT_FALSE(Enabled(cmd::DeleteVectorLayer)) << "the active layer is an image layer";
    CTessaronDoc* doc = CanvasWithShapes();
    EXPECT_TRUE(Enabled(cmd::ExportVector));
    EXPECT_TRUE(Enabled(cmd::DeleteVectorLayer));
    // Set directly on the view to imitate a free transform in progress, during which these
    // commands must be disabled.
    doc->GetView()->m_bFreeTransform = true;
    EXPECT_FALSE(Enabled(cmd::ImportVector));
    EXPECT_FALSE(Enabled(cmd::ExportVector));
    EXPECT_FALSE(Enabled(cmd::MeasureParams));
    doc->GetView()->m_bFreeTransform = false;
    // The measurement and image-information items are in the View menu.
    QMenu* view = frame->MenuBarMenus(129).at(4);
    // Compares the action objects themselves, so the menu must hold the registry's own actions and
    // not copies with the same text.
    for (int id : {cmd::ImageInfo, cmd::MeasureParams, cmd::MeasureLength, cmd::MeasureArea})
        EXPECT_TRUE(view->actions().contains(frame->Commands()->Action(id))) << id;
    EXPECT_TRUE(frame->Commands()->Action(cmd::MeasureLength)->text().startsWith("Length"));
}

TEST_F(VectorCommands, DeleteVectorLayerAsksAndMovesTheActiveLayer) {
    CMainFrame* frame = Start();
    CTessaronDoc* doc = CanvasWithShapes();
    ASSERT_NE(doc, nullptr);
    CImageManager& mgr = doc->GetImageManager();
    const int index = mgr.m_nActiveLayer;
    {
        // Cancel must leave the layer in place; the question names the layer to be deleted.
        MessageRecorder no(IDCANCEL);
        Run(cmd::DeleteVectorLayer);
        EXPECT_EQ(no.messages, QStringList{"Delete the vector layer roads ?"});
        EXPECT_FALSE(mgr.GetLayer(index)->m_bRemoved);
    }
    MessageRecorder yes;
    Run(cmd::DeleteVectorLayer);
    EXPECT_TRUE(mgr.GetLayer(index)->m_bRemoved);
    EXPECT_EQ(mgr.m_nActiveLayer, index - 1) << "the nearest earlier live layer";
    EXPECT_EQ(doc->HistoryNames().last(), "Delete vector layer");
    EXPECT_EQ(frame->LayerListSelection(), index - 1);
}

TEST_F(VectorCommands, MeasurementOfTheSelectedPath) {
    Start();
    CTessaronDoc* doc = CanvasWithShapes();
    ASSERT_NE(doc, nullptr);
    CTessaronView* view = doc->GetView();
    ASSERT_NE(view, nullptr);
    CShapeList& shapes = Shapes(doc, doc->ActiveLayerIndex());
    // The casts rely on the order in which CanvasWithShapes adds its shapes: first the open path,
    // then the square.
    auto* line = static_cast<CBezierVector*>(shapes.GetHead());
    auto* square = static_cast<CBezierVector*>(shapes.GetAt(shapes.Next(shapes.GetHeadPosition())));

    // Nothing selected: nothing measured.
    {
        MessageRecorder messages;
        Run(cmd::MeasureLength);
        EXPECT_TRUE(messages.messages.isEmpty());
        EXPECT_FALSE(Enabled(cmd::MeasureArea));
    }
    line->SetSelected(true);
    EXPECT_FALSE(Enabled(cmd::MeasureArea)) << "an open path has no area";
    {
        MessageRecorder messages;
        Run(cmd::MeasureLength);
        // sqrt(3*3 + 4*4) = 5. The unit is the pixel because no pixel size has been set on the
        // view.
        EXPECT_EQ(messages.messages, QStringList{"Measured length(pixel):    5.0000"});
    }
    line->SetSelected(false);
    square->SetSelected(true);
    EXPECT_TRUE(Enabled(cmd::MeasureArea));
    // With a pixel size set, results are in metres. The size counts twice for an area: 100 * 0.5 *
    // 0.5 = 25.
    view->m_dPixelSize = 0.5;
    {
        MessageRecorder messages;
        Run(cmd::MeasureArea);
        EXPECT_EQ(messages.messages, QStringList{"Measured area(m*m):   25.0000"});
    }
    // Oblique photo with the optical axis just below the horizon: the far rows look above it.
    view->m_nPhotoMode = 1;
    view->m_dTilt = 0.1;
    {
        MessageRecorder messages;
        Run(cmd::MeasureArea);
        ASSERT_EQ(messages.messages.size(), 1);
        EXPECT_TRUE(messages.messages[0].contains("horizon")) << messages.messages[0].toStdString();
    }
}

// Checks the starting values, then that Cancel discards edits and that OK writes to the view only
// after all input can be read.
TEST_F(VectorCommands, MeasurementParametersDialog) {
    Start();
    CTessaronDoc* doc = CanvasWithShapes();
    ASSERT_NE(doc, nullptr);
    CTessaronView* view = doc->GetView();
    // Cancel after edits leaves the view as it was.
    CMeasureParamDlg::SetRunHook([](CMeasureParamDlg& dlg) {
        EXPECT_TRUE(dlg.VerticalButton()->isChecked());
        EXPECT_EQ(dlg.Edit(CMeasureParamDlg::kScale)->text(), "50000");
        EXPECT_EQ(dlg.Edit(CMeasureParamDlg::kScanDpi)->text(), "600");
        EXPECT_EQ(dlg.Edit(CMeasureParamDlg::kResolution)->text(), "0");
        EXPECT_FALSE(dlg.Edit(CMeasureParamDlg::kAzimuth)->isEnabled());
        dlg.Edit(CMeasureParamDlg::kAzimuth)->setText("10");
        // Returning false stands for Cancel, so the 10 typed above must not reach the view, whose
        // azimuth stays 270.
        return false;
    });
    Run(cmd::MeasureParams);
    EXPECT_EQ(view->m_dAzimuth, 270.0);

    // An unreadable number keeps the dialog open; then OK writes every value.
    CMeasureParamDlg::SetRunHook([](CMeasureParamDlg& dlg) {
        // click() is used because it emits the clicked signal as a user's click would; the fields
        // must then switch to those of the oblique mode.
        dlg.ObliqueButton()->click();
        EXPECT_TRUE(dlg.Edit(CMeasureParamDlg::kAzimuth)->isEnabled());
        EXPECT_FALSE(dlg.CustomBox()->isEnabled());
        EXPECT_FALSE(dlg.Edit(CMeasureParamDlg::kResolution)->isEnabled());
        dlg.Edit(CMeasureParamDlg::kAzimuth)->setText("ninety");
        MessageRecorder messages;
        dlg.OnOK();
        // After the refused OK the dialog is still usable, so the same dialog is corrected and
        // confirmed below.
        EXPECT_NE(dlg.result(), QDialog::Accepted);
        EXPECT_EQ(messages.messages.size(), 1);
        dlg.Edit(CMeasureParamDlg::kAzimuth)->setText("90.5");
        dlg.Edit(CMeasureParamDlg::kFlyHeight)->setText("3000");
        dlg.OnOK();
        return dlg.result() == QDialog::Accepted;
    });
    Run(cmd::MeasureParams);
    EXPECT_EQ(view->m_nPhotoMode, 1);
    EXPECT_EQ(view->m_dAzimuth, 90.5);
    EXPECT_EQ(view->m_dFlyHeight, 3000.0);
    EXPECT_EQ(view->m_dScale, 50000.0);
}

// Each case types one bad value into one field. Note that nan compares false with both bounds, so
// a check written as "too small or too large" would let it through.
TEST_F(VectorCommands, MeasurementParametersOutOfRangeAreRefusedWithTheRangeMessage) {
    Start();
    CTessaronDoc* doc = CanvasWithShapes();
    ASSERT_NE(doc, nullptr);
    CTessaronView* view = doc->GetView();
    ASSERT_TRUE(Enabled(cmd::MeasureParams));
    struct Case {
        CMeasureParamDlg::Field field;
        bool oblique;
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {CMeasureParamDlg::kFlyHeight, true, "inf", "Please enter a number greater than 0 and at most 10000000."},
        {CMeasureParamDlg::kFlyHeight, true, "nan", "Please enter a number greater than 0 and at most 10000000."},
        {CMeasureParamDlg::kFlyHeight, true, "0", "Please enter a number greater than 0 and at most 10000000."},
        {CMeasureParamDlg::kFlyHeight, true, "-3000", "Please enter a number greater than 0 and at most 10000000."},
        {CMeasureParamDlg::kTilt, true, "90", "Please enter a number greater than -90 and less than 90."},
        {CMeasureParamDlg::kLatitude, true, "-inf", "Please enter a number from -90 to 90."},
        {CMeasureParamDlg::kAzimuth, true, "1e400", "Please enter a number."},
        {CMeasureParamDlg::kResolution, false, "-0.5", "Please enter a number from 0 to 1000000."},
        {CMeasureParamDlg::kResolution, false, "INF", "Please enter a number from 0 to 1000000."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        QStringList shown;
        bool accepted = true;
        CMeasureParamDlg::SetRunHook([&](CMeasureParamDlg& dlg) {
            (c.oblique ? dlg.ObliqueButton() : dlg.VerticalButton())->click();
            EXPECT_TRUE(dlg.Edit(c.field)->isEnabled());
            dlg.Edit(c.field)->setText(QString::fromLatin1(c.text));
            MessageRecorder messages;
            dlg.OnOK();
            // Copied out because the recorder is gone when the hook returns.
            shown = messages.messages;
            accepted = dlg.result() == QDialog::Accepted;
            return accepted;
        });
        Run(cmd::MeasureParams);
        EXPECT_FALSE(accepted) << "the dialog stays open";
        EXPECT_EQ(shown, QStringList{QString::fromLatin1(c.message)});
        // These are the view's starting values. As a refused dialog writes nothing, they hold
        // after every case and each case starts from the same state.
        EXPECT_EQ(view->m_dFlyHeight, 12000.0);
        EXPECT_EQ(view->m_dTilt, 25.0);
        EXPECT_EQ(view->m_dProjLat, 45.0);
        EXPECT_EQ(view->m_dPixelSize, 0.0);
    }
    // Values at the ends of the ranges are taken; a resolution of 0 means "not set".
    CMeasureParamDlg::SetRunHook([](CMeasureParamDlg& dlg) {
        dlg.ObliqueButton()->click();
        dlg.Edit(CMeasureParamDlg::kLatitude)->setText("-90");
        dlg.Edit(CMeasureParamDlg::kFlyHeight)->setText("0.5");
        MessageRecorder messages;
        dlg.OnOK();
        EXPECT_TRUE(messages.messages.isEmpty());
        return dlg.result() == QDialog::Accepted;
    });
    Run(cmd::MeasureParams);
    EXPECT_EQ(view->m_dProjLat, -90.0);
    EXPECT_EQ(view->m_dFlyHeight, 0.5);
}

TEST_F(VectorCommands, ImageInformationOfAGeoreferencedImage) {
    Start();
    const QString dir = NewFolder();
    // GDAL's transform order: left x, pixel width, rotation, top y, rotation, pixel height. The
    // height is negative because rows run downwards while y grows upwards. Unequal pixel sides
    // show which of them a result was made from.
    const double geo[6] = {350000.0, 0.5, 0.0, 4200000.0, 0.0, -1.5};
    ASSERT_TRUE(WriteGdal(dir + "/geo.tif", "GTiff", 40, 30, 3, Pattern(40, 30, 3), geo));
    CTessaronDoc* doc = app->OpenDocumentFile(dir + "/geo.tif");
    ASSERT_NE(doc, nullptr);
    QString projection, name, width, resolution, bottomY;
    CImageInfoDlg::SetRunHook([&](CImageInfoDlg& dlg) {
        projection = dlg.FieldText(309);
        name = dlg.FieldText(311);
        width = dlg.FieldText(319);
        resolution = dlg.FieldText(322);
        bottomY = dlg.FieldText(316);
    });
    ASSERT_TRUE(Run(cmd::ImageInfo));
    EXPECT_TRUE(projection.contains("UTM zone 33N")) << projection.toStdString();
    EXPECT_EQ(name, dir + "/geo.tif");
    EXPECT_EQ(width, "40");
    EXPECT_EQ(resolution, "1.5");
    // Top y minus the image height: 4200000 - 30 * 1.5 = 4199955.
    EXPECT_EQ(bottomY, "4199955");

    // The measurement dialog takes the canvas's mean resolution.
    CMeasureParamDlg::SetRunHook([](CMeasureParamDlg& dlg) {
        // The mean of the two pixel sides: (0.5 + 1.5) / 2 = 1, whereas the information dialog
        // above shows 1.5.
        EXPECT_EQ(dlg.Edit(CMeasureParamDlg::kResolution)->text(), "1");
        EXPECT_FALSE(dlg.CustomBox()->isChecked());
        return false;
    });
    Run(cmd::MeasureParams);
}

} // namespace
