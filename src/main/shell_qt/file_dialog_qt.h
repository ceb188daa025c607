#pragma once
// Qt's own file dialog, the one behind "Karşıya dosya gönder" and behind every file input of the
// pages ("Dosya gönder" of the remote view). Qt's Turkish catalogue has no text for a folder's
// type in the file list, and the list writes dates in the system's locale; the list here shows
// both in Turkish itself. A page's file input opens in the user's home folder (Qt's own default
// is the program's working folder). Window thread only.

#include <QString>
#include <QStringList>

#include <memory>

class QFileDialog;
class QWidget;

namespace bz::app {

enum class FileChoice { ONE, MANY, FOLDER };

// The dialog, set up but not shown: its list in Turkish, opening in `start` (the home folder when
// empty).
std::unique_ptr<QFileDialog> make_file_dialog(QWidget* parent, const QString& title,
                                              const QString& start, FileChoice choice);

// The dialog shown and waited for: the chosen paths (absolute), or an empty list when the person
// cancelled.
QStringList choose_files(QWidget* parent, const QString& title, const QString& start,
                         FileChoice choice);

// The user's home folder.
QString home_folder();

// Where a page's file input opens: the folder of the files chosen before, else the home folder.
QString chooser_start(const QStringList& old_files);

}  // namespace bz::app
