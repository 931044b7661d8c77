// Puts a 600 × 300 drawing (one line) on the clipboard as Copy does, writes
// its VEC bytes to argv[1] for comparison, prints "ready" and serves the
// clipboard until it is killed or 20 s have passed: the clipboard smoke
// test reads it back with a client of its own under a real X server.
#include <QApplication>
#include <QClipboard>
#include <QTimer>
#include <cstdio>

#include "app/srvr_item.h"
#include "platform/files.h"
#include "vector/vec_record.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  QApplication application(argc, argv);
  CVecImage image;
  if (image.Load(600, 300) != 1) return 1;
  image.SetResolution(300);
  const std::vector<std::uint8_t> line =
      vec::RecordBuilder().Polyline(8).Start(100, 298).Line(1100, 298).End().Take();
  if (!image.BeginEdit(1, 0, line.size())) return 1;
  image.AppendRecord(line);
  image.EndEdit();
  std::unique_ptr<QMimeData> data = app::CVecSrvrItem(image).MimeData();
  if (!data || !platform::WriteFileAtomically(argv[1], image.VecFileBytes())) return 1;
  QApplication::clipboard()->setMimeData(data.release(), QClipboard::Clipboard);
  std::printf("ready\n");
  std::fflush(stdout);
  QTimer::singleShot(20000, &application, &QApplication::quit);
  return application.exec();
}
