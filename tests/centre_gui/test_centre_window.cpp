// The centre window driven as a reviewer drives it: a database, a folder of
// upload files with bad ones among them, the table and its search, the
// chosen project's findings, form and bar in the chart, the exports.
#include "UploadFiles.h"

#include "centre/Reference.h"
#include "centre/gui/IndicatorChart.h"
#include "centre/gui/UnitCentre.h"
#include "controls/MessageBox.h"
#include "report/Preview.h"
#include "store/Catalogue.h"
#include "store/Startup.h"
#include "tests/support/TestSupport.h"

#ifdef PDECLARE_HAVE_CHARTS
#include <QBarSet>
#include <QChartView>
#include <QStackedBarSeries>
#endif
#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <QTableView>
#include <QTableWidget>
#include <QtTest>

#include <memory>
#include <set>

namespace {
QString T(const char *utf8) { return QString::fromUtf8(utf8); }
} // namespace

class CentreWindowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<testsupport::TempProgramDir> m_programDir;
    QTemporaryDir m_work;
    QString m_uploads;
    std::vector<centre::Project> m_list;
    struct Sent {
        QString code;
        centretest::Figures figures;
    };
    std::vector<Sent> m_sent; // the ten files taken
    QString m_truncated;
    std::unique_ptr<CentreWindow> m_window;

    ui::ShownBox lastBox() const
    {
        return ui::MessageBox::shown().empty() ? ui::ShownBox{} : ui::MessageBox::shown().back();
    }
    bool collect(const QStringList &paths)
    {
        QSignalSpy finished(m_window.get(), &CentreWindow::jobFinished);
        return m_window->startCollect(paths) && finished.wait(60000);
    }
    // The codes the table shows, in its order.
    QStringList shownCodes() const
    {
        QStringList codes;
        QAbstractItemModel *model = m_window->projectView()->model();
        for (int r = 0; r < model->rowCount(); ++r)
            codes << model->index(r, 0).data().toString();
        return codes;
    }
    QString shownCell(const QString &code, int column) const
    {
        QAbstractItemModel *model = m_window->projectView()->model();
        for (int r = 0; r < model->rowCount(); ++r)
            if (model->index(r, 0).data().toString() == code)
                return model->index(r, column).data().toString();
        return QStringLiteral("<not shown>");
    }

private slots:
    void initTestCase()
    {
        ui::MessageBox::setTestMode(true);
        report::PreviewWindow::setTestMode(true);
        m_programDir = std::make_unique<testsupport::TempProgramDir>();
        m_list = centre::Reference::load(m_programDir->path()).projects();
        QVERIFY(m_list.size() > 12);

        // Ten good files (one in a subfolder), one breaking a rule though its
        // hospital flagged it Y, one with bed counts fifty times the others';
        // then a truncated file and a file of a project not in the list.
        m_uploads = m_work.filePath(QStringLiteral("uploads"));
        QDir().mkpath(m_uploads + QStringLiteral("/batch2"));
        const int beds = centretest::indicator("cws_yy"), specialtyBeds = centretest::indicator("cws_zk");
        for (int i = 0; i < 10; ++i) {
            centretest::Figures figures = centretest::plausibleFigures(i);
            for (auto &period : figures) {
                if (i == 0)
                    period[size_t(centretest::indicator("sb_syl"))] = 130; // a usage rate above 100 %
                if (i == 1)
                    for (int bedCount : {beds, specialtyBeds})
                        period[size_t(bedCount)] *= 50;
            }
            const auto &p = m_list[size_t(i)];
            centretest::writeUpload(i == 3 ? m_uploads + QStringLiteral("/batch2") : m_uploads, p.code, p.name, figures);
            m_sent.push_back({p.code, figures});
        }
        m_truncated = centretest::writeUpload(m_uploads, m_list[10].code, m_list[10].name, centretest::plausibleFigures(10));
        QFile truncated(m_truncated);
        QVERIFY(truncated.resize(700));
        centretest::writeUpload(m_uploads, QStringLiteral("9999"), T("不在名单医院"), centretest::plausibleFigures(11));

        m_window = std::make_unique<CentreWindow>();
        m_window->show();
    }

    void aFileThatIsNoDatabaseIsRefusedWithItsName()
    {
        const QString path = m_work.filePath(QStringLiteral("notes.db"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(4096, 'x'));
        file.close();
        ui::MessageBox::clearShown();
        QVERIFY(!m_window->openDatabase(path));
        QVERIFY(!m_window->hasDatabase());
        QVERIFY2(lastBox().text.startsWith(T("无法打开数据库“%1”").arg(path)), qPrintable(lastBox().text));
        QCOMPARE(lastBox().caption, T("错误"));
    }

    void collectingAFolderStoresGoodFilesAndNamesTheBadOnes()
    {
        QVERIFY(m_window->openDatabase(m_work.filePath(QStringLiteral("centre.db"))));
        QCOMPARE(shownCodes().size(), int(m_list.size()));
        QCOMPARE(shownCell(m_list[0].code, 2), T("未报送"));

        ui::MessageBox::clearShown();
        QVERIFY(collect({m_uploads}));
        const ui::ShownBox box = lastBox();
        QCOMPARE(box.caption, T("收集结果"));
        QVERIFY2(box.text.startsWith(T("收集结束：新增 10，替换 0，未变 0，拒收 2。")), qPrintable(box.text));
        // Each bad file on a line of its own: its path with its folder, then why.
        const QStringList lines = box.text.split(QLatin1Char('\n'));
        for (const QString &name : {QDir::toNativeSeparators(m_truncated),
                                    QDir::toNativeSeparators(QDir(m_uploads).filePath(QStringLiteral("9999SJSB.dbf")))}) {
            const auto line = std::find_if(lines.begin(), lines.end(),
                                           [&](const QString &l) { return l.startsWith(name + T("：")); });
            QVERIFY2(line != lines.end() && line->size() > name.size() + 4, qPrintable(box.text));
        }
        QVERIFY(box.text.contains(T("项目编码“9999”不在项目列表中")));

        // Nothing of the two bad files is stored; the unknown code is named.
        QCOMPARE(m_window->status().files, 10);
        for (const auto &u : m_sent)
            QCOMPARE(shownCell(u.code, 2), T("已报送"));
        // The project whose file was refused reads 拒收, not 未报送.
        QCOMPARE(shownCell(m_list[10].code, 2), T("拒收"));
        QCOMPARE(shownCell(m_list[10].code, 3), QString());
        QVERIFY(m_window->findChild<QLabel *>(QStringLiteral("lblSummary"))->text().contains(T("不在项目列表中的项目编码：9999")));
        // The rule broken under a Y flag: findings and a mismatch.
        QVERIFY(shownCell(m_sent[0].code, 3).toInt() >= 1);
        QCOMPARE(shownCell(m_sent[0].code, 4), T("不符"));
        QCOMPARE(shownCell(m_sent[2].code, 3), QStringLiteral("0"));
        QCOMPARE(shownCell(m_sent[2].code, 4), QString());
        QVERIFY(shownCell(m_sent[1].code, 5).toInt() >= 1);

        // The same folder again changes nothing.
        QVERIFY(collect({m_uploads}));
        QVERIFY2(lastBox().text.startsWith(T("收集结束：新增 0，替换 0，未变 10，拒收 2。")), qPrintable(lastBox().text));
        QCOMPARE(m_window->status().files, 10);

        // A newer file of a project replaces its declaration; the earlier one
        // stays listed as history.
        const QString later = m_work.filePath(QStringLiteral("later"));
        QDir().mkpath(later);
        Sent revised{m_sent[2].code, centretest::plausibleFigures(77)};
        QFile file(centretest::writeUpload(later, revised.code, m_list[2].name, revised.figures));
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(3600), QFileDevice::FileModificationTime));
        file.close();
        QVERIFY(collect({later}));
        QVERIFY2(lastBox().text.startsWith(T("收集结束：新增 0，替换 1，未变 0，拒收 0。")), qPrintable(lastBox().text));
        m_window->selectProject(revised.code);
        auto *files = m_window->findChild<QTableWidget *>(QStringLiteral("grdFiles"));
        QCOMPARE(files->rowCount(), 2);
        QCOMPARE(files->item(0, 4)->text() + files->item(1, 4)->text(), T("当前历史"));
        m_sent[2] = revised;

        // A folder without upload files says so.
        QDir().mkpath(m_work.filePath(QStringLiteral("empty")));
        QVERIFY(collect({m_work.filePath(QStringLiteral("empty"))}));
        QVERIFY2(lastBox().text.startsWith(T("所选位置没有上报文件")), qPrintable(lastBox().text));
    }

    void searchAndStatusFilterNarrowTheTable()
    {
        auto *search = m_window->findChild<QLineEdit *>(QStringLiteral("edtSearch"));
        auto *show = m_window->findChild<QComboBox *>(QStringLiteral("cmbShow"));
        const QString part = m_list[5].name.mid(2, 3);
        search->insert(part); // typed through an input method: no key events for Chinese
        std::set<QString> expected;
        for (const auto &p : m_list)
            if (p.name.contains(part) || p.code.contains(part))
                expected.insert(p.code);
        const QStringList byName = shownCodes();
        QCOMPARE(std::set<QString>(byName.begin(), byName.end()), expected);

        search->clear();
        QTest::keyClicks(search, m_list[7].code);
        QVERIFY(shownCodes().contains(m_list[7].code));
        for (const QString &code : shownCodes())
            QVERIFY(code.contains(m_list[7].code));

        search->clear();
        show->setCurrentIndex(1); // 未报送
        QCOMPARE(shownCodes().size(), int(m_list.size()) - 10);
        show->setCurrentIndex(0);
        QCOMPARE(shownCodes().size(), int(m_list.size()));

        // Counts sort as numbers, largest first on a second click.
        QHeaderView *header = m_window->projectView()->horizontalHeader();
        const int column = 5; // 异常数值
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(column) + 5, header->height() / 2));
        if (header->sortIndicatorOrder() != Qt::DescendingOrder)
            QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                              QPoint(header->sectionViewportPosition(column) + 5, header->height() / 2));
        int most = 0;
        for (const auto &p : m_window->status().projects)
            most = std::max(most, p.implausible);
        QVERIFY(most >= 10); // two digits: a sort by text would put it below 9
        QCOMPARE(m_window->projectView()->model()->index(0, column).data().toInt(), most);
        m_window->projectView()->sortByColumn(0, Qt::AscendingOrder);
    }

    void theChosenProjectStandsOutInTheChartAndOpensItsForm()
    {
        const Sent &chosen = m_sent[1]; // bed counts fifty times the others'
        m_window->setChartFigure(0, 2);
        QTest::mouseClick(m_window->projectView()->viewport(), Qt::LeftButton, {},
                          m_window->projectView()->visualRect(m_window->projectView()->model()->index(
                                                                  shownCodes().indexOf(chosen.code), 1))
                              .center());
        QCOMPARE(m_window->selectedProject(), chosen.code);

        centregui::IndicatorChart *chart = m_window->chart();
        QCOMPARE(int(chart->bars().size()), 10);
        QCOMPARE(chart->highlightedBar(), 0); // the largest figure
        QCOMPARE(chart->bars()[0].code, chosen.code);
        QCOMPARE(chart->bars()[0].value, chosen.figures[1][0]);
#ifdef PDECLARE_HAVE_CHARTS
        // Its bar alone is drawn in the second set's colour.
        auto series = chart->view()->chart()->series();
        QCOMPARE(series.size(), 1);
        const QList<QBarSet *> sets = static_cast<QStackedBarSeries *>(series[0])->barSets();
        QCOMPARE(sets.size(), 2);
        for (int i = 0; i < 10; ++i) {
            QCOMPARE(sets[1]->at(i), i == 0 ? chart->bars()[0].value : 0.0);
            QCOMPARE(sets[0]->at(i), i == 0 ? 0.0 : chart->bars()[size_t(i)].value);
        }
#endif
        QVERIFY2(chart->noteText().contains(T("%1 %2 第 1 位").arg(chosen.code, m_list[1].name)), qPrintable(chart->noteText()));
        QCOMPARE(chart->titleText(), centre::indicatorTitle(0) + T("（2003年）"));

        // Choosing another project moves the highlight.
        m_window->selectProject(m_sent[4].code);
        QCOMPARE(chart->bars()[size_t(chart->highlightedBar())].code, m_sent[4].code);

        // The outlier's flag is listed with the indicator's caption.
        m_window->selectProject(chosen.code);
        auto *implausible = m_window->findChild<QTableWidget *>(QStringLiteral("grdImplausible"));
        QVERIFY(implausible->rowCount() >= 1);
        QCOMPARE(implausible->item(0, 0)->text(), centre::indicatorTitle(0));
        // Double-clicking the flag shows its indicator and period in the chart.
        m_window->setChartFigure(5, 5);
        emit implausible->cellDoubleClicked(0, 1);
        QCOMPARE(chart->titleText(), centre::indicatorTitle(0) + T("（") + implausible->item(0, 1)->text() + T("）"));

        report::PreviewWindow::clearShownReports();
        QTest::keyClick(m_window->projectView(), Qt::Key_Return);
        QCOMPARE(report::PreviewWindow::shownReports().size(), size_t(1));
        const auto &form = report::PreviewWindow::shownReports().front();
        QCOMPARE(form.pages.size(), size_t(2));
        bool named = false;
        for (const auto &text : form.pages[0].texts)
            named = named || text.cell.text.contains(chosen.code);
        QVERIFY(named);
    }

    void exportsWriteWhatTheyAnnounce()
    {
        ui::MessageBox::clearShown();
        const QString csv = m_work.filePath(QStringLiteral("申报数据.csv"));
        QVERIFY(m_window->exportTable(centre::ExportPart::Declarations, csv));
        const QByteArray bytes = testsupport::fileBytes(csv);
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
        const QStringList lines = QString::fromUtf8(bytes.mid(3)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 1 + 10 * 5);
        QVERIFY(lines[0].startsWith(T("项目编码,项目名称,时期,")));
        QCOMPARE(lastBox().text, T("已导出申报数据（50 行）到：\n") + csv);

        const QString xlsx = m_work.filePath(QStringLiteral("findings.xlsx"));
        QVERIFY(m_window->exportTable(centre::ExportPart::Findings, xlsx));
        const auto read = testsupport::python(
            QStringLiteral("import zipfile\nz = zipfile.ZipFile('%1')\nprint('审核发现' in z.read('xl/workbook.xml').decode())").arg(xlsx));
        QCOMPARE(read.out.trimmed(), QByteArray("True"));

        QVERIFY(!m_window->exportTable(centre::ExportPart::Declarations, m_work.filePath(QStringLiteral("x.txt"))));
        QVERIFY(!QFile::exists(m_work.filePath(QStringLiteral("x.txt"))));
        QVERIFY(lastBox().text.contains(T(".csv 或 .xlsx")));

        const QString pdf = m_work.filePath(QStringLiteral("committee.pdf"));
        QSignalSpy finished(m_window.get(), &CentreWindow::jobFinished);
        QVERIFY(m_window->startCommitteePdf(pdf));
        QVERIFY(finished.wait(120000));
        QCOMPARE(lastBox().text, T("评审委员会报告已保存到：\n") + pdf);
        QVERIFY(testsupport::pdfPageCount(pdf) >= 1 + 2 * 10);
    }

    // Another reviewer's collect, a process of its own on the same SQLite
    // database, shows after F5 and not before.
    void anotherReviewersCollectShowsAfterF5()
    {
        const centre::Project &other = m_list[11];
        QCOMPARE(shownCell(other.code, 2), T("未报送"));
        const int filesBefore = m_window->status().files;
        QTemporaryDir theirs;
        centretest::writeUpload(theirs.path(), other.code, other.name, centretest::plausibleFigures(11));
        const auto r = testsupport::run(testsupport::builtProgramDir() + QStringLiteral("pdeclare-centre-cli"),
                                        {QStringLiteral("collect"), m_work.filePath(QStringLiteral("centre.db")),
                                         theirs.path(), QStringLiteral("--program-dir"), m_programDir->path()});
        QVERIFY2(r.exitCode == 0, r.err.constData());
        QCOMPARE(shownCell(other.code, 2), T("未报送"));

        m_window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        QTest::keyClick(m_window->projectView(), Qt::Key_F5);
        QCOMPARE(shownCell(other.code, 2), T("已报送"));
        QCOMPARE(m_window->status().files, filesBefore + 1);
    }

    // A PostgreSQL server that cannot be reached: the error box names the
    // address without its password, and the open database stays.
    void aPasswordIsNeverShownInAnError()
    {
        ui::MessageBox::clearShown();
        QVERIFY(!m_window->openDatabase(QStringLiteral("postgresql://centre:S3cret@127.0.0.1:1/centre")));
        QCOMPARE(lastBox().caption, T("错误"));
        QVERIFY2(lastBox().text.contains(QStringLiteral("127.0.0.1")), qPrintable(lastBox().text));
        QVERIFY2(!lastBox().text.contains(QStringLiteral("S3cret")), qPrintable(lastBox().text));
        QVERIFY(!m_window->windowTitle().contains(QStringLiteral("S3cret")));
        QCOMPARE(QDir::cleanPath(m_window->databaseName()), QDir::cleanPath(m_work.filePath(QStringLiteral("centre.db"))));
    }

    // The same collect against PostgreSQL, where the worker thread holds a
    // second connection to a server; in a database of its own, so that the
    // centre's other tests on the same server are not disturbed.
    void collectsIntoPostgreSQL()
    {
        const QString shared = qEnvironmentVariable("PDECLARE_TEST_PG");
        if (shared.isEmpty())
            QSKIP("no PostgreSQL server (PDECLARE_TEST_PG is not set; tests/centre/with-postgres starts one)");
        QUrl url(shared);
        {
            QSqlDatabase admin = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("window-admin"));
            admin.setHostName(url.host());
            admin.setPort(url.port(5432));
            admin.setUserName(url.userName());
            admin.setDatabaseName(url.path().mid(1));
            QVERIFY2(admin.open(), qPrintable(admin.lastError().text()));
            QSqlQuery query(admin);
            QVERIFY(query.exec(QStringLiteral("DROP DATABASE IF EXISTS centre_window")));
            QVERIFY2(query.exec(QStringLiteral("CREATE DATABASE centre_window")), qPrintable(query.lastError().text()));
        }
        QSqlDatabase::removeDatabase(QStringLiteral("window-admin"));
        url.setPath(QStringLiteral("/centre_window"));
        url.setPassword(QStringLiteral("secret")); // trust login ignores it; the window must not show it
        QVERIFY(m_window->openDatabase(url.toString()));
        QVERIFY(!m_window->windowTitle().contains(QStringLiteral("secret")));
        QVERIFY(!m_window->findChild<QLabel *>(QStringLiteral("lblDatabase"))->text().contains(QStringLiteral("secret")));
        QVERIFY(collect({m_uploads}));
        QVERIFY2(lastBox().text.startsWith(T("收集结束：新增 10，替换 0，未变 0，拒收 2。")), qPrintable(lastBox().text));
        QCOMPARE(m_window->status().sentCount(), 10);
        QCOMPARE(shownCell(m_sent[0].code, 4), T("不符"));
    }

    void cleanupTestCase()
    {
        m_window.reset();
        m_programDir.reset();
    }
};

// The window program's own ending (see store::startup::finish): a collect's
// worker thread once left this process running after its last test.
int main(int argc, char *argv[])
{
    int result = 0;
    {
        QApplication application(argc, argv);
        application.setAttribute(Qt::AA_Use96Dpi, true);
        QTEST_SET_MAIN_SOURCE_PATH
        CentreWindowTest test;
        result = QTest::qExec(&test, argc, argv);
    }
    return store::startup::finish(result);
}
#include "test_centre_window.moc"
