#include "main/shell_qt/file_dialog_qt.h"

#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLocale>
#include <QFileInfo>
#include <QSortFilterProxyModel>

namespace bz::app {
namespace {

// QFileSystemModel's columns.
constexpr int SIZE_COLUMN = 1;
constexpr int TYPE_COLUMN = 2;
constexpr int DATE_COLUMN = 3;

const QLocale& turkish() {
  static const QLocale locale(QLocale::Turkish, QLocale::Turkey);
  return locale;
}

// The dialog's file list with the size, a folder's type and the date written in Turkish; every
// other cell as Qt's model gives it.
class TurkishFileList final : public QSortFilterProxyModel {
 public:
  using QSortFilterProxyModel::QSortFilterProxyModel;

  QVariant data(const QModelIndex& index, int role) const override {
    if (role == Qt::DisplayRole) {
      const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
      const QModelIndex source = mapToSource(index);
      if (files != nullptr && source.isValid()) {
        switch (index.column()) {
          case SIZE_COLUMN:
            if (!files->isDir(source)) return turkish().formattedDataSize(files->size(source));
            break;
          case TYPE_COLUMN:
            if (files->isDir(source)) return QStringLiteral("Klas\u00f6r");
            break;
          case DATE_COLUMN:
            return turkish().toString(files->lastModified(source), QLocale::ShortFormat);
          default:
            break;
        }
      }
    }
    return QSortFilterProxyModel::data(index, role);
  }
};

}  // namespace

QString home_folder() { return QDir::homePath(); }

QString chooser_start(const QStringList& old_files) {
  return old_files.isEmpty() ? home_folder() : QFileInfo(old_files.first()).absolutePath();
}

std::unique_ptr<QFileDialog> make_file_dialog(QWidget* parent, const QString& title,
                                              const QString& start, FileChoice choice) {
  auto dialog =
      std::make_unique<QFileDialog>(parent, title, start.isEmpty() ? home_folder() : start);
  // Qt's own dialog, so that the list below is the one shown (a desktop's own dialog would
  // ignore it).
  dialog->setOption(QFileDialog::DontUseNativeDialog, true);
  dialog->setProxyModel(new TurkishFileList(dialog.get()));
  switch (choice) {
    case FileChoice::ONE:
      dialog->setFileMode(QFileDialog::ExistingFile);
      break;
    case FileChoice::MANY:
      dialog->setFileMode(QFileDialog::ExistingFiles);
      break;
    case FileChoice::FOLDER:
      dialog->setFileMode(QFileDialog::Directory);
      dialog->setOption(QFileDialog::ShowDirsOnly, true);
      break;
  }
  return dialog;
}

QStringList choose_files(QWidget* parent, const QString& title, const QString& start,
                         FileChoice choice) {
  const auto dialog = make_file_dialog(parent, title, start, choice);
  if (dialog->exec() != QDialog::Accepted) return {};
  return dialog->selectedFiles();
}

}  // namespace bz::app
