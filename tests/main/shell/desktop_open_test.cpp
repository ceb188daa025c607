// The desktop openers against a private session bus and private XDG folders (run_qt_test.sh):
// the file manager stand-in gets ShowItems / ShowFolders with the file's URI, and a document
// opens with the application that mimeapps.list gives its declared type, whatever its content.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QUrl>

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "main/shell_qt/desktop_open.h"
#include "qt_test_support.h"

namespace bz::app {
namespace {

namespace fs = std::filesystem;
using bz::testing::file_lines;
using bz::testing::wait_until;

const fs::path work = bz::testing::test_work_folder();

// An application for `type` that writes the path it was given to `record`.
void install_application(const std::string& id, const std::string& type, const fs::path& record) {
  const fs::path data = std::getenv("XDG_DATA_HOME");
  const fs::path config = std::getenv("XDG_CONFIG_HOME");
  fs::create_directories(data / "applications");
  const fs::path script = work / (id + ".sh");
  std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << record.string() << "'\n";
  fs::permissions(script, fs::perms::owner_all);
  std::ofstream(data / "applications" / (id + ".desktop"))
      << "[Desktop Entry]\nType=Application\nName=" << id << "\nExec=" << script.string()
      << " %f\nMimeType=" << type << ";\n";
  std::ofstream(config / "mimeapps.list", std::ios::app)
      << "[Default Applications]\n" << type << "=" << id << ".desktop\n";
}

TEST(DesktopOpen, TheFileManagerShowsItemsAndFolders) {
  const std::string log = (work / "dbus.log").string();
  bz::testing::DbusStandins standins(QStringLiteral(BZ_DBUS_STANDINS), QString::fromStdString(log));
  ASSERT_TRUE(standins.ready());
  const fs::path folder = work / "İndirilenler klasörü";
  fs::create_directories(folder);
  const fs::path item = folder / "brisundal-a (2).csv";
  std::ofstream(item) << "a";
  ASSERT_TRUE(file_manager_show(item, true));
  ASSERT_TRUE(file_manager_show(folder, false));
  const auto uri = [](const fs::path& p) {
    return QUrl::fromLocalFile(QString::fromStdString(p.string())).toString(QUrl::FullyEncoded).toStdString();
  };
  const std::vector<std::string> expected = {"files\tShowItems\t" + uri(item),
                                             "files\tShowFolders\t" + uri(folder)};
  EXPECT_TRUE(wait_until([&] { return file_lines(log) == expected; }))
      << ::testing::PrintToString(file_lines(log));
}

TEST(DesktopOpen, DocumentsOpenByTheirDeclaredTypeOnly) {
  const fs::path record = work / "acilan-belgeler.txt";
  install_application("bz-pdf-okuyucu", "application/pdf", record);
  // A script in a ".pdf": opened with the PDF application, never run by its content.
  const fs::path document = work / "Fatura (3).PDF";
  std::ofstream(document) << "#!/bin/sh\ntouch '" << (work / "calisti").string() << "'\n";
  ::chmod(document.c_str(), 0755);
  ASSERT_TRUE(open_with_default_for_type(document, "application/pdf"));
  EXPECT_TRUE(wait_until([&] { return file_lines(record.string()) == std::vector{document.string()}; }))
      << ::testing::PrintToString(file_lines(record.string()));
  EXPECT_FALSE(fs::exists(work / "calisti"));
  EXPECT_FALSE(open_with_default_for_type(document, "application/x-bz-kimse-acmaz"));
}

}  // namespace
}  // namespace bz::app

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
