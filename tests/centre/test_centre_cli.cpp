// pdeclare-cli collect / status / export as a centre's scripts use them:
// a few hundred upload files, some breaking rules, some implausible, some
// bad; what is stored, what the commands say and exit with, and the exported
// files read back by other programs. Each case runs on SQLite and, when a
// server is there, on PostgreSQL.
#include "UploadFiles.h"
#include "store/Bytes.h"
#include "store/Catalogue.h"
#include "store/DbfTable.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QUrl>

#include <gtest/gtest.h>

#include <ostream>

inline void PrintTo(const QString &s, std::ostream *os) { *os << s.toStdString(); }

#include <cmath>
#include <optional>

#include <unistd.h>

using namespace centretest;

namespace {

testsupport::ProcessResult cli(const QStringList &args)
{
    return testsupport::run(testsupport::builtProgramDir() + QStringLiteral("pdeclare-cli"), args, {}, 300000);
}

// What a command said on stderr, without Qt's own start-up notices.
QString said(const testsupport::ProcessResult &r)
{
    QStringList lines = QString::fromUtf8(r.err).split(QLatin1Char('\n'));
    lines.removeIf([](const QString &l) { return l.startsWith(QLatin1String("QStandardPaths:")); });
    return lines.join(QLatin1Char('\n'));
}

QString pgUri() { return qEnvironmentVariable("PDECLARE_TEST_PG"); }

// Empties the PostgreSQL test database: every case starts without a schema.
void dropCentreTables(const QString &uri)
{
    const QUrl url(uri);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("test-drop"));
        db.setHostName(url.host());
        db.setPort(url.port(5432));
        db.setUserName(url.userName());
        db.setDatabaseName(url.path().mid(1));
        ASSERT_TRUE(db.open()) << "cannot reach " << uri.toStdString();
        QSqlQuery q(db);
        for (const char *table : {"current_figures"})
            q.exec(QStringLiteral("DROP VIEW IF EXISTS %1").arg(QLatin1String(table)));
        for (const char *table : {"findings", "figures", "unknown_files", "refusals", "files", "schema_version"})
            q.exec(QStringLiteral("DROP TABLE IF EXISTS %1 CASCADE").arg(QLatin1String(table)));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("test-drop"));
}

QJsonObject statusJson(const QString &db, const QString &programDir)
{
    const auto r = cli({QStringLiteral("status"), db, QStringLiteral("--json"), QStringLiteral("--program-dir"), programDir});
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    return QJsonDocument::fromJson(r.out).object();
}

QJsonObject projectIn(const QJsonObject &status, const QString &code)
{
    for (const QJsonValue &v : status.value(QStringLiteral("projects")).toArray())
        if (v.toObject().value(QStringLiteral("code")).toString() == code)
            return v.toObject();
    return {};
}

class CentreCli : public ::testing::TestWithParam<const char *> {
protected:
    void SetUp() override
    {
        if (QLatin1String(GetParam()) == QLatin1String("postgresql")) {
            if (pgUri().isEmpty())
                GTEST_SKIP() << "no PostgreSQL server for the tests (run them through tests/centre/with-postgres)";
            dropCentreTables(pgUri());
            db = pgUri();
        } else {
            db = work.filePath(QStringLiteral("centre.db"));
        }
    }
    QStringList withDir(QStringList args) const { return args << QStringLiteral("--program-dir") << dir.path(); }

    testsupport::TempProgramDir dir;
    QTemporaryDir workDir;
    QDir work{workDir.path()};
    QString db;
};

} // namespace

// 250 projects of 300 send a file; ten break a rule with the hospital's flag
// Y, five with N; one has implausible papers in 2004; one sends an older and
// a newer file; one names its file in lower case; three files are bad.
TEST_P(CentreCli, CollectsHundredsOfFilesAndReportsEveryKind)
{
    writeProjectList(dir.path(), 300);
    QDir uploads(work.filePath(QStringLiteral("uploads")));
    for (const char *sub : {"a", "b/deep", "new", "old"})
        uploads.mkpath(QLatin1String(sub));
    const int syl = indicator("sb_syl"), papers = indicator("fblws");
    for (int p = 0; p < 250; ++p) {
        Figures f = plausibleFigures(p);
        if (p < 15)
            f[1][std::size_t(syl)] = 120; // 2003: utilisation above 100 %
        if (p == 20)
            f[2][std::size_t(papers)] *= 30;
        const QString folder = uploads.filePath(p % 2 ? QStringLiteral("a") : QStringLiteral("b/deep"));
        writeUpload(p == 30 ? uploads.filePath(QStringLiteral("old")) : folder, code(p), projectName(p), f,
                    p >= 10 && p < 15 ? QStringLiteral("N") : QStringLiteral("Y"));
    }
    // Project 30's newer file: different figures, a later time.
    Figures newer = plausibleFigures(30);
    newer[0][0] = 777;
    const QString newerPath = writeUpload(uploads.filePath(QStringLiteral("new")), code(30), projectName(30), newer);
    QFile(newerPath).setFileTime(QDateTime::currentDateTimeUtc().addSecs(3600), QFileDevice::FileModificationTime);
    writeUpload(uploads.filePath(QStringLiteral("a")), code(262), projectName(262), plausibleFigures(262),
                QStringLiteral("Y"), QStringLiteral("5262sjsb.DBF"));
    // Bad files: cut short, one column missing, a project not in the list.
    const QByteArray good = testsupport::fileBytes(writeUpload(work.path(), code(260), projectName(260), plausibleFigures(260)));
    QFile cut(uploads.filePath(QStringLiteral("a/5260SJSB.dbf")));
    ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
    cut.write(good.left(good.size() / 2));
    cut.close();
    {
        auto fields = store::catalogue::declarationFields();
        fields.pop_back();
        std::vector<std::vector<QVariant>> rows;
        for (const auto &period : store::catalogue::periods())
        {
            rows.push_back({code(261) + QStringLiteral("  ") + projectName(261), period.code, QStringLiteral("Y")});
            rows.back().resize(fields.size(), 1.0);
        }
        store::DbfTable::create(uploads.filePath(QStringLiteral("b/5261SJSB.dbf")), fields, rows);
    }
    // A name that is not GBK: a lead byte followed by a blank.
    QByteArray notGbk = testsupport::fileBytes(writeUpload(work.path(), code(263), projectName(263), plausibleFigures(263)));
    const int headerLength = store::bytes::le16(notGbk.constData() + 8);
    notGbk[headerLength + 8] = char(0x81);
    notGbk[headerLength + 9] = ' ';
    QFile badText(uploads.filePath(QStringLiteral("a/5263SJSB.dbf")));
    ASSERT_TRUE(badText.open(QIODevice::WriteOnly));
    badText.write(notGbk);
    badText.close();
    writeUpload(uploads.filePath(QStringLiteral("b")), QStringLiteral("9999"), QStringLiteral("外省医院（骨科）"),
                plausibleFigures(400));
    QFile::copy(testsupport::sourceDir() + QStringLiteral("/data/README.md"), uploads.filePath(QStringLiteral("a/notes.dbf")));

    const auto first = cli(withDir({QStringLiteral("collect"), db, uploads.path()}));
    EXPECT_EQ(first.exitCode, 1) << first.err.constData();
    EXPECT_EQ(QString::fromUtf8(first.out), QStringLiteral("新增 251，替换 0，未变 0，拒收 4，历史 1\n"));
    const QString err = QString::fromUtf8(first.err);
    EXPECT_TRUE(err.contains(QStringLiteral("拒收 ") + uploads.filePath(QStringLiteral("a/5260SJSB.dbf")) + QStringLiteral("：不是可读的 DBF 表")))
        << err.toStdString();
    EXPECT_TRUE(err.contains(uploads.filePath(QStringLiteral("b/5261SJSB.dbf"))
                             + QStringLiteral("：表结构与申报表模板不符：有 61 列，模板为 62 列")))
        << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("9999SJSB.dbf：项目编码“9999”不在项目列表中"))) << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("5263SJSB.dbf：第 1 行的 yydm 列不是有效的 GBK 文字"))) << err.toStdString();

    const QJsonObject status = statusJson(db, dir.path());
    EXPECT_EQ(status.value(QStringLiteral("files")).toInt(), 252);
    EXPECT_EQ(status.value(QStringLiteral("unknown")).toArray(), QJsonArray({QStringLiteral("9999")}));
    const QJsonArray projects = status.value(QStringLiteral("projects")).toArray();
    ASSERT_EQ(projects.size(), 300);
    int sent = 0;
    for (const QJsonValue &v : projects)
        sent += v.toObject().value(QStringLiteral("sent")).toBool();
    EXPECT_EQ(sent, 251);
    // Nothing of a bad file is stored.
    EXPECT_FALSE(projectIn(status, code(260)).value(QStringLiteral("sent")).toBool());
    EXPECT_FALSE(projectIn(status, code(261)).value(QStringLiteral("sent")).toBool());
    EXPECT_FALSE(projectIn(status, code(263)).value(QStringLiteral("sent")).toBool());
    EXPECT_TRUE(projectIn(status, code(262)).value(QStringLiteral("sent")).toBool());
    EXPECT_EQ(projectIn(status, code(0)),
              QJsonObject({{"code", code(0)}, {"name", projectName(0)}, {"sent", true}, {"findings", 1}, {"mismatch", true},
                           {"implausible", projectIn(status, code(0)).value(QStringLiteral("implausible"))}, {"refused", 0},
                           {"blanks", 0}, {"empty", false}}));
    EXPECT_EQ(projectIn(status, code(12)).value(QStringLiteral("findings")).toInt(), 1);
    EXPECT_FALSE(projectIn(status, code(12)).value(QStringLiteral("mismatch")).toBool());
    // 2004's papers: one flag on the one wrong figure (far from the project's
    // other periods and from the other projects), none on its neighbours.
    EXPECT_EQ(projectIn(status, code(20)).value(QStringLiteral("implausible")).toInt(), 1);
    for (int p : {30, 40, 249})
        EXPECT_EQ(projectIn(status, code(p)),
                  QJsonObject({{"code", code(p)}, {"name", projectName(p)}, {"sent", true}, {"findings", 0},
                               {"mismatch", false}, {"implausible", 0}, {"refused", 0}, {"blanks", 0}, {"empty", false}}));

    // Collecting again changes nothing.
    const auto again = cli(withDir({QStringLiteral("collect"), db, uploads.path()}));
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_EQ(QString::fromUtf8(again.out), QStringLiteral("新增 0，替换 0，未变 252，拒收 4\n"));
    EXPECT_EQ(statusJson(db, dir.path()), status);

    // The declarations as CSV, read by Python's csv module.
    const QString csv = work.filePath(QStringLiteral("declarations.csv"));
    const auto exported = cli(withDir({QStringLiteral("export"), db, QStringLiteral("--csv"), csv}));
    ASSERT_EQ(exported.exitCode, 0) << exported.err.constData();
    EXPECT_TRUE(testsupport::fileBytes(csv).startsWith("\xEF\xBB\xBF项目编码,项目名称,时期,1.床位数(1)医院床位数,"));
    const auto py = testsupport::python(QStringLiteral(
        "import csv\n"
        "rows = list(csv.reader(open(%1, encoding='utf-8-sig', newline='')))\n"
        "print(len(rows), len(rows[0]))\n"
        "print(rows[0][3 + %2])\n"
        "for r in rows:\n"
        "    if r[0] in ('5020', '5030') and r[2] in ('2002年', '2004年'):\n"
        "        print(r[0], r[1], r[2], r[3], r[3 + %2])\n")
                                            .arg(QLatin1Char('\'') + csv + QLatin1Char('\''))
                                            .arg(papers));
    ASSERT_EQ(py.exitCode, 0) << py.err.constData();
    const auto fmt = [](double v) { return QString::number(v, 'g', 15); };
    const Figures f20 = plausibleFigures(20);
    EXPECT_EQ(QString::fromUtf8(py.out),
              QStringLiteral("1256 63\n24.发表论文数\n")
                  + QStringLiteral("5020 %1 2002年 %2 %3\n").arg(projectName(20), fmt(f20[0][0]), fmt(f20[0][std::size_t(papers)]))
                  + QStringLiteral("5020 %1 2004年 %2 %3\n")
                        .arg(projectName(20), fmt(f20[2][0]), fmt(std::round(f20[2][std::size_t(papers)] * 30 * 100) / 100))
                  + QStringLiteral("5030 %1 2002年 777 %2\n").arg(projectName(30), fmt(newer[0][std::size_t(papers)]))
                  + QStringLiteral("5030 %1 2004年 %2 %3\n").arg(projectName(30), fmt(newer[2][0]), fmt(newer[2][std::size_t(papers)])));

    // The implausible figures as XLSX, read with zipfile and the XML parser.
    const QString xlsx = work.filePath(QStringLiteral("implausible.xlsx"));
    const auto xl = cli(withDir({QStringLiteral("export"), db, QStringLiteral("--xlsx"), xlsx, QStringLiteral("--part"),
                                 QStringLiteral("implausible")}));
    ASSERT_EQ(xl.exitCode, 0) << xl.err.constData();
    const auto sheet = testsupport::python(QStringLiteral(
        "import zipfile, xml.etree.ElementTree as ET\n"
        "ns = {'m': 'http://schemas.openxmlformats.org/spreadsheetml/2006/main'}\n"
        "z = zipfile.ZipFile(%1)\n"
        "shared = [''.join(t.text or '' for t in si.iter('{%2}t')) for si in ET.fromstring(z.read('xl/sharedStrings.xml')).findall('m:si', ns)]\n"
        "book = ET.fromstring(z.read('xl/workbook.xml'))\n"
        "print(book.find('m:sheets/m:sheet', ns).get('name'))\n"
        "for row in ET.fromstring(z.read('xl/worksheets/sheet1.xml')).iter('{%2}row'):\n"
        "    cells = []\n"
        "    for c in row.findall('m:c', ns):\n"
        "        v = c.find('m:v', ns).text\n"
        "        cells.append(shared[int(v)] if c.get('t') == 's' else v)\n"
        "    if cells[0] in ('项目编码', '5020'):\n"
        "        print('|'.join(cells))\n")
                                               .arg(QLatin1Char('\'') + xlsx + QLatin1Char('\''),
                                                    QStringLiteral("http://schemas.openxmlformats.org/spreadsheetml/2006/main")));
    ASSERT_EQ(sheet.exitCode, 0) << sheet.err.constData();
    const QStringList lines = QString::fromUtf8(sheet.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3) << sheet.out.constData();
    EXPECT_EQ(lines[0], QStringLiteral("异常数值"));
    EXPECT_EQ(lines[1], QStringLiteral("项目编码|项目名称|指标|字段|时期|数值|说明"));
    const QString value = fmt(std::round(f20[2][std::size_t(papers)] * 30 * 100) / 100);
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("5020|%1|24.发表论文数|fblws|2004年|%2|本项目其他时期中位数 ").arg(projectName(20), value)))
        << lines[2].toStdString();
}

// A project sends a corrected file: it becomes current, the first is kept
// as history; the first sent once more is unchanged and stays history.
TEST_P(CentreCli, ReplacementKeepsHistoryAndFindingsFollowTheCurrentFile)
{
    writeProjectList(dir.path(), 6);
    Figures wrong = plausibleFigures(1);
    wrong[4][std::size_t(indicator("bcsyl"))] = 180; // 2006上半年: bed use above 150 %
    const QString firstPath = writeUpload(work.filePath(QStringLiteral("")), code(1), projectName(1), wrong);
    QFile(firstPath).setFileTime(QDateTime::currentDateTimeUtc().addDays(-2), QFileDevice::FileModificationTime);
    auto r = cli(withDir({QStringLiteral("collect"), db, firstPath}));
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    EXPECT_EQ(projectIn(statusJson(db, dir.path()), code(1)).value(QStringLiteral("findings")).toInt(), 1);

    const QString findingsCsv = work.filePath(QStringLiteral("findings.csv"));
    r = cli(withDir({QStringLiteral("export"), db, QStringLiteral("--csv"), findingsCsv, QStringLiteral("--part"),
                     QStringLiteral("findings")}));
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    EXPECT_EQ(testsupport::fileBytes(findingsCsv),
              "\xEF\xBB\xBF" + (QStringLiteral("项目编码,项目名称,时期,审核发现,医院标记,标记不符\r\n")
                                + QStringLiteral("5001,%1,2006上半年,病床使用率超过150%，请核对病床使用率,Y,是\r\n").arg(projectName(1)))
                                   .toUtf8());

    QDir(work.path()).mkdir(QStringLiteral("later"));
    const QString secondPath = writeUpload(work.filePath(QStringLiteral("later")), code(1), projectName(1), plausibleFigures(1));
    r = cli(withDir({QStringLiteral("collect"), db, secondPath, firstPath}));
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    EXPECT_EQ(QString::fromUtf8(r.out), QStringLiteral("新增 0，替换 1，未变 1，拒收 0\n"));
    // The JSON exactly, keys in their documented order.
    QString expected = QStringLiteral("{\"files\": 2, \"projects\": [");
    for (int p = 0; p < 6; ++p)
        expected += QStringLiteral("%1{\"code\": \"%2\", \"name\": \"%3\", \"sent\": %4, \"findings\": 0, "
                                   "\"mismatch\": false, \"implausible\": 0, \"refused\": 0, \"blanks\": 0, \"empty\": false}")
                        .arg(p ? QStringLiteral(", ") : QString(), code(p), projectName(p),
                             p == 1 ? QStringLiteral("true") : QStringLiteral("false"));
    expected += QStringLiteral("], \"unknown\": [], \"refusals\": []}\n");
    r = cli(withDir({QStringLiteral("status"), db, QStringLiteral("--json")}));
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(QString::fromUtf8(r.out), expected);
    // The same as a table for a reader: one line a project, then the totals.
    r = cli(withDir({QStringLiteral("status"), db}));
    const QStringList table = QString::fromUtf8(r.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(table.size(), 8) << r.out.constData();
    EXPECT_EQ(table[2].simplified(), QStringLiteral("5001 %1 已报 0 0 0").arg(projectName(1)));
    EXPECT_EQ(table[3].simplified(), QStringLiteral("5002 %1 未报 - - -").arg(projectName(2)));
    EXPECT_EQ(table[7], QStringLiteral("共 6 个项目：已报 1，未报 5，拒收 0，空表 0，有审核发现 0，标记不符 0，有异常数值 0；已收文件 2 个"));
    r = cli(withDir({QStringLiteral("export"), db, QStringLiteral("--csv"), findingsCsv, QStringLiteral("--part"),
                     QStringLiteral("findings")}));
    EXPECT_EQ(testsupport::fileBytes(findingsCsv),
              "\xEF\xBB\xBF" + QStringLiteral("项目编码,项目名称,时期,审核发现,医院标记,标记不符\r\n").toUtf8());
}

// Two reviewers collect the same 400 files at once, each from a folder of
// their own, in opposite orders: every file is stored once, each project has one current
// declaration, and what the two report adds up.
TEST_P(CentreCli, TwoReviewersCollectingTheSameFilesAtOnceStoreEachOnce)
{
    constexpr int kProjects = 400;
    writeProjectList(dir.path(), kProjects);
    const QString first = work.filePath(QStringLiteral("first")), second = work.filePath(QStringLiteral("second"));
    QDir().mkpath(first);
    QDir().mkpath(second);
    for (int p = 0; p < kProjects; ++p) {
        const QString path = writeUpload(first, code(p), projectName(p), plausibleFigures(p));
        // Collect takes files in path order: the second reviewer's folders
        // put them the other way round, so the two meet half-way.
        const QString reversed = QStringLiteral("%1/%2").arg(second).arg(kProjects - p, 4, 10, QLatin1Char('0'));
        QDir().mkpath(reversed);
        ASSERT_TRUE(QFile::copy(path, QDir(reversed).filePath(QFileInfo(path).fileName())));
    }
    // The schema exists before the two start: both creating it at once is
    // not what this case is about.
    QDir().mkpath(work.filePath(QStringLiteral("empty")));
    ASSERT_EQ(cli(withDir({QStringLiteral("collect"), db, work.filePath(QStringLiteral("empty"))})).exitCode, 0);

    QProcess a, b;
    for (auto [process, folder] : {std::pair{&a, first}, std::pair{&b, second}})
        process->start(testsupport::builtProgramDir() + QStringLiteral("pdeclare-cli"),
                       withDir({QStringLiteral("collect"), db, folder}));
    int added = 0, unchanged = 0;
    static const QRegularExpression summary(QStringLiteral("^新增 (\\d+)，替换 0，未变 (\\d+)，拒收 0\n$"));
    for (QProcess *process : {&a, &b}) {
        ASSERT_TRUE(process->waitForFinished(120000));
        EXPECT_EQ(process->exitCode(), 0) << process->readAllStandardError().constData();
        const auto m = summary.match(QString::fromUtf8(process->readAllStandardOutput()));
        ASSERT_TRUE(m.hasMatch());
        added += m.captured(1).toInt();
        unchanged += m.captured(2).toInt();
    }
    EXPECT_EQ(added, kProjects);
    EXPECT_EQ(unchanged, kProjects);
    const QJsonObject status = statusJson(db, dir.path());
    EXPECT_EQ(status.value(QStringLiteral("files")).toInt(), kProjects);
    int sent = 0;
    for (const QJsonValue &v : status.value(QStringLiteral("projects")).toArray())
        sent += v.toObject().value(QStringLiteral("sent")).toBool();
    EXPECT_EQ(sent, kProjects);
}

INSTANTIATE_TEST_SUITE_P(Databases, CentreCli, ::testing::Values("sqlite", "postgresql"));

// The committee's PDF: the summary page, then each project that sent a file
// as the two-page form with its findings and implausible figures below.
TEST_P(CentreCli, CommitteePdfHoldsSummaryAndEachProjectsFormWithItsFindings)
{
    writeProjectList(dir.path(), 5);
    Figures broken = plausibleFigures(0);
    broken[1][std::size_t(indicator("sb_syl"))] = 120;
    writeUpload(work.path(), code(0), projectName(0), broken);
    Figures jump = plausibleFigures(2);
    jump[2][std::size_t(indicator("fblws"))] = 900;
    writeUpload(work.path(), code(2), projectName(2), jump, QStringLiteral("N"));
    ASSERT_EQ(cli(withDir({QStringLiteral("collect"), db, work.path()})).exitCode, 0);
    // A mistyped path is refused by name; the rest goes on.
    const QString typo = work.filePath(QStringLiteral("5009SJSB.dbf"));
    const auto missing = cli(withDir({QStringLiteral("collect"), db, typo, work.path()}));
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(QString::fromUtf8(missing.out), QStringLiteral("新增 0，替换 0，未变 2，拒收 1\n"));
    EXPECT_TRUE(QString::fromUtf8(missing.err).contains(QStringLiteral("拒收 %1：文件不存在\n").arg(typo)));

    const QString pdf = work.filePath(QStringLiteral("committee.pdf"));
    const auto r = cli(withDir({QStringLiteral("export"), db, QStringLiteral("--pdf"), pdf}));
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    EXPECT_EQ(testsupport::pdfPageCount(pdf), 5);
    const auto page = [&](int n) {
        return QString::fromUtf8(testsupport::run(QStringLiteral("pdftotext"),
                                                  {QStringLiteral("-f"), QString::number(n), QStringLiteral("-l"),
                                                   QString::number(n), QStringLiteral("-layout"), pdf, QStringLiteral("-")})
                                     .out);
    };
    const QStringList summary = page(1).split(QLatin1Char('\n'));
    const auto line = [](const QStringList &lines, const QString &start) {
        for (const QString &l : lines)
            if (l.simplified().startsWith(start))
                return l.simplified();
        return QString();
    };
    EXPECT_EQ(line(summary, QStringLiteral("重点专科")), QStringLiteral("重点专科（专病）项目申报数据汇总"));
    EXPECT_EQ(line(summary, QStringLiteral("已上报")), QStringLiteral("已上报 2"));
    EXPECT_EQ(line(summary, QStringLiteral("未上报 ")), QStringLiteral("未上报 3"));
    EXPECT_EQ(line(summary, QStringLiteral("医院标记")), QStringLiteral("医院标记与审核结果不符的项目 1"));
    EXPECT_EQ(line(summary, QStringLiteral("5001")), QStringLiteral("5001 5003 5004"));
    // Page 2 is the first project's form, page 3 its second sheet.
    const QStringList first = page(2).split(QLatin1Char('\n'));
    EXPECT_EQ(line(first, QStringLiteral("项目名称")), QStringLiteral("项目名称： ") + code(0) + QStringLiteral(" ") + projectName(0));
    const QStringList second = page(3).split(QLatin1Char('\n'));
    EXPECT_EQ(line(second, QStringLiteral("审核发现")), QStringLiteral("审核发现（1 条）：医院标记为 Y，与中心审核结果不符"));
    EXPECT_EQ(line(second, QStringLiteral("2003年 设备")), QStringLiteral("2003年 设备使用率不能大于100%，请核对“(3)使用率%”"));
    EXPECT_EQ(line(second, QStringLiteral("异常数值")), QStringLiteral("异常数值（0 处）"));
    const QStringList third = page(5).split(QLatin1Char('\n'));
    EXPECT_EQ(line(third, QStringLiteral("审核发现")), QStringLiteral("审核发现（0 条）"));
    EXPECT_EQ(line(third, QStringLiteral("异常数值")), QStringLiteral("异常数值（1 处）：表中标 * 的数值"));
    // Every page numbered, every form page headed with its project, the
    // contents on the summary page, the implausible figure starred in the form.
    for (int n = 1; n <= 5; ++n)
        EXPECT_TRUE(page(n).remove(QLatin1Char(' ')).contains(QStringLiteral("第%1页共5页").arg(n))) << page(n).toStdString();
    for (int n : {2, 3})
        EXPECT_FALSE(line(page(n).split(QLatin1Char('\n')), QStringLiteral("%1 %2").arg(code(0), projectName(0))).isEmpty()) << n;
    EXPECT_EQ(line(summary, QStringLiteral("%1 %2 ……").arg(code(2), projectName(2))),
              QStringLiteral("%1 %2 …… 第 4 页").arg(code(2), projectName(2)));
    EXPECT_TRUE((page(4) + page(5)).contains(QStringLiteral("900*")));
    // The project's other periods, 2003 and 2005 (the two middle ones, the
    // nearer to 900 is the reference).
    const double before = jump[1][std::size_t(indicator("fblws"))], after = jump[3][std::size_t(indicator("fblws"))];
    const double nearer = std::max(before, after);
    const auto fmt = [](double v) { return QString::number(v, 'g', 15); };
    EXPECT_EQ(line(third, QStringLiteral("24.发表论文数 2004年")),
              QStringLiteral("24.发表论文数 2004年 900：本项目其他时期中位数 %1，相差 %2 倍（界限 5 倍）")
                  .arg(fmt(nearer), fmt(std::round(900 / nearer * 10) / 10)));
    EXPECT_EQ(line(third, QStringLiteral("24.发表论文数 2005年")), QString());
}

// What a script at the centre sees when nothing can be done: exit code 2,
// a message saying what to do, and no database left behind.
TEST(CentreCliFailures, NothingDoneExitsTwoWithAMessageAndCreatesNothing)
{
    testsupport::TempProgramDir dir;
    QTemporaryDir work;
    const QString db = work.filePath(QStringLiteral("centre.db"));
    writeUpload(work.path(), code(0), projectName(0), plausibleFigures(0));

    QTemporaryDir empty;
    auto r = cli({QStringLiteral("collect"), db, work.path(), QStringLiteral("--program-dir"), empty.path()});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(said(r).startsWith(QStringLiteral("无法读取程序目录的参考表："))) << r.err.constData();

    r = cli({QStringLiteral("status"), db, QStringLiteral("--program-dir"), dir.path()});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(said(r), QStringLiteral("数据库文件“%1”不存在：请先用 collect 收集上报文件。\n").arg(db));

    r = cli({QStringLiteral("collect"), QStringLiteral("mysql://centre@localhost/db"), work.path(),
             QStringLiteral("--program-dir"), dir.path()});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(said(r).startsWith(QStringLiteral("不支持数据库地址"))) << r.err.constData();

    // A server that cannot be reached is named without the password its
    // address carried, by collect and by status alike.
    for (const char *command : {"collect", "status"}) {
        QStringList args{QLatin1String(command), QStringLiteral("postgresql://centre:S3cret@127.0.0.1:1/centre")};
        if (qstrcmp(command, "collect") == 0)
            args << work.path();
        r = cli(args << QStringLiteral("--program-dir") << dir.path());
        EXPECT_EQ(r.exitCode, 2) << command;
        EXPECT_TRUE(said(r).contains(QStringLiteral("127.0.0.1"))) << r.err.constData();
        EXPECT_FALSE(r.err.contains("S3cret") || r.out.contains("S3cret")) << r.err.constData();
    }

    // Somebody else's SQLite database is not touched.
    const QString other = work.filePath(QStringLiteral("other.sqlite"));
    ASSERT_EQ(testsupport::run(QStringLiteral("/usr/bin/python3"),
                               {QStringLiteral("-c"), QStringLiteral("import sqlite3; c = sqlite3.connect('%1'); "
                                                                    "c.execute('create table t (x)'); c.commit()").arg(other)})
                  .exitCode,
              0);
    const QByteArray before = testsupport::fileBytes(other);
    r = cli({QStringLiteral("collect"), other, work.path(), QStringLiteral("--program-dir"), dir.path()});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(said(r), QStringLiteral("“%1”是其他程序的数据库，不是监测中心的数据库：请换一个文件名。\n").arg(other));
    EXPECT_EQ(testsupport::fileBytes(other), before);
    QFile::remove(other);

    r = cli({QStringLiteral("export"), db, QStringLiteral("--csv"), work.filePath(QStringLiteral("a.csv")),
             QStringLiteral("--xlsx"), work.filePath(QStringLiteral("a.xlsx"))});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(said(r).startsWith(QStringLiteral("用法：pdeclare-cli export"))) << r.err.constData();

    EXPECT_EQ(QDir(work.path()).entryList(QDir::Files), QStringList{code(0) + QStringLiteral("SJSB.dbf")});
}

// An export never replaces a database: not the open one by any spelling of
// its path (a symbolic link, "..", a hard link), not its -wal/-shm/-journal
// files, not another SQLite file. Each is refused with exit 2 and the
// database still answers afterwards, byte for byte as before.
TEST(CentreCliFailures, ExportOntoTheDatabaseIsRefusedHoweverThePathIsSpelled)
{
    testsupport::TempProgramDir dir;
    QTemporaryDir work;
    const QString db = work.filePath(QStringLiteral("centre.db"));
    writeProjectList(dir.path(), 1);
    writeUpload(work.path(), code(0), projectName(0), plausibleFigures(0));
    ASSERT_EQ(cli({QStringLiteral("collect"), db, work.path(), QStringLiteral("--program-dir"), dir.path()}).exitCode, 0);
    const QByteArray before = testsupport::fileBytes(db);

    QDir(work.path()).mkdir(QStringLiteral("sub"));
    ASSERT_TRUE(QFile::link(db, work.filePath(QStringLiteral("link.csv"))));
    ASSERT_EQ(::link(QFile::encodeName(db).constData(), QFile::encodeName(work.filePath(QStringLiteral("hard.csv"))).constData()), 0);
    const QString other = work.filePath(QStringLiteral("other.sqlite"));
    ASSERT_EQ(testsupport::python(QStringLiteral("import sqlite3; c = sqlite3.connect('%1'); c.execute('create table t (x)'); c.commit()")
                                      .arg(other))
                  .exitCode,
              0);
    const QByteArray otherBefore = testsupport::fileBytes(other);

    const QStringList targets{db, work.filePath(QStringLiteral("sub/../centre.db")), work.filePath(QStringLiteral("link.csv")),
                              work.filePath(QStringLiteral("hard.csv")), db + QStringLiteral("-wal"),
                              db + QStringLiteral("-journal"), other};
    for (const QString &target : targets)
        for (const char *kind : {"--csv", "--xlsx", "--pdf"}) {
            const auto r = cli({QStringLiteral("export"), db, QLatin1String(kind), target, QStringLiteral("--program-dir"), dir.path()});
            EXPECT_EQ(r.exitCode, 2) << kind << ' ' << target.toStdString();
            EXPECT_TRUE(said(r).startsWith(QStringLiteral("不能导出到“%1”：").arg(target))) << r.err.constData();
        }
    EXPECT_EQ(testsupport::fileBytes(db), before);
    EXPECT_EQ(testsupport::fileBytes(other), otherBefore);
    EXPECT_FALSE(QFileInfo::exists(db + QStringLiteral("-journal")));
    EXPECT_EQ(statusJson(db, dir.path()).value(QStringLiteral("files")).toInt(), 1);
    // A plain new file beside it is written as always.
    EXPECT_EQ(cli({QStringLiteral("export"), db, QStringLiteral("--csv"), work.filePath(QStringLiteral("sub/ok.csv")),
                   QStringLiteral("--program-dir"), dir.path()})
                  .exitCode,
              0);
}

// A collect that has returned has its files in the database file itself,
// even while another reviewer (here a plain connection that has read the
// database) holds it open: the database file copied alone, without SQLite's
// log beside it, holds every file. Without a checkpoint of collect's own
// they stayed in the log, which is synced only by a checkpoint.
TEST(CentreCliFailures, CollectedFilesAreInTheDatabaseFileWhileAnotherReviewerHasItOpen)
{
    testsupport::TempProgramDir dir;
    QTemporaryDir work;
    const QString db = work.filePath(QStringLiteral("centre.db"));
    writeProjectList(dir.path(), 40);
    const QString first = work.filePath(QStringLiteral("first")), second = work.filePath(QStringLiteral("second"));
    QDir().mkpath(first);
    QDir().mkpath(second);
    for (int p = 0; p < 40; ++p)
        writeUpload(p < 5 ? first : second, code(p), projectName(p), plausibleFigures(p));
    ASSERT_EQ(cli({QStringLiteral("collect"), db, first, QStringLiteral("--program-dir"), dir.path()}).exitCode, 0);

    const auto count = [](const QString &file, const QString &name) {
        QSqlDatabase c = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        c.setDatabaseName(file);
        QSqlQuery q(c);
        const int n = c.open() && q.exec(QStringLiteral("SELECT count(*) FROM files")) && q.next() ? q.value(0).toInt() : -1;
        return std::make_pair(c, n);
    };
    {
        auto [reviewer, before] = count(db, QStringLiteral("reviewer"));
        ASSERT_EQ(before, 5);
        const auto r = cli({QStringLiteral("collect"), db, second, QStringLiteral("--program-dir"), dir.path()});
        ASSERT_EQ(r.exitCode, 0) << r.err.constData();
        const QString copy = work.filePath(QStringLiteral("copy.db"));
        ASSERT_TRUE(QFile::copy(db, copy));
        EXPECT_EQ(count(copy, QStringLiteral("copy")).second, 40);
        reviewer.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("reviewer"));
    QSqlDatabase::removeDatabase(QStringLiteral("copy"));
}

// The database is blamed for what really failed, and what was stored is
// told. A name SQLite would read as a URI ("file:…?mode=memory" kept
// nothing) is refused; a disk that fills half-way (here a file size limit)
// ends with the summary of the files kept, exit 1 and "磁盘已满", and the
// next collect takes the rest; a database this user cannot write is read by
// status and export, and collect says it is read-only.
TEST(CentreCliFailures, TheDatabaseIsBlamedForWhatFailedAndWhatWasStoredIsTold)
{
    testsupport::TempProgramDir dir;
    QTemporaryDir work;
    writeProjectList(dir.path(), 300);
    const QString uploads = work.filePath(QStringLiteral("uploads"));
    QDir().mkpath(uploads);
    for (int p = 0; p < 300; ++p)
        writeUpload(uploads, code(p), projectName(p), plausibleFigures(p));

    auto r = cli({QStringLiteral("collect"), QStringLiteral("file:%1?mode=memory").arg(work.filePath(QStringLiteral("m.db"))),
                  uploads, QStringLiteral("--program-dir"), dir.path()});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(said(r).contains(QStringLiteral("不是数据库文件的路径"))) << r.err.constData();
    EXPECT_TRUE(r.out.isEmpty());

    // A small disk of its own (as root, a tmpfs); otherwise a file size
    // limit, which SQLite reports as an I/O error rather than a full disk.
    const bool root = ::geteuid() == 0;
    const QString disk = work.filePath(QStringLiteral("disk"));
    QDir().mkpath(disk);
    const bool mounted = root && testsupport::run(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"),
                                                                           QStringLiteral("-o"), QStringLiteral("size=700k,mode=755"),
                                                                           QStringLiteral("tmpfs"), disk}).exitCode == 0;
    const auto unmount = qScopeGuard([&] {
        if (mounted)
            testsupport::run(QStringLiteral("umount"), {disk});
    });
    const QString db = QDir(disk).filePath(QStringLiteral("centre.db"));
    const QString program = testsupport::builtProgramDir() + QStringLiteral("pdeclare-cli");
    r = testsupport::run(QStringLiteral("/bin/bash"),
                         {QStringLiteral("-c"), mounted ? QStringLiteral("exec \"$@\"") : QStringLiteral("trap '' XFSZ; ulimit -f 600; exec \"$@\""),
                          QStringLiteral("bash"), program, QStringLiteral("collect"), db, uploads, QStringLiteral("--program-dir"), dir.path()},
                         {}, 300000);
    EXPECT_EQ(r.exitCode, 1) << r.err.constData();
    static const QRegularExpression summary(QStringLiteral("^新增 (\\d+)，替换 0，未变 0，拒收 0\n$"));
    const auto m = summary.match(QString::fromUtf8(r.out));
    ASSERT_TRUE(m.hasMatch()) << r.out.constData();
    const int kept = m.captured(1).toInt();
    EXPECT_GT(kept, 0);
    EXPECT_LT(kept, 300);
    EXPECT_TRUE(said(r).startsWith(QStringLiteral("收集中断：数据库“%1”出错：%2").arg(db, mounted ? QStringLiteral("磁盘已满") : QStringLiteral("读写磁盘出错"))))
        << r.err.constData();
    if (mounted)
        testsupport::run(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("remount,size=64m"), disk});
    r = cli({QStringLiteral("collect"), db, uploads, QStringLiteral("--program-dir"), dir.path()});
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    EXPECT_EQ(QString::fromUtf8(r.out), QStringLiteral("新增 %1，替换 0，未变 %2，拒收 0\n").arg(300 - kept).arg(kept));

    // Another user's database in a folder only its owner may write: read as
    // the unprivileged user (as root, through runuser).
    for (const QString &folder : {work.path(), disk})
        ASSERT_TRUE(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                                      | QFileDevice::ReadOther | QFileDevice::ExeOther));
    QFile::setPermissions(db, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
    QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                          | QFileDevice::ReadOther | QFileDevice::ExeOther);
    const auto asOther = [&](QStringList args) {
        args << QStringLiteral("--program-dir") << dir.path();
        if (!root)
            return cli(args);
        return testsupport::run(QStringLiteral("runuser"), QStringList{QStringLiteral("-u"), QStringLiteral("nobody"),
                                                                       QStringLiteral("--"), program} + args, {}, 300000);
    };
    if (!root)
        QFile::setPermissions(disk, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    QTemporaryDir out;
    QFile::setPermissions(out.path(), QFileDevice::Permissions(0x7777));
    r = asOther({QStringLiteral("status"), db, QStringLiteral("--json")});
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    EXPECT_EQ(QJsonDocument::fromJson(r.out).object().value(QStringLiteral("files")).toInt(), 300);
    r = asOther({QStringLiteral("export"), db, QStringLiteral("--csv"), QDir(out.path()).filePath(QStringLiteral("d.csv"))});
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    EXPECT_TRUE(QFileInfo::exists(QDir(out.path()).filePath(QStringLiteral("d.csv"))));
    r = asOther({QStringLiteral("collect"), db, uploads});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(said(r).contains(QStringLiteral("是只读的"))) << r.err.constData();
    QFile::setPermissions(disk, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

namespace {

// Runs statements on the test's PostgreSQL database.
void onPostgres(const QString &uri, const QStringList &statements)
{
    const QUrl url(uri);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("test-sql"));
        db.setHostName(url.host());
        db.setPort(url.port(5432));
        db.setUserName(url.userName());
        db.setDatabaseName(url.path().mid(1));
        ASSERT_TRUE(db.open());
        for (const QString &statement : statements) {
            QSqlQuery q(db);
            EXPECT_TRUE(q.exec(statement)) << statement.toStdString();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("test-sql"));
}

} // namespace

// The server drops the connection half-way (here it ends the collect's own
// session once 50 files are stored, as a shutdown does): the summary tells
// the 50, the server's reason follows, exit 1; collecting again completes.
TEST(CentreCliPostgres, LostConnectionIsToldWithWhatWasStoredAndAReCollectCompletes)
{
    if (pgUri().isEmpty())
        GTEST_SKIP() << "no PostgreSQL server for the tests (run them through tests/centre/with-postgres)";
    dropCentreTables(pgUri());
    testsupport::TempProgramDir dir;
    QTemporaryDir work;
    writeProjectList(dir.path(), 120);
    for (int p = 0; p < 120; ++p)
        writeUpload(work.path(), code(p), projectName(p), plausibleFigures(p));
    QTemporaryDir empty;
    ASSERT_EQ(cli({QStringLiteral("collect"), pgUri(), empty.path(), QStringLiteral("--program-dir"), dir.path()}).exitCode, 0);
    onPostgres(pgUri(), {QStringLiteral("CREATE FUNCTION cut_off() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
                                        "IF (SELECT count(*) FROM files) >= 50 THEN PERFORM pg_terminate_backend(pg_backend_pid()); "
                                        "END IF; RETURN NEW; END $$"),
                         QStringLiteral("CREATE TRIGGER cut_off BEFORE INSERT ON files FOR EACH ROW EXECUTE FUNCTION cut_off()")});

    auto r = cli({QStringLiteral("collect"), pgUri(), work.path(), QStringLiteral("--program-dir"), dir.path()});
    EXPECT_EQ(r.exitCode, 1) << r.err.constData();
    EXPECT_EQ(QString::fromUtf8(r.out), QStringLiteral("新增 50，替换 0，未变 0，拒收 0\n"));
    EXPECT_TRUE(said(r).startsWith(QStringLiteral("收集中断：数据库“%1”出错：").arg(pgUri()))) << r.err.constData();
    EXPECT_TRUE(said(r).contains(QStringLiteral("terminating connection"))) << r.err.constData();
    EXPECT_TRUE(said(r).contains(QStringLiteral("其余 70 个文件没有存入"))) << r.err.constData();

    onPostgres(pgUri(), {QStringLiteral("DROP TRIGGER cut_off ON files"), QStringLiteral("DROP FUNCTION cut_off()")});
    r = cli({QStringLiteral("collect"), pgUri(), work.path(), QStringLiteral("--program-dir"), dir.path()});
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    EXPECT_EQ(QString::fromUtf8(r.out), QStringLiteral("新增 70，替换 0，未变 50，拒收 0\n"));
}

// Several reviewers start on a database that does not exist yet: creating
// the schema is serialised, and every collect succeeds.
TEST_P(CentreCli, SeveralCollectsOnANewDatabaseAllSucceed)
{
    writeProjectList(dir.path(), 40);
    std::vector<std::unique_ptr<QProcess>> runs;
    for (int k = 0; k < 6; ++k) {
        const QString folder = work.filePath(QString::number(k));
        QDir().mkpath(folder);
        for (int p = k * 6; p < k * 6 + 6; ++p)
            writeUpload(folder, code(p), projectName(p), plausibleFigures(p));
    }
    for (int k = 0; k < 6; ++k) {
        runs.push_back(std::make_unique<QProcess>());
        runs.back()->start(testsupport::builtProgramDir() + QStringLiteral("pdeclare-cli"),
                           withDir({QStringLiteral("collect"), db, work.filePath(QString::number(k))}));
    }
    for (auto &run : runs) {
        ASSERT_TRUE(run->waitForFinished(120000));
        EXPECT_EQ(run->exitCode(), 0) << run->readAllStandardError().constData();
        EXPECT_EQ(QString::fromUtf8(run->readAllStandardOutput()), QStringLiteral("新增 6，替换 0，未变 0，拒收 0\n"));
    }
    EXPECT_EQ(statusJson(db, dir.path()).value(QStringLiteral("files")).toInt(), 36);
}

// What a reviewer relies on beyond the counts: every refusal is kept and
// shown (拒收, also for a project whose correction was refused after a good
// file); a file is what its name and rows say; an all-blank or all-zero
// declaration is 空表, not a clean one, and its blanks print blank; the
// projects to remind; and a project's files with the figures that changed.
TEST_P(CentreCli, RefusalsEmptyDeclarationsHistoryAndDiffAreTold)
{
    writeProjectList(dir.path(), 8);
    const QString a = work.filePath(QStringLiteral("a")), b = work.filePath(QStringLiteral("b"));
    QDir().mkpath(a);
    QDir().mkpath(b);
    const auto rows = [](const QStringList &codes, const QStringList &flags, std::optional<double> figure) {
        std::vector<std::vector<QVariant>> out;
        for (const auto &period : store::catalogue::periods()) {
            const int i = period.index - 1;
            std::vector<QVariant> row{codes[i] + QStringLiteral("  医院"), period.code, flags[i]};
            row.resize(store::catalogue::declarationFields().size(), figure ? QVariant(*figure) : QVariant());
            out.push_back(std::move(row));
        }
        return out;
    };
    const QStringList five = {code(2), code(2), code(2), code(2), code(2)}, y5 = {"Y", "Y", "Y", "Y", "Y"};
    const QString first = writeUpload(a, code(0), projectName(0), plausibleFigures(0));
    QFile(first).setFileTime(QDateTime::currentDateTimeUtc().addDays(-1), QFileDevice::FileModificationTime);
    writeUpload(a, code(1), projectName(1), plausibleFigures(1));
    store::DbfTable::create(QDir(a).filePath(code(2) + QStringLiteral("SJSB.dbf")), store::catalogue::declarationFields(),
                            rows(five, y5, std::nullopt));
    store::DbfTable::create(QDir(a).filePath(code(3) + QStringLiteral("SJSB.dbf")), store::catalogue::declarationFields(),
                            rows({code(3), code(3), code(3), code(3), code(3)}, y5, 0.0));
    auto r = cli(withDir({QStringLiteral("collect"), db, a}));
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();

    Figures corrected = plausibleFigures(0);
    corrected[2][0] = 1234;
    writeUpload(b, code(0), projectName(0), corrected);
    const QString broken = QDir(b).filePath(code(1) + QStringLiteral("SJSB.dbf"));
    QFile cut(broken);
    ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
    cut.write(testsupport::fileBytes(QDir(a).filePath(code(1) + QStringLiteral("SJSB.dbf"))).left(300));
    cut.close();
    writeUpload(b, code(5), projectName(5), plausibleFigures(5), QStringLiteral("Y"), code(4) + QStringLiteral("SJSB.dbf"));
    store::DbfTable::create(QDir(b).filePath(code(6) + QStringLiteral("SJSB.dbf")), store::catalogue::declarationFields(),
                            rows({code(6), code(6), QStringLiteral("5099"), code(6), code(6)}, y5, 1.0));
    store::DbfTable::create(QDir(b).filePath(code(7) + QStringLiteral("SJSB.dbf")), store::catalogue::declarationFields(),
                            rows({code(7), code(7), code(7), code(7), code(7)}, {"Y", "Y", "Y", "N", "Y"}, 1.0));
    r = cli(withDir({QStringLiteral("collect"), db, b}));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(QString::fromUtf8(r.out), QStringLiteral("新增 0，替换 1，未变 0，拒收 4\n"));
    EXPECT_TRUE(said(r).contains(QStringLiteral("文件名表明是项目 5004，表中却是项目 5005"))) << r.err.constData();
    EXPECT_TRUE(said(r).contains(QStringLiteral("各行的项目不一致：第 1 行为项目 5006，第 3 行为项目 5099"))) << r.err.constData();
    EXPECT_TRUE(said(r).contains(QStringLiteral("各行的医院标记不一致：第 1 行为“Y”，第 4 行为“N”"))) << r.err.constData();

    const QJsonObject status = statusJson(db, dir.path());
    const auto state = [&](int p, const char *key) { return projectIn(status, code(p)).value(QLatin1String(key)); };
    EXPECT_TRUE(state(1, "sent").toBool());
    EXPECT_EQ(state(1, "refused").toInt(), 1);
    EXPECT_EQ(state(4, "refused").toInt(), 1);
    EXPECT_FALSE(state(5, "sent").toBool()); // 5004's file named 5005 inside: taken for neither
    EXPECT_TRUE(state(2, "empty").toBool());
    EXPECT_EQ(state(2, "blanks").toInt(), 295);
    EXPECT_EQ(state(2, "findings").toInt(), 0);
    EXPECT_TRUE(state(3, "empty").toBool());
    EXPECT_EQ(state(3, "blanks").toInt(), 0);
    EXPECT_FALSE(state(0, "empty").toBool());
    QStringList refusals;
    for (const QJsonValue &v : status.value(QStringLiteral("refusals")).toArray())
        refusals << v.toObject().value(QStringLiteral("code")).toString() + QLatin1Char(' ')
                        + QFileInfo(v.toObject().value(QStringLiteral("path")).toString()).fileName();
    refusals.sort();
    EXPECT_EQ(refusals, (QStringList{"5001 5001SJSB.dbf", "5004 5004SJSB.dbf", "5006 5006SJSB.dbf", "5007 5007SJSB.dbf"}));

    const QString text = QString::fromUtf8(cli(withDir({QStringLiteral("status"), db})).out);
    EXPECT_TRUE(text.contains(QStringLiteral("拒收 5001：不是可读的 DBF 表"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("共 8 个项目：已报 4，未报 4，拒收 4，空表 2，"))) << text.toStdString();

    const QString missing = work.filePath(QStringLiteral("missing.csv"));
    ASSERT_EQ(cli(withDir({QStringLiteral("export"), db, QStringLiteral("--csv"), missing, QStringLiteral("--part"),
                           QStringLiteral("missing")}))
                  .exitCode,
              0);
    const QStringList reminders = QString::fromUtf8(testsupport::fileBytes(missing)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(reminders.size(), 6) << testsupport::fileBytes(missing).constData();
    EXPECT_TRUE(reminders[1].startsWith(QStringLiteral("5001,%1,拒收,不是可读的 DBF 表").arg(projectName(1))));
    EXPECT_EQ(reminders[3], QStringLiteral("5005,%1,未报,,").arg(projectName(5)));

    // History: both files of 5000, newest collection first; the diff names
    // the one figure the hospital corrected.
    r = cli({QStringLiteral("history"), db, code(0)});
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    const QStringList history = QString::fromUtf8(r.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(history.size(), 3);
    EXPECT_TRUE(history[1].contains(QDir(b).filePath(code(0) + QStringLiteral("SJSB.dbf"))) && history[1].endsWith(QStringLiteral("\t0\t当前")))
        << history[1].toStdString();
    EXPECT_TRUE(history[2].contains(first) && history[2].endsWith(QStringLiteral("\t历史"))) << history[2].toStdString();
    EXPECT_TRUE(history[2].contains(QStringLiteral("（表内日期）")));
    r = cli({QStringLiteral("history"), db, code(0), QStringLiteral("--diff")});
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    const QStringList diff = QString::fromUtf8(r.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(diff.size(), 3) << r.out.constData();
    EXPECT_EQ(diff[1], QStringLiteral("1.床位数(1)医院床位数\t2004年\t%1\t→\t1234").arg(plausibleFigures(0)[2][0]));
    EXPECT_EQ(diff[2], QStringLiteral("共 1 个数值不同"));

    // The committee PDF prints the all-blank declaration's figures blank.
    const QString pdf = work.filePath(QStringLiteral("committee.pdf"));
    ASSERT_EQ(cli(withDir({QStringLiteral("export"), db, QStringLiteral("--pdf"), pdf})).exitCode, 0);
    QString blankForm;
    for (int page = 1; page <= testsupport::pdfPageCount(pdf); ++page) {
        const QString t = QString::fromUtf8(testsupport::run(QStringLiteral("pdftotext"),
                                                             {QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"),
                                                              QString::number(page), QStringLiteral("-layout"), pdf, QStringLiteral("-")})
                                                .out);
        if (t.simplified().contains(QStringLiteral("项目名称： %1 医院").arg(code(2))))
            blankForm += t; // the form's first sheet, which holds most figures
    }
    ASSERT_FALSE(blankForm.isEmpty());
    static const QRegularExpression zero(QStringLiteral("(^|\\s)0(\\s|$)"));
    EXPECT_FALSE(blankForm.contains(zero)) << blankForm.toStdString();
}
