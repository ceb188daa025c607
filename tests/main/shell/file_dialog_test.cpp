// Qt's own file dialog as the application shows it (offscreen platform): the list writes a
// folder's type and the dates in Turkish, and a page's file input opens in the home folder
// unless files were chosen before.

#include <gtest/gtest.h>

#include <QAbstractProxyModel>
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>

#include <filesystem>
#include <fstream>

#include "main/shell_qt/file_dialog_qt.h"
#include "qt_test_support.h"

namespace bz::app {
namespace {

namespace fs = std::filesystem;
using bz::testing::wait_until;

// The text the dialog's list shows in `column` for the entry `name` of its folder, once loaded.
QString cell(QFileDialog& dialog, const QString& name, int column) {
  QAbstractProxyModel* list = dialog.proxyModel();
  auto* files = qobject_cast<QFileSystemModel*>(list->sourceModel());
  QString found;
  wait_until([&] {
    const QModelIndex entry = files->index(dialog.directory().filePath(name), column);
    if (!entry.isValid()) return false;
    found = list->mapFromSource(entry).data().toString();
    return !found.isEmpty();
  });
  return found;
}

TEST(FileDialog, TheListWritesAFoldersTypeAndTheDatesInTurkish) {
  const fs::path folder = fs::path(bz::testing::test_work_folder()) / "secim";
  fs::create_directories(folder / "belgeler");
  std::ofstream(folder / "not.txt") << "merhaba";
  QFile file(QString::fromStdString((folder / "not.txt").string()));
  ASSERT_TRUE(file.open(QIODevice::ReadWrite));
  const QDateTime when(QDate(2024, 3, 5), QTime(14, 7));
  ASSERT_TRUE(file.setFileTime(when, QFileDevice::FileModificationTime));
  file.close();

  const auto dialog = make_file_dialog(nullptr, QString(), QString::fromStdString(folder.string()),
                                       FileChoice::ONE);
  EXPECT_EQ(cell(*dialog, QStringLiteral("belgeler"), 2).toStdString(), "Klas\u00f6r");
  EXPECT_EQ(cell(*dialog, QStringLiteral("not.txt"), 3).toStdString(), "5.03.2024 14:07");
}

TEST(FileDialog, APagesFileInputOpensInTheHomeFolderOrWhereItsFilesWere) {
  EXPECT_EQ(chooser_start({}).toStdString(), QDir::homePath().toStdString());
  EXPECT_EQ(
      chooser_start({QStringLiteral("/tmp/x/rapor.pdf"), QStringLiteral("/var/y.txt")}).toStdString(),
      "/tmp/x");
  const auto dialog = make_file_dialog(nullptr, QString(), chooser_start({}), FileChoice::MANY);
  EXPECT_EQ(dialog->directory().absolutePath().toStdString(), QDir::homePath().toStdString());
  EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFiles);
}

}  // namespace
}  // namespace bz::app

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
