// Packing a folder into a compiled help file (the work of `quillpad-cli chm-pack`), and the
// command's exit codes when the tool is built beside the tests.
#include "export/TChmDocument/chm_pack.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "chm_fixture.h"
#include "export/TChmDocument/chm_reader.h"

namespace qp::chmtest {
namespace {

// Before each test, builds a folder named site under the fixture path holding six files: a page at
// the top, a page two folders deep, a 40,000-byte picture, a contents file, an index file and an
// empty file. FFiles keeps name -> bytes so that each reader's extraction can be compared with it.
class ChmPack : public ChmFixture {
 protected:
  void SetUp() override {
    FFiles = {{"index.htm", "<html>home</html>"},
              {"pages/two.htm", "<html>two</html>"},
              {"pages/img/pic.png", QByteArray(40000, 'p')},
              {"toc.hhc", "<ul></ul>"},
              {"keys.hhk", "<ul></ul>"},
              {"empty.txt", ""}};
    for (auto it = FFiles.begin(); it != FFiles.end(); ++it) {
      const QString path = Path("site/" + it.key());
      // QFile does not create folders, so the folders of nested names such as pages/img/pic.png
      // are made first.
      QDir().mkpath(QFileInfo(path).path());
      QFile f(path);
      // ASSERT_TRUE in SetUp ends SetUp on failure, so the remaining files are then never written.
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write(it.value());
    }
  }
  TFiles FFiles;
};

TEST_F(ChmPack, PacksEveryFileUnderItsRelativeName) {
  const QString chm = Path("site/site.chm");  // inside the folder: not packed into itself
  TChmPackOptions options;
  options.Title = "Site";
  options.DefaultPage = "index.htm";
  options.Contents = "toc.hhc";
  options.Index = "keys.hhk";
  // The count returned must equal all six fixture files, so empty.txt counts and the output file,
  // which lies inside the folder, does not.
  EXPECT_EQ(PackFolderToChm(Path("site"), chm, options), FFiles.size());
  ExpectEveryReaderExtracts(chm, FFiles);
  chm::TChmReader reader(chm, true);
  // Reads the #WINDOWS stream with the project's own reader: nonzero Toc and Index show that the
  // Contents and Index options reached the window definition.
  const auto windows = TChmWindowsHeader::FromBytes(reader.Read(*reader.Find("/#WINDOWS")));
  ASSERT_TRUE(windows.has_value());
  EXPECT_NE(windows->Toc, 0u);
  EXPECT_NE(windows->Index, 0u);
  QByteArray system;
  // chmls printsystem prints the #SYSTEM stream; the title and the three named files set in the
  // options must each appear in its text.
  ASSERT_EQ(RunProgram("chmls", {"printsystem", chm}, &system), 0);
  for (const char* shown : {"Site", "index.htm", "toc.hhc", "keys.hhk"}) {
    EXPECT_TRUE(system.contains(shown)) << shown;
  }
}

TEST_F(ChmPack, RefusesMissingFolderAndNamedFiles) {
  TChmPackOptions options;
  options.Contents = "nothing.hhc";
  // The named contents file is not in the folder, so packing throws, and the check below shows
  // that no output was left behind.
  EXPECT_THROW(PackFolderToChm(Path("site"), Path("out.chm"), options), EChmError);
  EXPECT_FALSE(QFile::exists(Path("out.chm")));
  EXPECT_THROW(PackFolderToChm(Path("no-site"), Path("out.chm"), {}), EChmError);
}

TEST_F(ChmPack, CommandExitCodes) {
  // The tool is looked for in the folder of the running test executable, found by resolving
  // /proc/self/exe.
  const QString tool = QFileInfo(QFile::symLinkTarget("/proc/self/exe")).path() + "/quillpad-cli";
  if (!QFileInfo(tool).isExecutable()) GTEST_SKIP() << "quillpad-cli is not built";
  QByteArray output;
  EXPECT_EQ(RunProgram(tool,
                       {"chm-pack", Path("site"), Path("a.chm"), "--title", "T", "--default-page",
                        "index.htm"},
                       &output),
            0)
      << output.toStdString();
  EXPECT_TRUE(QFile::exists(Path("a.chm")));
  // Exit code 1 means the command ran but failed, and its output names the reason.
  EXPECT_EQ(RunProgram(tool, {"chm-pack", Path("missing"), Path("b.chm")}, &output), 1);
  EXPECT_TRUE(output.contains("The folder does not exist")) << output.toStdString();
  // Exit code 2 means a usage error: here the output path is missing, and in the next call the
  // option is unknown.
  EXPECT_EQ(RunProgram(tool, {"chm-pack", Path("site")}), 2);
  EXPECT_EQ(RunProgram(tool, {"chm-pack", Path("site"), Path("c.chm"), "--colour", "red"}), 2);
  // The failed run with a missing folder must not have created its output file.
  EXPECT_FALSE(QFile::exists(Path("b.chm")));
}

}  // namespace
}  // namespace qp::chmtest
